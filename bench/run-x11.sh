#!/bin/sh
# Builds the X11 editor benchmark optimised (in the benchmark build folder, as bench/run.sh does)
# and runs it five times under an X server of its own (Xvfb, cmake/with-xvfb.sh), reporting mean,
# median and spread. `requests` is what the measured idle calls sent the server: 0.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUNE_BENCH_BUILD:-"$root/build/bench"}
cmake --preset native -B "$build" -DKESTRUNE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target kestrune_x11_bench
exec bash "$root/cmake/with-xvfb.sh" "$build/bench/kestrune_x11_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
