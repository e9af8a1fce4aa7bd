#!/usr/bin/env bash
# Set-up, build and run in one step.
#   ./build.sh run [zelm options...]   install what is missing, build a Release build, run zelm
#   ./build.sh test                    install what is missing, build, run every test, then
#                                      again under AddressSanitizer and UBSan
#   ./build.sh bench                   install what is missing, build and run the benchmarks
set -euo pipefail
caller_dir=$(pwd)
cd "$(dirname "$0")"
src_dir=$(pwd)

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libpng-dev libsdl2-dev acme cc1541 cbmconvert unzip bzip2 tar gzip)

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
    ;;
bench)
    install_missing
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELM_TESTS=OFF -DZELM_BENCH=ON >/dev/null
    cmake --build build-bench -j "$jobs"
    for b in build-bench/bench/*_bench; do "$b" "$@"; done
    ;;
*)
    echo "usage: $0 run [options...] | test | bench" >&2
    exit 2
    ;;
esac
