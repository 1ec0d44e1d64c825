#!/usr/bin/env bash
# The merge of a kvt-backtest run's shards, submitted to run after the job array of the shards
# (--dependency=afterany:ARRAY_JOB). It runs even when a shard failed: the merge then says which
# shards are missing and ends with exit status 2; run those array indices again and merge again.
# Writes KVT_OUT/run.txt (the list), run.json and run.xls.
#
#   sbatch --dependency=afterany:JOB --export=ALL,KVT_OUT=DIR kvt-merge.sbatch [OUTPUT-OPTIONS...]
#SBATCH --job-name=kvt-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=kvt-merge-%j.log
set -euo pipefail
: "${KVT_OUT:?set KVT_OUT to the shared directory of the shards files}"
backtest=${KVT_BACKTEST:-kvt-backtest}
shopt -s nullglob
shards=("$KVT_OUT"/shard-*.json)
if [ ${#shards[@]} -eq 0 ]; then
    echo "kvt-merge.sbatch: no shard-*.json in $KVT_OUT: did every shard fail?" >&2
    exit 2
fi
"$backtest" --merge "${shards[@]}" --json "$KVT_OUT/run.json" --export "$KVT_OUT/run.xls" "$@" \
    > "$KVT_OUT/run.txt.part"
mv "$KVT_OUT/run.txt.part" "$KVT_OUT/run.txt"
