#!/usr/bin/env bash
# Fuzzes one plug-in library for a bounded time from the committed seeds and the corpus of
# earlier runs; fails when the fuzzer finds a fault and names the reproducer it left.
#
#     tools/fuzz/run-fuzz.sh FUZZER PLUGIN SECONDS OUTDIR [libFuzzer flags...]
#
# OUTDIR receives corpus/ (inputs that reached new code; kept between runs), fuzz.log, and on a
# fault the reproducer (crash-*, leak-*, timeout-* or oom-*). Replay a reproducer with
#     FUZZER --plugin=PLUGIN OUTDIR/crash-...
set -uo pipefail

if [ $# -lt 4 ]; then
    echo "usage: $0 FUZZER PLUGIN SECONDS OUTDIR [libFuzzer flags...]" >&2
    exit 2
fi
fuzzer=$1 plugin=$2 seconds=$3 out=$4
shift 4
seeds="$(cd "$(dirname "$0")" && pwd)/seeds"
name=$(basename "$plugin")
name=${name%.*}

mkdir -p "$out/corpus"
marker="$out/.started"
touch "$marker"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
"$fuzzer" --plugin="$plugin" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$out/" "$@" \
    "$out/corpus" "$seeds" >"$out/fuzz.log" 2>&1
status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/fuzz.log" | tail -n 1)
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$out/fuzz.log" | tail -n 1)
coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$out/fuzz.log" | tail -n 1)
inputs=$(find "$out/corpus" -type f | wc -l)

reproducers=$(find "$out" -maxdepth 1 -type f -newer "$marker" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
if [ "$status" -ne 0 ] || [ -n "$reproducers" ]; then
    tail -n 60 "$out/fuzz.log"
    echo "fuzz: $name: FAULT (exit $status) after ${executions:-?} executions"
    for file in $reproducers; do
        echo "fuzz: reproducer $file"
        echo "fuzz: replay with: $fuzzer --plugin=$plugin $file"
    done
    [ -n "$reproducers" ] || echo "fuzz: no reproducer was written; see $out/fuzz.log"
    exit 1
fi
echo "fuzz: $name: ${executions:-?} executions in $seconds s (${rate:-?}/s), ${coverage:-no coverage line}, $inputs corpus inputs, peak RSS ${rss:-?} MB, no fault"
