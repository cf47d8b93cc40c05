# cluster.sh: a one-machine Slurm cluster in a folder, for the farm suite
# and its benchmark. Source it, then
#   cluster_start DIR CPUS   munged with a key of its own, slurmctld and slurmd
#                            on this host (free ports, state in DIR), no
#                            systemd; exports SLURM_CONF; waits until the node
#                            is idle
#   cluster_stop             stops what cluster_start started (safe to call
#                            twice, and when it never started)
# Needs root (slurmd runs jobs as their users) and slurm-wlm, munge
# (scripts/bootstrap farm).

cluster_pids=()

cluster_free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    ss -Htan "( sport = :$p or sport = :$((p + 1)) )" 2>/dev/null | grep -q . || { echo "$p"; return; }
  done
}

cluster_start() {
  local d=${1:?} cpus=${2:?} host port
  host=$(hostname -s)
  mkdir -p "$d/state" "$d/spool" "$d/munge"
  chmod 700 "$d/munge"
  # munge: a key of its own and a socket of its own, beside any munged the
  # machine runs.
  head -c 1024 /dev/urandom >"$d/munge/key"
  chmod 400 "$d/munge/key"
  munged --force --key-file="$d/munge/key" --socket="$d/munge/socket" --pid-file="$d/munge/pid" \
    --log-file="$d/munge/log" --seed-file="$d/munge/seed"
  cluster_pids+=("$(cat "$d/munge/pid")")
  port=$(cluster_free_port)
  cat >"$d/slurm.conf" <<CONF
ClusterName=farmtest
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$d/munge/socket
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/ctld.pid
SlurmdPidFile=$d/d.pid
SlurmctldPort=$port
SlurmdPort=$((port + 1))
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SlurmdParameters=config_overrides
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MailProg=/bin/true
KillWait=5
MinJobAge=600
SchedulerParameters=defer_batch=0
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$d/slurm.conf
  cluster_conf_dir=$d
  slurmctld -f "$SLURM_CONF" -L "$d/ctld.log"
  for _ in $(seq 50); do [ -s "$d/ctld.pid" ] && break; sleep 0.2; done
  cluster_pids+=("$(cat "$d/ctld.pid")")
  slurmd -f "$SLURM_CONF" -L "$d/d.log"
  for _ in $(seq 50); do [ -s "$d/d.pid" ] && break; sleep 0.2; done
  cluster_pids+=("$(cat "$d/d.pid")")
  for _ in $(seq 150); do
    sinfo -h -o %T 2>/dev/null | grep -qx idle && return 0
    sleep 0.2
  done
  echo "cluster.sh: the node did not come up" >&2
  tail -n 20 "$d/ctld.log" "$d/d.log" >&2
  return 1
}

cluster_stop() {
  local i pid
  # slurmd first (it ends its jobs' steps), then slurmctld, then munged.
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${cluster_pids[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  cluster_pids=()
}

# The state of a job (COMPLETED, FAILED, PENDING, ...), as slurmctld keeps it
# for MinJobAge after its end.
job_state() {
  scontrol -o show job "$1" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -n 1 | cut -d= -f2
}

# Waits until job $1 has ended (at most $2 seconds); prints its state.
job_wait() {
  local id=$1 limit=${2:-600} s
  for ((t = 0; t < limit * 5; t++)); do
    s=$(job_state "$id")
    case $s in
      COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE) echo "$s"; return 0 ;;
    esac
    sleep 0.2
  done
  echo "TIMEOUT_WAITING"
}
