#!/usr/bin/env bash
# join.sbatch: joins the pieces of a render (piece.sbatch) into OUTPUT once
# every piece has ended well (zelhost-slurm submits it with
# --dependency=afterok on the array job). The input's audio comes from the
# input the pieces record, or from the extra options (--audio-from FILE).
#   sbatch --dependency=afterok:ARRAY_JOB join.sbatch WORK OUTPUT [JOIN OPTIONS...]
#SBATCH --open-mode=append
set -euo pipefail
work=${1:?usage: join.sbatch WORK OUTPUT [JOIN OPTIONS...]}
out=${2:?}
shift 2
shopt -s nullglob
pieces=("$work"/piece-*."${out##*.}")  # pieces are in the output's container
[ ${#pieces[@]} -gt 0 ] || { echo "join.sbatch: no pieces in $work" >&2; exit 1; }
exec "${ZELHOST:-zelhost}" join "${pieces[@]}" --out "$out" "$@"
