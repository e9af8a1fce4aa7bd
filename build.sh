#!/usr/bin/env bash
# Set-up, build and run in one step.
#   ./build.sh run [zelm options...]   install what is missing, build a Release build, run zelm
#   ./build.sh test                    install what is missing, build, run every test, then
#                                      again under AddressSanitizer and UBSan
#   ./build.sh bench                   install what is missing, build and run the benchmarks,
#                                      then print host instructions per emulated cycle
#   ./build.sh fuzz [seconds]          build the libFuzzer targets with clang and run each for the
#                                      given time (default 60 s); a crash fails
set -euo pipefail
caller_dir=$(pwd)
cd "$(dirname "$0")"
src_dir=$(pwd)

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libpng-dev libsdl2-dev acme cc1541 cbmconvert unzip bzip2 tar gzip
          netcat-openbsd)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 4)

# Builds every fuzz/*_fuzz.cpp target with clang and runs each for $1 seconds, several at
# once. New inputs go to a scratch corpus, so the seeds in the tree stay as they are.
# Prints each target's executions and the crash file of any finding; returns 1 on a finding.
run_fuzzers() {
    local seconds=$1
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELM_TESTS=OFF -DZELM_FUZZ=ON >/dev/null
    cmake --build build-fuzz -j "$jobs"
    local work="$PWD/build-fuzz/runs"
    rm -rf "$work"; mkdir -p "$work"
    local targets=()
    local src
    for src in fuzz/*_fuzz.cpp; do
        [ -e "$src" ] || continue
        src=$(basename "$src" .cpp)
        [ -x "build-fuzz/fuzz/$src" ] && targets+=("$src")
    done
    [ ${#targets[@]} -eq 0 ] && { echo "No fuzz targets."; return 0; }
    local t
    for t in "${targets[@]}"; do
        local name=${t%_fuzz}
        mkdir -p "$work/$name/corpus" "$work/$name/crashes"
        local seeds=()
        [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
        ( "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
              -artifact_prefix="$work/$name/crashes/" "$work/$name/corpus" "${seeds[@]}" \
              >"$work/$name/log" 2>&1; echo $? >"$work/$name/rc" ) &
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    done
    wait
    local failed=0
    for t in "${targets[@]}"; do
        local name=${t%_fuzz}
        local runs
        runs=$(grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1 || true)
        if [ "$(cat "$work/$name/rc")" != 0 ] || [ -n "$(ls -A "$work/$name/crashes")" ]; then
            echo "fuzz $name: FAILED (${runs:-no runs}); crash files:"
            ls "$work/$name/crashes" | sed "s|^|  $work/$name/crashes/|"
            tail -40 "$work/$name/log"
            failed=1
        else
            echo "fuzz $name: ${runs:-no runs} in ${seconds} s, no finding"
        fi
    done
    return $failed
}
mode=${1:-run}
[ $# -gt 0 ] && shift

case "$mode" in
run)
    install_missing
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELM_TESTS=OFF >/dev/null
    cmake --build build -j "$jobs" --target zelm
    # zelm runs from the caller's directory: relative paths (images, "./lib/zelm/C64",
    # "./.zelm/zelmrc") are the caller's.
    cd "$caller_dir"
    exec "$src_dir/build/zelm" "$@"
    ;;
test)
    install_missing
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELM_TESTS=ON >/dev/null
    cmake --build build-test -j "$jobs"
    ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600
    # The same tests under the sanitizers: media, snapshots, settings and keymaps are
    # outside input, and every parser must stay inside its buffers.
    cmake -S . -B build-test-sanitize -DCMAKE_BUILD_TYPE=Debug -DZELM_TESTS=ON -DZELM_SANITIZE=ON >/dev/null
    cmake --build build-test-sanitize -j "$jobs"
    ctest --test-dir build-test-sanitize --output-on-failure -j "$jobs" --timeout 600
    # Every parser of outside input has a fuzz target: a short run of each where clang is
    # installed (the normal build needs no clang).
    if command -v clang++ >/dev/null 2>&1; then
        run_fuzzers 10
    else
        echo "clang++ not installed: fuzz targets not run."
    fi
    ;;
fuzz)
    install_missing
    run_fuzzers "${1:-60}"
    ;;
bench)
    install_missing
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELM_TESTS=OFF -DZELM_BENCH=ON >/dev/null
    cmake --build build-bench -j "$jobs"
    for b in build-bench/bench/*_bench; do "$b" "$@"; done
    bench/insn_per_cycle.sh build-bench/bench/zelm_insn_probe
    bench/insn_per_cycle.sh build-bench/bench/zelm_quarn_probe idle fast interpolate resample resamplefast
    ;;
*)
    echo "usage: $0 run [options...] | test | bench | fuzz [seconds]" >&2
    exit 2
    ;;
esac
