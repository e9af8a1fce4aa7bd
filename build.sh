#!/usr/bin/env bash
# Set-up, build and run in one step.
#   ./build.sh run [zelm options...]   install what is missing, build a Release build, run zelm
#   ./build.sh test                    install what is missing, build, run every test, then
#                                      again under AddressSanitizer and UBSan, then every fuzz
#                                      target for 10 s; ends with the time of each phase
#   ./build.sh bench                   install what is missing, build and run the benchmarks,
#                                      then print host instructions per emulated cycle
#   ./build.sh fuzz [seconds]          build the libFuzzer targets with clang and run each for the
#                                      given time (default 60 s), `nproc` at once; a crash fails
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

# One instrumented clang build serves the sanitizer tests and the fuzz targets: ASan,
# UBSan and libFuzzer's coverage in every object.
sanitize_dir=build-sanitize-fuzz
configure_instrumented() {
    CC=clang CXX=clang++ cmake -S . -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELM_TESTS=ON -DZELM_SANITIZE=ON -DZELM_FUZZ=ON >/dev/null
}

# Runs every fuzz/*_fuzz.cpp target of the instrumented build for $1 seconds, `nproc` at
# once. New inputs go to a scratch corpus, so the seeds in the tree stay as they are.
# Prints each target's executions and the crash file of any finding; returns 1 on a finding.
run_fuzzers() {
    local seconds=$1
    local work="$PWD/$sanitize_dir/fuzz-runs"
    rm -rf "$work"; mkdir -p "$work"
    local targets=()
    local src
    for src in fuzz/*_fuzz.cpp; do
        [ -e "$src" ] || continue
        src=$(basename "$src" .cpp)
        [ -x "$sanitize_dir/fuzz/$src" ] && targets+=("$src")
    done
    [ ${#targets[@]} -eq 0 ] && { echo "No fuzz targets."; return 0; }
    local t
    for t in "${targets[@]}"; do
        local name=${t%_fuzz}
        mkdir -p "$work/$name/corpus" "$work/$name/crashes"
        local seeds=()
        [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
        ( "$sanitize_dir/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
              -artifact_prefix="$work/$name/crashes/" "$work/$name/corpus" "${seeds[@]}" \
              >"$work/$name/log" 2>&1; echo $? >"$work/$name/rc" ) &
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    done
    wait
    local failed=0
    for t in "${targets[@]}"; do
        local name=${t%_fuzz}
        local runs rate
        runs=$(grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1 || true)
        rate=$(grep -o 'exec/s: [0-9]*' "$work/$name/log" | tail -1 || true)
        if [ "$(cat "$work/$name/rc")" != 0 ] || [ -n "$(ls -A "$work/$name/crashes")" ]; then
            echo "fuzz $name: FAILED (${runs:-no runs}); crash files:"
            ls "$work/$name/crashes" | sed "s|^|  $work/$name/crashes/|"
            tail -40 "$work/$name/log"
            failed=1
        else
            echo "fuzz $name: ${runs:-no runs} in ${seconds} s (${rate:-exec/s: ?}), no finding"
        fi
    done
    return $failed
}

# The builds chain their steps with && : they also run where a failure does not end the
# script (beside the tests).
build_plain() {
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELM_TESTS=ON >/dev/null &&
        cmake --build build-test -j "$jobs"
}
build_gcc_sanitize() {
    cmake -S . -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=Debug -DZELM_TESTS=ON -DZELM_SANITIZE=ON \
        >/dev/null && cmake --build "$sanitize_dir" -j "$jobs"
}
# $1: the target to build ("all", or "fuzz_targets" for the fuzz targets alone).
build_instrumented() {
    configure_instrumented && cmake --build "$sanitize_dir" -j "$jobs" --target "$1"
}
# The RelWithDebInfo tests in the background while "$@" builds; their output follows the
# build's. Fails when either failed.
ctest_beside() {
    local log=build-test/ctest.log
    ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600 >"$log" 2>&1 &
    local tests=$!
    local built=0 tested=0
    "$@" || built=$?
    wait "$tests" || tested=$?
    cat "$log"
    [ "$built" -eq 0 ] && [ "$tested" -eq 0 ]
}

# Each phase's wall-clock time and the CPU time of its processes, for the table that
# `test` prints at its end (also when a phase fails).
phase_rows=()
current_phase=""
clock_ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
children_cpu_ticks() {
    local stat
    read -r -a stat </proc/$$/stat
    # After the command name (one word here): cutime and cstime are fields 16 and 17.
    echo $((stat[15] + stat[16]))
}
duration() {
    local s=$1
    if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}
phase() {
    current_phase=$1
    shift
    phase_wall0=${EPOCHREALTIME/./}
    phase_cpu0=$(children_cpu_ticks)
    "$@"
    end_phase ""
}
end_phase() {
    local wall=$(( (${EPOCHREALTIME/./} - phase_wall0) / 1000000 )) cpu
    cpu=$(( ($(children_cpu_ticks) - phase_cpu0) / clock_ticks ))
    phase_rows+=("$current_phase$1|$wall|$cpu")
    current_phase=""
}
print_phases() {
    [ -n "$current_phase" ] && end_phase " (failed)"
    [ ${#phase_rows[@]} -eq 0 ] && return 0
    local row name wall cpu total_wall=0 total_cpu=0
    echo
    printf '%-50s %14s %14s\n' "phase" "wall clock" "CPU"
    for row in "${phase_rows[@]}"; do
        IFS='|' read -r name wall cpu <<<"$row"
        total_wall=$((total_wall + wall)); total_cpu=$((total_cpu + cpu))
        printf '%-50s %14s %14s\n' "$name" "$(duration "$wall")" "$(duration "$cpu")"
    done
    printf '%-50s %14s %14s\n' "total ($jobs jobs at a time)" "$(duration "$total_wall")" \
        "$(duration "$total_cpu")"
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
    trap print_phases EXIT
    phase "configure and build (RelWithDebInfo)" build_plain
    # The same tests under the sanitizers: media, snapshots, settings and keymaps are
    # outside input, and every parser must stay inside its buffers. Every parser of outside
    # input also has a fuzz target: with clang one instrumented build serves both, without
    # it (the normal build needs no clang) the tests run in a GCC sanitizer build. The
    # first tests run while the second build compiles: their long cases leave cores free.
    if command -v clang++ >/dev/null 2>&1; then
        phase "ctest, beside the clang build (ASan+UBSan, fuzz)" \
            ctest_beside build_instrumented all
    else
        sanitize_dir=build-test-sanitize
        phase "ctest, beside the GCC build (ASan+UBSan)" ctest_beside build_gcc_sanitize
    fi
    # The first run's times of the cases let this one start the longest first.
    mkdir -p "$sanitize_dir/Testing/Temporary"
    cp build-test/Testing/Temporary/CTestCostData.txt "$sanitize_dir/Testing/Temporary/" \
        2>/dev/null || true
    # Every case runs under the sanitizers in a process of its own; running each binary
    # whole, for state one case leaves behind, is the first run's work (label "whole").
    phase "ctest under the sanitizers" \
        ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs" --timeout 600 -LE whole
    if command -v clang++ >/dev/null 2>&1; then
        phase "fuzz targets, 10 s each" run_fuzzers 10
    else
        echo "clang++ not installed: fuzz targets not run."
    fi
    ;;
fuzz)
    install_missing
    build_instrumented fuzz_targets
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
