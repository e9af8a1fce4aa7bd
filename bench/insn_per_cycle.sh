#!/usr/bin/env bash
# Host instructions per emulated cycle of each measured case, from two run lengths so
# that start-up cost drops out, counted by perf where the CPU's counter works, else by
# callgrind; beside them the wall-clock speed (emulated seconds per host second).
# The core's cases first (sound off), then the whole program as it is run: the factory
# settings at the prompt, a REU stash/fetch loop, a LOAD through a true 1541, one and
# four idle true 1541s (see the probe for each case's script); at the end the cost each
# idle true drive adds to the prompt.
#   bench/insn_per_cycle.sh PROBE [case...]
# PROBE is zelm_insn_probe (the cases above by default) or zelm_quarn_probe, whose cases
# are named: idle (the factory settings at the prompt), and a tune of three voices through
# the filter at 44.1 kHz by each sampling method (fast interpolate resample resamplefast).
set -uo pipefail
probe=$1
shift
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(prompt nocache sprites flat factory reu load factoryload drive1 drive4)
cycles_per_second=985248
short=1
long=3

counter=""
if perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
    counter=perf
elif command -v valgrind >/dev/null 2>&1; then
    counter=callgrind
else
    echo "No instruction counter (perf or valgrind): only wall-clock figures."
fi

count() { # case seconds
    case "$counter" in
    perf)
        perf stat -x, -e instructions:u "$probe" "$1" "$2" 2>&1 >/dev/null | awk -F, '/instructions/ {print $1}'
        ;;
    callgrind)
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$probe" "$1" "$2" 2>&1 |
            awk '/Collected :/ {print $4}'
        ;;
    esac
}

declare -A figure
printf '%-13s %12s %14s\n' case insn/cycle emulated_s/s
for c in "${cases[@]}"; do
    ipc="-"
    if [ -n "$counter" ]; then
        a=$(count "$c" $short)
        b=$(count "$c" $long)
        if [ -n "$a" ] && [ -n "$b" ]; then
            ipc=$(awk -v a="$a" -v b="$b" -v s=$((long - short)) -v r=$cycles_per_second \
                'BEGIN {printf "%.2f", (b - a) / (s * r)}')
        fi
    fi
    speed=$("$probe" "$c" 10 --time 2>/dev/null | tail -1)
    [ -n "$speed" ] || speed=-
    printf '%-13s %12s %14s\n' "$c" "$ipc" "$speed"
    figure[$c]=$ipc
done

# What each idle true drive adds to the prompt, from one drive and from four.
for n in 1 4; do
    d=${figure[drive$n]:-}
    p=${figure[prompt]:-}
    if [[ "$d" =~ ^[0-9.]+$ && "$p" =~ ^[0-9.]+$ ]]; then
        awk -v d="$d" -v p="$p" -v n=$n \
            'BEGIN {printf "each idle true drive (of %d): +%.2f\n", n, (d - p) / n}'
    fi
done
