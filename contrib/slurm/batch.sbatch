#!/usr/bin/env bash
# batch.sbatch: one share of a title batch (zelhost batch) as a task of a
# Slurm array job; task K renders the rows on line K + 1 of the plan (A:B,
# rows A to B-1, as zelhost-slurm batch writes it). Submitted by
# zelhost-slurm:
#   sbatch --array=0-(N-1) --requeue -c CPUS batch.sbatch PLAN JOBS OUT_DIR [BATCH OPTIONS...]
# Rows whose output exists are skipped, so a task that runs again (a node
# that failed, `scancel --signal=TERM JOB_K`, which stops it between two
# rows' files) renders only what is still missing; a task stopped by a
# signal is queued again by Slurm itself, up to ZELHOST_PIECE_RETRIES times
# (default 2). A row that fails (a bad value) fails the task, after the
# task's other rows, and is not retried: its log names the row.
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail
plan=${1:?usage: batch.sbatch PLAN JOBS OUT_DIR [BATCH OPTIONS...]}
jobs=${2:?}
outdir=${3:?}
shift 3
task=${SLURM_ARRAY_TASK_ID:?batch.sbatch runs as a task of an array job}
zelhost=${ZELHOST:-zelhost}
rows=$(sed -n "$((task + 1))p" "$plan")
[ -n "$rows" ] || { echo "batch.sbatch: no line $((task + 1)) in $plan" >&2; exit 1; }
cpus=${SLURM_CPUS_PER_TASK:-1}
export LP_NUM_THREADS=$cpus
echo "batch.sbatch: task $task, rows $rows, $cpus CPUs, restart ${SLURM_RESTART_COUNT:-0}"
status=0
srun --ntasks=1 --cpus-per-task="$cpus" "$zelhost" batch "$jobs" --rows "$rows" --out-dir "$outdir" "$@" ||
  status=$?
[ "$status" -eq 0 ] && exit 0
if [ "$status" -ge 128 ] && [ "${SLURM_RESTART_COUNT:-0}" -lt "${ZELHOST_PIECE_RETRIES:-2}" ]; then
  echo "batch.sbatch: the batch was stopped (status $status); queued again"
  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${task}"
fi
exit "$status"
