#!/usr/bin/env bash
# Runs seeds FIRST..FIRST+SEEDS-1 of the faults scenario, JOBS at a time, each in a process of its
# own under the sanitizers, and prints every failing seed with the command that replays it.
# Usage: scripts/soak.sh SEEDS FIRST JOBS
set -uo pipefail

seeds=${1:-100}
first=${2:-1}
jobs=${3:-$(nproc)}
program=build/debug/system_tests
filter='Seeds/WholeSystemUnderFaults.*'
logs=build/soak
# A seed takes about a second; one that has not ended in this long has hung.
limit=600

rm -rf "$logs"
mkdir -p "$logs"

run_seed() {
    local seed=$1
    if KX_SEED=$seed timeout "$limit" "$program" --gtest_filter="$filter" \
        >"$logs/seed-$seed.log" 2>&1; then
        rm -f "$logs/seed-$seed.log"
    else
        echo "soak: seed $seed FAILED (log $logs/seed-$seed.log): KX_SEED=$seed $program --gtest_filter='$filter'"
    fi
}
export -f run_seed
export program filter logs limit

start=$(date +%s)
seq "$first" $((first + seeds - 1)) | xargs -P "$jobs" -I{} bash -c 'run_seed {}'
failed=$(find "$logs" -name 'seed-*.log' | wc -l)
echo "soak: seeds $first..$((first + seeds - 1)): $((seeds - failed)) passed, $failed failed" \
    "in $(($(date +%s) - start)) s on $jobs jobs"
[[ $failed -eq 0 ]]
