#!/usr/bin/env bash
# Submits a kvt-backtest run to a Slurm cluster as N shards and their merge:
#
#   cluster/submit.sh N OUT-DIR RUN-OPTIONS...
#
# OUT-DIR must be a directory every node sees (a shared file system); the shards write
# shard-K.json there and the merge run.txt, run.json and run.xls. RUN-OPTIONS are kvt-backtest's
# options of the run (give --data and --formulas where the nodes hold the data and formulas, and
# --yes for an optimisation). KVT_BACKTEST names the program on the nodes (default: kvt-backtest
# on their PATH); SBATCH_* variables and sbatch's own environment choose partition and account.
# Prints the array's job id and the merge's job id.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 3 ]; then
    sed -n '2,12p' "$0" >&2
    exit 2
fi
n=$1 out=$2
shift 2
case "$n" in ''|*[!0-9]*|0) echo "submit.sh: N must be a number of shards, 1 or more, not '$n'" >&2; exit 2 ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
# sbatch --export splits its list at commas: a comma in a path would cut it.
case "$out${KVT_BACKTEST:-}" in
    *,*) echo "submit.sh: OUT-DIR and KVT_BACKTEST must not hold a comma" >&2; exit 2 ;;
esac
common=ALL,KVT_OUT=$out${KVT_BACKTEST:+,KVT_BACKTEST=$KVT_BACKTEST}
array=$(sbatch --parsable --chdir="$out" --array="1-$n" --export="$common,KVT_SHARDS=$n" \
    "$here/kvt-shards.sbatch" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --chdir="$out" --dependency="afterany:$array" --export="$common" \
    "$here/kvt-merge.sbatch")
merge=${merge%%;*}
echo "$array $merge"
