#!/usr/bin/env bash
# Runs COMMAND [ARGS...] beside a throwaway three-node MariaDB Galera cluster.
#
# Three MariaDB servers share one synchronous multi-primary cluster on
# 127.0.0.1: each has its own folder (data, unix socket, log), a free client
# port, a free group-communication port, a free incremental-state-transfer port
# and a free state-transfer (rsync) port. The first node starts a new cluster,
# the other two join it by an rsync state transfer; the script waits until every
# node sees a cluster of 3 and is synced. The nodes run as the `mysql` user (when
# the script runs as root) in folders it owns: the rsync state transfer runs as
# the server's user and must read and write those folders. A user `querbit`
# with a random password may use the database `querbit_test` and every
# database named qt_... or qb_... on all nodes. The command gets:
#   QUERBIT_TEST_GALERA_1, _2, _3   Provider=MySQL;Data Source=127.0.0.1;Port=N;Initial Catalog=querbit_test
#   QUERBIT_TEST_GALERA_USER        querbit
#   QUERBIT_TEST_GALERA_PASSWORD    the random password
#   QUERBIT_TEST_GALERA_STOP_NODE   a shell command; with a node number (1-3)
#                                   appended it kills that node at once (as a
#                                   crash would) and returns when it is gone
#   QUERBIT_TEST_GALERA_DESYNC_NODE a shell command; with a node number and
#                                   ON or OFF appended it takes that node out
#                                   of Synced (wsrep_desync) or back in
# Node 3 has the weight of three in the quorum (pc.weight), so it stays the
# primary component alone after nodes 1 and 2 were killed.
# The nodes are stopped and the folder removed when the script ends, whatever
# the command did (also on Ctrl+C or TERM); the command's exit code is kept.
# When the cluster cannot be formed the script says why on one line and runs
# the command without the variables, so the cluster tests skip and say so.
set -euo pipefail
# shellcheck source=throwaway-server.sh
source "$(dirname "$0")/throwaway-server.sh"

if [ "${1:-}" = "--stop-node" ]; then
  # Called through QUERBIT_TEST_GALERA_STOP_NODE: --stop-node FOLDER N.
  folder="$2"
  node="$3"
  case "$node" in
    1 | 2 | 3) ;;
    *)
      echo "node must be 1, 2 or 3" >&2
      exit 2
      ;;
  esac
  pid="$(cat "$folder/n$node/server.pid" 2>/dev/null || true)"
  if [ -z "$pid" ]; then
    echo "node $node is not running" >&2
    exit 1
  fi
  kill -KILL "$pid" 2>/dev/null || true
  # The server is the wrapper's child: until the wrapper reaps it, it may
  # linger as a zombie. A zombie leader thread may still wait for the other
  # threads to end, and the server's sockets close only with the last of
  # them: gone means no process, or a zombie with no thread but its own.
  for _ in $(seq 1 200); do
    state="$(ps -o stat= -p "$pid" 2>/dev/null || true)"
    threads="$( (ls "/proc/$pid/task" 2>/dev/null || true) | wc -l)"
    if [ -z "$state" ] || { [ "${state#Z}" != "$state" ] && [ "$threads" -le 1 ]; }; then
      rm -f "$folder/n$node/server.pid"
      exit 0
    fi
    sleep 0.05
  done
  echo "node $node did not stop" >&2
  exit 1
fi

if [ "${1:-}" = "--desync-node" ]; then
  # Called through QUERBIT_TEST_GALERA_DESYNC_NODE: --desync-node FOLDER N ON|OFF
  # takes node N out of the Synced state (wsrep_desync, as a backup tool does)
  # or puts it back, as the cluster's administrator over the node's socket.
  folder="$2"
  node="$3"
  case "$node" in
    1 | 2 | 3) ;;
    *)
      echo "node must be 1, 2 or 3" >&2
      exit 2
      ;;
  esac
  case "${4:-}" in
    ON | OFF) ;;
    *)
      echo "the state must be ON or OFF" >&2
      exit 2
      ;;
  esac
  exec mariadb --no-defaults --protocol=socket -S "$folder/n$node/mysqld.sock" -u "$(id -un)" \
    -e "SET GLOBAL wsrep_desync = $4"
fi

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

MARIADB_SERVER="${MARIADB_SERVER:-/usr/sbin/mariadbd}"
GALERA_PROVIDER="${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}"
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
gl_folder=""
pids=()

stop_cluster() {
  local pid
  # Stop the joiners first, the first node last, each given time to leave.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    [ -z "$pid" ] && continue
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  pids=()
  if [ -n "$gl_folder" ] && [ -d "$gl_folder" ]; then
    rm -rf -- "$gl_folder"
  fi
  gl_folder=""
}

stop_server() { stop_cluster; }
throwaway_server_traps

# Twelve distinct free ports of 127.0.0.1 at once (kept open together while
# probed, so none repeats).
free_ports() {
  python3 -c 'import socket
socks = []
for _ in range(12):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks:
    s.close()'
}

# The command that runs what follows as the server's user; setpriv replaces
# itself with the program, so a background start's $! is the server itself.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid=mysql --regid=mysql --init-groups --)
fi

as_server_user() {
  "${as_server[@]}" "$@"
}

node_sql() {
  local node=$1
  shift
  mariadb --no-defaults --protocol=socket -S "$gl_folder/n$node/mysqld.sock" -u "$admin_user" "$@"
}

start_node() {
  local node=$1
  shift
  local dir="$gl_folder/n$node"
  local base=$(((node - 1) * 4))
  local client_port="${ports[$base]}" gcomm_port="${ports[$((base + 1))]}"
  local ist_port="${ports[$((base + 2))]}" sst_port="${ports[$((base + 3))]}"
  # Node 3 outweighs the other two together, so it keeps the cluster's
  # quorum alone when both have been killed (tests kill nodes 1 and 2).
  local weight=1
  [ "$node" -eq 3 ] && weight=3
  : >"$dir/server.log"
  "${as_server[@]}" "$MARIADB_SERVER" --no-defaults --datadir="$dir/data" \
    --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" --log-error="$dir/server.log" \
    --port="$client_port" --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$GALERA_PROVIDER" --wsrep-cluster-name=querbit_test \
    --wsrep-cluster-address="gcomm://$cluster_address" --wsrep-node-name="node$node" \
    --wsrep-node-address="127.0.0.1:$gcomm_port" \
    --wsrep-provider-options="base_host=127.0.0.1;base_port=$gcomm_port;gmcast.listen_addr=tcp://127.0.0.1:$gcomm_port;ist.recv_addr=127.0.0.1:$ist_port;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT5S;evs.install_timeout=PT5S;gcache.size=32M;pc.weight=$weight" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst_port" \
    --max-connections=200 "$@" >/dev/null 2>&1 </dev/null &
  pids[$((node - 1))]=$!
  # Not a job of this shell: a node killed on purpose is reaped without a word.
  disown "${pids[$((node - 1))]}"
  echo "${pids[$((node - 1))]}" >"$dir/server.pid"
}

# Waits up to `limit` tenths of a second until `check` (a function) succeeds
# while node `node` runs.
wait_for() {
  local node=$1 limit=$2 check=$3 waited=0
  while [ "$waited" -lt "$limit" ]; do
    if ! kill -0 "${pids[$((node - 1))]}" 2>/dev/null; then
      return 1
    fi
    if "$check" "$node"; then
      return 0
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  return 1
}

node_answers() {
  node_sql "$1" -e "select 1" >/dev/null 2>&1
}

node_synced() {
  local line
  line="$(node_sql "$1" -N -B -e "select (select variable_value from information_schema.global_status where variable_name = 'wsrep_cluster_size'), (select variable_value from information_schema.global_status where variable_name = 'wsrep_local_state_comment')" 2>/dev/null)" ||
    return 1
  [ "$line" = "3	Synced" ]
}

# Kills node `node` at once and returns when it is gone.
kill_node() {
  local pid="${pids[$(($1 - 1))]:-}"
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
}

node_failure() {
  local node=$1
  gl_reason="node $node did not start: $(grep -E '\[ERROR\]' "$gl_folder/n$node/server.log" 2>/dev/null | tail -n 1)"
}

# Forms the cluster; on failure sets gl_reason and returns 1.
start_cluster() {
  if [ ! -x "$MARIADB_SERVER" ] || ! command -v mariadb-install-db >/dev/null || ! command -v mariadb >/dev/null; then
    gl_reason="no MariaDB server programs (Debian packages mariadb-server and mariadb-client)"
    return 1
  fi
  if [ ! -f "$GALERA_PROVIDER" ]; then
    gl_reason="no Galera provider at $GALERA_PROVIDER (Debian package galera-4)"
    return 1
  fi
  if ! command -v rsync >/dev/null; then
    gl_reason="no rsync for the state transfer (Debian package rsync)"
    return 1
  fi
  if [ "$(id -u)" -eq 0 ] && ! id mysql >/dev/null 2>&1; then
    gl_reason="running as root, but there is no 'mysql' user to run the nodes"
    return 1
  fi
  gl_folder="$(mktemp -d "${TMPDIR:-/tmp}/querbit-galera.XXXXXXXX")" || {
    gl_reason="cannot create a temporary folder"
    return 1
  }
  chmod 711 "$gl_folder"
  gl_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(24))')" || {
    gl_reason="cannot make a random password"
    return 1
  }
  local node
  for node in 1 2 3; do
    mkdir -p "$gl_folder/n$node"
    chmod 700 "$gl_folder/n$node"
    if [ "$(id -u)" -eq 0 ]; then
      chown mysql:mysql "$gl_folder/n$node"
    fi
  done
  # Only the first node needs a data folder: the joiners get theirs by the
  # state transfer.
  # Tried once more from an empty data folder when it fails.
  local try
  for try in 1 2; do
    if as_server_user mariadb-install-db --no-defaults --datadir="$gl_folder/n1/data" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$admin_user" \
      --skip-test-db --skip-name-resolve >"$gl_folder/n1/install.log" 2>&1; then
      break
    fi
    if [ "$try" -eq 2 ]; then
      gl_reason="mariadb-install-db failed twice: $(log_tail "$gl_folder/n1/install.log")"
      return 1
    fi
    first_try_failed "Galera test cluster" "mariadb-install-db" "$gl_folder/n1/install.log"
    rm -rf -- "$gl_folder/n1/data"
  done
  for node in 2 3; do
    as_server_user mkdir -p "$gl_folder/n$node/data"
  done

  # The first node: on new free ports while another program took a port
  # between the probe and the start (up to 3 times), and once more after any
  # other failure to come up within 30 s.
  local attempt=0 retried=0
  while :; do
    attempt=$((attempt + 1))
    read -r -a ports <<<"$(free_ports)" || {
      gl_reason="cannot find free ports"
      return 1
    }
    cluster_address="127.0.0.1:${ports[1]},127.0.0.1:${ports[5]},127.0.0.1:${ports[9]}"
    start_node 1 --wsrep-new-cluster
    if wait_for 1 300 node_answers; then
      break
    fi
    node_failure 1
    kill_node 1
    pids=()
    if grep -q -i "address already in use" "$gl_folder/n1/server.log" 2>/dev/null && [ "$attempt" -lt 3 ]; then
      continue
    fi
    if [ "$retried" -eq 0 ]; then
      retried=1
      first_try_failed "Galera test cluster" "the start of node 1" "$gl_folder/n1/server.log"
      continue
    fi
    return 1
  done

  # The joiners one after the other: two state transfers at once from one donor
  # would wait for each other anyway. A joiner that does not come up is
  # started once more with an empty data folder (a fresh state transfer).
  for node in 2 3; do
    for try in 1 2; do
      start_node "$node"
      if wait_for "$node" 600 node_answers; then
        break
      fi
      node_failure "$node"
      kill_node "$node"
      if [ "$try" -eq 2 ]; then
        return 1
      fi
      first_try_failed "Galera test cluster" "the start of node $node" "$gl_folder/n$node/server.log"
      as_server_user find "$gl_folder/n$node/data" -mindepth 1 -delete
    done
  done
  for node in 1 2 3; do
    if ! wait_for "$node" 300 node_synced; then
      gl_reason="node $node did not join a cluster of 3: $(grep -E '\[ERROR\]' "$gl_folder/n$node/server.log" 2>/dev/null | tail -n 1)"
      return 1
    fi
  done

  # The password travels on standard input, never on a command line. The
  # statements replicate to every node.
  if ! node_sql 1 >"$gl_folder/setup.log" 2>&1 <<SQL; then
CREATE DATABASE querbit_test CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'querbit'@'127.0.0.1' IDENTIFIED BY '$gl_password';
CREATE USER 'querbit'@'localhost' IDENTIFIED BY '$gl_password';
GRANT ALL PRIVILEGES ON \`querbit_test\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
GRANT ALL PRIVILEGES ON \`qt\_%\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
GRANT ALL PRIVILEGES ON \`qb\_%\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
SQL
    gl_reason="creating the test user and database failed: $(tail -n 1 "$gl_folder/setup.log")"
    return 1
  fi
  return 0
}

gl_reason=""
gl_password=""
admin_user="$(id -un)"
ports=()
cluster_address=""
started=$SECONDS
if start_cluster; then
  for node in 1 2 3; do
    export "QUERBIT_TEST_GALERA_$node=Provider=MySQL;Data Source=127.0.0.1;Port=${ports[$(((node - 1) * 4))]};Initial Catalog=querbit_test"
  done
  export QUERBIT_TEST_GALERA_USER="querbit"
  export QUERBIT_TEST_GALERA_PASSWORD="$gl_password"
  # Quoted for a shell, which the command is given to; the node's number follows.
  QUERBIT_TEST_GALERA_STOP_NODE="$(printf '%q ' bash "$script" --stop-node "$gl_folder")"
  export QUERBIT_TEST_GALERA_STOP_NODE
  QUERBIT_TEST_GALERA_DESYNC_NODE="$(printf '%q ' bash "$script" --desync-node "$gl_folder")"
  export QUERBIT_TEST_GALERA_DESYNC_NODE
  echo "Galera test cluster of 3 nodes formed in $((SECONDS - started)) s"
else
  echo "Galera test cluster could not be formed: ${gl_reason:-unknown reason}"
  stop_cluster
  unset QUERBIT_TEST_GALERA_1 QUERBIT_TEST_GALERA_2 QUERBIT_TEST_GALERA_3 QUERBIT_TEST_GALERA_USER \
    QUERBIT_TEST_GALERA_PASSWORD QUERBIT_TEST_GALERA_STOP_NODE QUERBIT_TEST_GALERA_DESYNC_NODE
fi
unset gl_password

# The command runs as a background child (with our standard input) so that a
# signal to this script is handled at once: the child is stopped, then the cluster.
run_command "$@"
