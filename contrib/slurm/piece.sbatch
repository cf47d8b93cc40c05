#!/usr/bin/env bash
# piece.sbatch: one piece of a render split over a Slurm array job; task K
# renders the frames on line K + 1 of the plan (zelhost plan). Submitted by
# zelhost-slurm:
#   sbatch --array=0-(N-1) --requeue -c CPUS piece.sbatch WORK INPUT EXT [RENDER OPTIONS...]
# writes WORK/piece-KKKKK.EXT, without audio (the join copies the input's
# audio once). The render runs as a job step, so `scancel --signal=TERM
# JOB_K` stops it alone; a piece that fails is queued again by Slurm itself
# (scontrol requeue), up to ZELHOST_PIECE_RETRIES times (default 2), and the
# join, which waits for every task to end well, waits for it. A node that
# fails requeues the task too (--requeue). A render writes its output under
# the final name only when it is complete, so a piece run again starts over.
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail
work=${1:?usage: piece.sbatch WORK INPUT EXT [RENDER OPTIONS...]}
input=${2:?}
ext=${3:?}
shift 3
task=${SLURM_ARRAY_TASK_ID:?piece.sbatch runs as a task of an array job}
zelhost=${ZELHOST:-zelhost}
range=$(sed -n "$((task + 1))p" "$work/plan")
[ -n "$range" ] || { echo "piece.sbatch: no line $((task + 1)) in $work/plan" >&2; exit 1; }
# The task's CPUs are the renderer's threads (llvmpipe renders on the CPU).
cpus=${SLURM_CPUS_PER_TASK:-1}
export LP_NUM_THREADS=$cpus
out=$(printf '%s/piece-%05d.%s' "$work" "$task" "$ext")
echo "piece.sbatch: task $task, frames $range, $cpus CPUs, restart ${SLURM_RESTART_COUNT:-0}"
status=0
srun --ntasks=1 --cpus-per-task="$cpus" "$zelhost" render --in "$input" --frames "$range" --no-audio \
  --out "$out" "$@" || status=$?
[ "$status" -eq 0 ] && exit 0
if [ "${SLURM_RESTART_COUNT:-0}" -lt "${ZELHOST_PIECE_RETRIES:-2}" ]; then
  echo "piece.sbatch: the render ended with status $status; queued again"
  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${task}"
fi
exit "$status"
