#!/usr/bin/env bash
# ./kvt cluster-demo: a single-node Slurm cluster on this machine, started for the demo and
# stopped after it. munged, slurmctld and slurmd run as root on the loopback address with every
# file (key, configuration, state, logs, sockets) in one temporary directory; the sample
# universe's grid is submitted as a job array of shards and a dependent merge (submit.sh), and
# the merged outputs are compared byte for byte with the same run on one machine; then a shard's
# file is lost, the merge must name it, and the shard run again alone and merged again must give
# the same outputs. Only the daemons started here are stopped, by the process ids they wrote.
#
#   cluster/demo.sh BUILD-DIR [SHARDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:?usage: demo.sh BUILD-DIR [SHARDS]}
shards=${2:-4}
backtest=$build/host/kvt-backtest

say() { echo "cluster-demo: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then say "runs as root (it starts munged, slurmctld and slurmd)"; exit 1; fi
[ -x "$backtest" ] || { say "no $backtest: build first"; exit 1; }

tmp=$(mktemp -d /tmp/kvt-cluster.XXXXXX)
chmod 700 "$tmp"
mkdir -p "$tmp"/{etc,munge,run,log,spool/ctld,spool/d,out,one}
pids=()
keep=0
cleanup() {
    local status=$?
    # The jobs of the demo's own cluster first, then its daemons, newest first.
    if [ -f "$tmp/etc/slurm.conf" ] && [ -n "${SLURM_CONF:-}" ]; then
        scancel --quiet --full --user=root 2>/dev/null || true
    fi
    local pidfile pid
    for pidfile in "$tmp/run/slurmd.pid" "$tmp/run/slurmctld.pid" "$tmp/munge/munged.pid"; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        fi
    done
    if [ "$status" -ne 0 ] || [ "$keep" -ne 0 ]; then
        say "kept $tmp (logs in $tmp/log, outputs in $tmp/out)"
    else
        rm -rf "$tmp"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free TCP port of the loopback address.
free_port() {
    local p
    for p in $(shuf -i 20000-40000 -n 200); do
        ss -Hltn "sport = :$p" | grep -q . || { echo "$p"; return; }
    done
    say "no free port found"; exit 1
}

# munge: its own key, socket and files, nothing of the system's.
mungekey --create --keyfile="$tmp/munge/munge.key" --force >/dev/null 2>&1 ||
    dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/munge/munge.socket
munged --key-file="$tmp/munge/munge.key" --socket="$socket" --pid-file="$tmp/munge/munged.pid" \
    --log-file="$tmp/log/munged.log" --seed-file="$tmp/munge/munged.seed" --force
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { say "munged did not start (see $tmp/log/munged.log)"; exit 1; }
say "munged on $socket"

# slurm.conf: one node, this machine, on 127.0.0.1.
host=$(hostname -s)
cpus=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cat > "$tmp/etc/slurm.conf" <<CONF
ClusterName=kvtdemo
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$tmp/spool/ctld
SlurmdSpoolDir=$tmp/spool/d
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SlurmdTimeout=30
NodeName=kvtnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus Boards=1 SocketsPerBoard=1 CoresPerSocket=$cpus ThreadsPerCore=1 RealMemory=1024 State=UNKNOWN
PartitionName=kvt Nodes=kvtnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/etc/slurm.conf
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF" -N kvtnode
say "slurmctld and slurmd started ($SLURM_CONF)"

state=
for _ in $(seq 150); do
    state=$(sinfo -h -n kvtnode -o %T 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.2
done
[ "$state" = idle ] || { say "the node did not come up (state '$state'; see $tmp/log)"; exit 1; }
say "node kvtnode idle with $cpus processors"

# The run: MAEXP over the sample's A-shares on a grid of FAST × SLOW.
run=(--data "$root/data/sample" --formulas "$root/formulas" --user "$tmp/one"
     --formula MAEXP --universe ashares --from 2022-01-01 --to 2025-12-31
     --optimize FAST=3:11:2 --optimize SLOW=25:65:10 --yes)
read -r array merge < <(KVT_BACKTEST=$backtest "$here/submit.sh" "$shards" "$tmp/out" "${run[@]}")
say "submitted job array $array (shards 1-$shards) and merge job $merge (after the array)"

start=$SECONDS
while squeue -h -j "$array,$merge" 2>/dev/null | grep -q .; do
    if [ $((SECONDS - start)) -gt 600 ]; then say "the jobs did not end within 10 minutes"; exit 1; fi
    sleep 1
done
say "the jobs ended after $((SECONDS - start)) s"
if [ ! -f "$tmp/out/run.txt" ]; then
    say "the merge wrote no result:"
    cat "$tmp/out"/kvt-merge-*.log >&2 || true
    exit 1
fi
grep -h "merged" "$tmp/out"/kvt-merge-*.log >&2 || true

# The same run on this machine alone, with the id the shards gave their jobs.
id=$(head -c 100000 "$tmp/out/shard-1.json" | grep -o '"formula":{"id":[0-9]*' | grep -o '[0-9]*$')
(cd "$tmp/one" && "$backtest" "${run[@]}" --run-id "$id" --json run.json --export run.xls \
    > run.txt 2> run.err)
same=1
for f in run.txt run.json run.xls; do
    if cmp -s "$tmp/out/$f" "$tmp/one/$f"; then
        say "$f: the merged shards and the one-machine run are the same $(stat -c %s "$tmp/one/$f") bytes"
    else
        say "$f: the merged shards DIFFER from the one-machine run"
        same=0
    fi
done
[ "$same" -eq 1 ] || { keep=1; exit 1; }

# A lost shard: the merge names it; run that array index alone and merge again.
wait_for() {  # wait_for JOB...
    local start=$SECONDS ids
    ids=$(IFS=,; echo "$*")
    while squeue -h -j "$ids" 2>/dev/null | grep -q .; do
        if [ $((SECONDS - start)) -gt 600 ]; then say "job $ids did not end"; exit 1; fi
        sleep 1
    done
}
lost=$(( shards > 1 ? 2 : 1 ))
rm "$tmp/out/shard-$lost.json" "$tmp/out/run.txt"
merge=$(sbatch --parsable --chdir="$tmp/out" --export="ALL,KVT_OUT=$tmp/out,KVT_BACKTEST=$backtest" \
    "$here/kvt-merge.sbatch")
wait_for "${merge%%;*}"
said=$(cat "$tmp/out/kvt-merge-${merge%%;*}.log")
echo "$said" >&2
case "$said" in
    *"shard $lost/$shards is missing: run it (array index $lost)"*) ;;
    *) say "the merge did not name the missing shard $lost/$shards"; keep=1; exit 1 ;;
esac
again=$(sbatch --parsable --chdir="$tmp/out" --array="$lost" \
    --export="ALL,KVT_OUT=$tmp/out,KVT_SHARDS=$shards,KVT_BACKTEST=$backtest" \
    "$here/kvt-shards.sbatch" "${run[@]}")
merge=$(sbatch --parsable --chdir="$tmp/out" --dependency="afterok:${again%%;*}" \
    --export="ALL,KVT_OUT=$tmp/out,KVT_BACKTEST=$backtest" "$here/kvt-merge.sbatch")
wait_for "${again%%;*}" "${merge%%;*}"
if cmp -s "$tmp/out/run.json" "$tmp/one/run.json" && cmp -s "$tmp/out/run.txt" "$tmp/one/run.txt"; then
    say "shard $lost run again alone (job ${again%%;*}) and merged again: the same outputs"
else
    say "the merge after shard $lost was run again DIFFERS"; keep=1; exit 1
fi
say "done: $shards shards on the cluster, merged, give the one-machine run byte for byte"
