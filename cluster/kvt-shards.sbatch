#!/usr/bin/env bash
# One shard of a kvt-backtest run, as a task of a Slurm job array: array index K runs share K of
# KVT_SHARDS and writes KVT_OUT/shard-K.json. The arguments are the run's kvt-backtest options,
# the same for every task.
#
#   sbatch --array=1-N --export=ALL,KVT_SHARDS=N,KVT_OUT=DIR kvt-shards.sbatch RUN-OPTIONS...
#
# The number of shards comes from KVT_SHARDS, not from the array's size: a shard run again alone
# (--array=K) must still take the K-th of N shares.
#SBATCH --job-name=kvt-shard
#SBATCH --cpus-per-task=1
#SBATCH --output=kvt-shard-%A_%a.log
set -euo pipefail
: "${KVT_SHARDS:?set KVT_SHARDS to the number of shards}"
: "${KVT_OUT:?set KVT_OUT to the shared directory of the shards files}"
: "${SLURM_ARRAY_TASK_ID:?submit this script as a job array (sbatch --array=1-N)}"
backtest=${KVT_BACKTEST:-kvt-backtest}
# The engine's workers: as many as the task was given processors.
export KVT_WORKERS=${SLURM_CPUS_PER_TASK:-1}
k=$SLURM_ARRAY_TASK_ID
exec "$backtest" "$@" --shard "$k/$KVT_SHARDS" --json "$KVT_OUT/shard-$k.json" --quiet
