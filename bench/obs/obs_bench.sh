#!/usr/bin/env bash
# Runs obs_bench on two cores (CPUs 0 and 1, llvmpipe on two threads) under
# a virtual X server. Usage: bench/obs/obs_bench.sh BUILD [SECONDS] [MINUTES] [ROUNDS]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-20}
minutes=${3:-5}
rounds=${4:-3}
export LP_NUM_THREADS=2
exec xvfb-run -a -s "-screen 0 1280x720x24" taskset -c 0,1 "$build/bin/obs_bench" "$seconds" "$minutes" "$rounds"
