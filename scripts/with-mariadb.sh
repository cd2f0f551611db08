#!/usr/bin/env bash
# Runs COMMAND [ARGS...] beside a throwaway MariaDB server for the tests.
#
# The server lives in a fresh temporary folder (data, unix socket and log),
# listens on a free port of 127.0.0.1 only and takes TCP logins with passwords.
# It holds a user `querbit` with a random password, a database `querbit_test`
# (utf8mb4) and the right to make databases named qt_... and qb_..., which the
# tests use to keep their tables apart. The command gets:
#   QUERBIT_TEST_MYSQL           Provider=MySQL;Data Source=127.0.0.1;Port=N;Initial Catalog=querbit_test
#   QUERBIT_TEST_MYSQL_USER      querbit
#   QUERBIT_TEST_MYSQL_PASSWORD  the random password
# The server is stopped and the folder removed when the script ends, whatever
# the command did (also on Ctrl+C or TERM); the command's exit code is kept.
# When the server cannot be started the script says why on one line and runs
# the command without the variables, so the database tests skip and say so.
# Run as root, the folder belongs to the `mysql` user and the server runs as it;
# the administrator account logs in only over the folder's socket as the user
# who runs this script.
#
# With --tls first (with-mariadb.sh --tls COMMAND...), the server has TLS on
# with a certificate for localhost from a CA of its own (make-test-certs.sh)
# and takes TCP sessions only over TLS (require_secure_transport), and the
# command gets as well:
#   QUERBIT_TEST_MYSQL_TLS_DIR  the folder of ca.crt, other-ca.crt and server.crt
set -euo pipefail
# shellcheck source=throwaway-server.sh
source "$(dirname "$0")/throwaway-server.sh"

with_tls=0
if [ "${1:-}" = "--tls" ]; then
  with_tls=1
  shift
fi

if [ $# -lt 1 ]; then
  echo "usage: $0 [--tls] COMMAND [ARGS...]" >&2
  exit 2
fi

MARIADB_SERVER="${MARIADB_SERVER:-/usr/sbin/mariadbd}"
my_folder=""
my_pid=""

# Stops the server process, if one runs: TERM, and KILL when it has not gone
# 30 s later.
stop_mariadbd() {
  if [ -n "$my_pid" ]; then
    kill -TERM "$my_pid" 2>/dev/null || true
    local waited=0
    while kill -0 "$my_pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$my_pid" 2>/dev/null || true
    wait "$my_pid" 2>/dev/null || true
    my_pid=""
  fi
}

stop_server() {
  stop_mariadbd
  if [ -n "$my_folder" ] && [ -d "$my_folder" ]; then
    rm -rf -- "$my_folder"
  fi
  my_folder=""
}

throwaway_server_traps

admin_sql() {
  mariadb --no-defaults --protocol=socket -S "$my_folder/mysqld.sock" -u "$(id -un)" "$@"
}

# Starts the server; on failure sets my_reason and returns 1. Sets my_folder,
# my_port, my_pid and my_password. Each step is checked here (set -e does not
# act inside a function called as a condition).
start_server() {
  if [ ! -x "$MARIADB_SERVER" ] || ! command -v mariadb-install-db >/dev/null || ! command -v mariadb >/dev/null; then
    my_reason="no MariaDB server programs (Debian packages mariadb-server and mariadb-client)"
    return 1
  fi
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    if ! id mysql >/dev/null 2>&1; then
      my_reason="running as root, but there is no 'mysql' user to run the server"
      return 1
    fi
    run_as=(--user=mysql)
  fi
  my_folder="$(mktemp -d "${TMPDIR:-/tmp}/querbit-maria.XXXXXXXX")" || {
    my_reason="cannot create a temporary folder"
    return 1
  }
  if [ "$(id -u)" -eq 0 ]; then
    chown mysql:mysql "$my_folder"
  fi
  chmod 700 "$my_folder"
  my_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(24))')" || {
    my_reason="cannot make a random password"
    return 1
  }

  # Tried once more from an empty data folder when it fails.
  local try
  for try in 1 2; do
    if mariadb-install-db --no-defaults "${run_as[@]}" --datadir="$my_folder/data" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" \
      --skip-test-db --skip-name-resolve >"$my_folder/install.log" 2>&1; then
      break
    fi
    if [ "$try" -eq 2 ]; then
      my_reason="mariadb-install-db failed twice: $(log_tail "$my_folder/install.log")"
      return 1
    fi
    first_try_failed "MariaDB test server" "mariadb-install-db" "$my_folder/install.log"
    rm -rf -- "$my_folder/data"
  done

  local tls_options=()
  if [ "$with_tls" -eq 1 ]; then
    local make_certs=(bash "$(cd "$(dirname "$0")" && pwd)/make-test-certs.sh" "$my_folder/tls")
    if [ "$(id -u)" -eq 0 ]; then
      make_certs=(runuser -u mysql -- "${make_certs[@]}")
    fi
    if ! "${make_certs[@]}" >"$my_folder/certs.log" 2>&1; then
      my_reason="making the test certificates failed: $(log_tail "$my_folder/certs.log")"
      return 1
    fi
    tls_options=(--ssl-ca="$my_folder/tls/ca.crt" --ssl-cert="$my_folder/tls/server.crt"
      --ssl-key="$my_folder/tls/server.key" --require-secure-transport=ON)
  fi

  # Started on a new free port while another program took the port between
  # the probe and the start (up to 5 times), and once more after any other
  # failure to come up within 30 s.
  local attempt=0 retried=0 waited up=0 why
  while :; do
    attempt=$((attempt + 1))
    my_port="$(free_port)" || {
      my_reason="cannot find a free port"
      return 1
    }
    : >"$my_folder/server.log"
    "$MARIADB_SERVER" --no-defaults "${run_as[@]}" --datadir="$my_folder/data" \
      --socket="$my_folder/mysqld.sock" --pid-file="$my_folder/mysqld.pid" --log-error="$my_folder/server.log" \
      --port="$my_port" --bind-address=127.0.0.1 --skip-name-resolve \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
      --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
      --skip-log-bin --max-connections=500 "${tls_options[@]}" >/dev/null 2>&1 </dev/null &
    my_pid=$!
    why="it did not answer within 30 s"
    waited=0
    while [ "$waited" -lt 300 ]; do
      if ! kill -0 "$my_pid" 2>/dev/null; then
        why="it ended"
        break
      fi
      if admin_sql -e "select 1" >/dev/null 2>&1; then
        up=1
        break
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    if [ "$up" -eq 1 ]; then
      break
    fi
    stop_mariadbd
    if grep -q -i "address already in use" "$my_folder/server.log" 2>/dev/null && [ "$attempt" -lt 5 ]; then
      continue
    fi
    if [ "$retried" -eq 0 ]; then
      retried=1
      first_try_failed "MariaDB test server" "the server start ($why)" "$my_folder/server.log"
      continue
    fi
    my_reason="the server did not start ($why): $(log_tail "$my_folder/server.log")"
    return 1
  done

  # The password travels on standard input, never on a command line.
  if ! admin_sql >"$my_folder/setup.log" 2>&1 <<SQL; then
CREATE DATABASE querbit_test CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'querbit'@'127.0.0.1' IDENTIFIED BY '$my_password';
CREATE USER 'querbit'@'localhost' IDENTIFIED BY '$my_password';
GRANT ALL PRIVILEGES ON \`querbit_test\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
GRANT ALL PRIVILEGES ON \`qt\_%\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
GRANT ALL PRIVILEGES ON \`qb\_%\`.* TO 'querbit'@'127.0.0.1', 'querbit'@'localhost';
SQL
    my_reason="creating the test user and database failed: $(tail -n 1 "$my_folder/setup.log")"
    return 1
  fi
  return 0
}

my_reason=""
my_port=""
my_password=""
if start_server; then
  export QUERBIT_TEST_MYSQL="Provider=MySQL;Data Source=127.0.0.1;Port=$my_port;Initial Catalog=querbit_test"
  export QUERBIT_TEST_MYSQL_USER="querbit"
  export QUERBIT_TEST_MYSQL_PASSWORD="$my_password"
  if [ "$with_tls" -eq 1 ]; then
    export QUERBIT_TEST_MYSQL_TLS_DIR="$my_folder/tls"
  fi
else
  echo "MariaDB test server could not be started: ${my_reason:-unknown reason}"
  stop_server
  unset QUERBIT_TEST_MYSQL QUERBIT_TEST_MYSQL_USER QUERBIT_TEST_MYSQL_PASSWORD QUERBIT_TEST_MYSQL_TLS_DIR
fi
unset my_password

# The command runs as a background child (with our standard input) so that a
# signal to this script is handled at once: the child is stopped, then the server.
run_command "$@"
