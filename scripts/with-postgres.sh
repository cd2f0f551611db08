#!/usr/bin/env bash
# Runs COMMAND [ARGS...] beside a throwaway PostgreSQL 15 server for the tests.
#
# The server lives in a fresh temporary folder (data, unix socket and log),
# listens on a free port of 127.0.0.1 only and takes TCP logins with
# scram-sha-256 passwords. It holds a role `querbit` with a random password and
# a database `querbit_test` owned by it. The command gets:
#   QUERBIT_TEST_PG           Provider=PostgreSQL;Data Source=127.0.0.1;Port=N;Initial Catalog=querbit_test
#   QUERBIT_TEST_PG_USER      querbit
#   QUERBIT_TEST_PG_PASSWORD  the random password
# The server is stopped and the folder removed when the script ends, whatever
# the command did (also on Ctrl+C or TERM); the command's exit code is kept.
# When the server cannot be started the script says why on one line and runs
# the command without the variables, so the database tests skip and say so.
# Run as root, the folder belongs to the `postgres` user and the server runs as it.
#
# With --standby first (with-postgres.sh --standby COMMAND...), a streaming
# standby of the server (pg_basebackup -R) runs beside it on another free port,
# and the command gets as well:
#   QUERBIT_TEST_PG_STANDBY        the standby's connection string, as QUERBIT_TEST_PG
#   QUERBIT_TEST_PG_STOP_PRIMARY   a shell command that stops the primary at once
#                                  (an immediate shutdown, as a crash would)
#   QUERBIT_TEST_PG_PROMOTE        a shell command that promotes the standby and
#                                  returns when it takes writes
#
# With --tls first (with-postgres.sh --tls COMMAND...), the server has TLS on
# with a certificate for localhost from a CA of its own (make-test-certs.sh)
# and takes TCP logins only over TLS (hostssl), and the command gets as well:
#   QUERBIT_TEST_PG_TLS_DIR   the folder of ca.crt, other-ca.crt and server.crt
set -euo pipefail
# shellcheck source=throwaway-server.sh
source "$(dirname "$0")/throwaway-server.sh"

PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Called through QUERBIT_TEST_PG_STOP_PRIMARY and QUERBIT_TEST_PG_PROMOTE.
case "${1:-}" in
  --stop-primary)
    exec >/dev/null 2>&1
    as_server_user "$PG_BIN/pg_ctl" -D "$2/data" -m immediate -w -t 30 stop
    exit $?
    ;;
  --promote)
    exec >/dev/null 2>&1
    as_server_user "$PG_BIN/pg_ctl" -D "$2/standby" -w -t 30 promote
    exit $?
    ;;
esac

with_standby=0
with_tls=0
while :; do
  case "${1:-}" in
    --standby) with_standby=1 ;;
    --tls) with_tls=1 ;;
    *) break ;;
  esac
  shift
done

if [ $# -lt 1 ]; then
  echo "usage: $0 [--standby] [--tls] COMMAND [ARGS...]" >&2
  exit 2
fi

script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
pg_folder=""
pg_started=0
standby_started=0

stop_server() {
  if [ "$standby_started" -eq 1 ]; then
    as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/standby" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
    standby_started=0
  fi
  if [ "$pg_started" -eq 1 ]; then
    as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
    pg_started=0
  fi
  if [ -n "$pg_folder" ] && [ -d "$pg_folder" ]; then
    rm -rf -- "$pg_folder"
  fi
  pg_folder=""
}

throwaway_server_traps

# Starts the server; on failure sets pg_reason and returns 1. Sets pg_folder,
# pg_port and pg_password. Each step is checked here (set -e does not act inside
# a function called as a condition).
start_server() {
  if [ ! -x "$PG_BIN/initdb" ] || [ ! -x "$PG_BIN/pg_ctl" ]; then
    pg_reason="no PostgreSQL 15 server programs in $PG_BIN (Debian package postgresql-15)"
    return 1
  fi
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    pg_reason="running as root, but there is no 'postgres' user to run the server"
    return 1
  fi
  pg_folder="$(mktemp -d "${TMPDIR:-/tmp}/querbit-pg.XXXXXXXX")" || {
    pg_reason="cannot create a temporary folder"
    return 1
  }
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$pg_folder"
  fi
  chmod 700 "$pg_folder"
  pg_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(24))')" || {
    pg_reason="cannot make a random password"
    return 1
  }

  # The superuser logs in only over the folder's own unix socket (peer); every
  # TCP login needs a password. Tried once more from an empty data folder when
  # it fails.
  local try
  for try in 1 2; do
    if as_server_user "$PG_BIN/initdb" -D "$pg_folder/data" --encoding=UTF8 --locale=C.UTF-8 \
      --auth-local=peer --auth-host=scram-sha-256 --no-sync >"$pg_folder/initdb.log" 2>&1; then
      break
    fi
    if [ "$try" -eq 2 ]; then
      pg_reason="initdb failed twice: $(log_tail "$pg_folder/initdb.log")"
      return 1
    fi
    first_try_failed "PostgreSQL test server" "initdb" "$pg_folder/initdb.log"
    rm -rf -- "$pg_folder/data"
  done

  local tls_options=""
  if [ "$with_tls" -eq 1 ]; then
    if ! as_server_user bash "$(dirname "$script")/make-test-certs.sh" "$pg_folder/tls" >"$pg_folder/certs.log" 2>&1; then
      pg_reason="making the test certificates failed: $(log_tail "$pg_folder/certs.log")"
      return 1
    fi
    # TCP logins over TLS only: a plain session is refused.
    sed -i 's/^host\([[:space:]]\)/hostssl\1/' "$pg_folder/data/pg_hba.conf"
    tls_options="-c ssl=on -c ssl_cert_file=$pg_folder/tls/server.crt -c ssl_key_file=$pg_folder/tls/server.key"
  fi

  # Started on a new free port while another program took the port between
  # the probe and the start (up to 5 times), and once more after any other
  # failure to come up within 30 s; a server still starting is stopped first.
  local attempt=0 retried=0
  while :; do
    attempt=$((attempt + 1))
    pg_port="$(free_port)" || {
      pg_reason="cannot find a free port"
      return 1
    }
    # Emptied for this try (made by pg_ctl, so that it belongs to the server's user).
    if [ -e "$pg_folder/server.log" ]; then
      : >"$pg_folder/server.log"
    fi
    if as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/data" -l "$pg_folder/server.log" -w -t 30 \
      -o "-p $pg_port -k $pg_folder -c listen_addresses=127.0.0.1 -c unix_socket_permissions=0700 \
          -c fsync=off -c synchronous_commit=off -c full_page_writes=off $tls_options" start >/dev/null 2>&1; then
      pg_started=1
      break
    fi
    as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    if grep -q -i "address already in use" "$pg_folder/server.log" 2>/dev/null && [ "$attempt" -lt 5 ]; then
      continue
    fi
    if [ "$retried" -eq 0 ]; then
      retried=1
      first_try_failed "PostgreSQL test server" "the server start" "$pg_folder/server.log"
      continue
    fi
    pg_reason="the server did not start: $(log_tail "$pg_folder/server.log")"
    return 1
  done

  # The password travels on standard input, never on a command line.
  if ! as_server_user "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_folder" -p "$pg_port" -d postgres \
    >"$pg_folder/setup.log" 2>&1 <<SQL; then
CREATE ROLE querbit LOGIN PASSWORD '$pg_password';
CREATE DATABASE querbit_test OWNER querbit ENCODING 'UTF8' TEMPLATE template0;
SQL
    pg_reason="creating the test role and database failed: $(tail -n 1 "$pg_folder/setup.log")"
    return 1
  fi
  return 0
}

# The standby: a copy of the running server that streams its changes and
# takes read-only sessions. On failure sets pg_reason and returns 1.
start_standby() {
  if ! as_server_user "$PG_BIN/pg_basebackup" -h "$pg_folder" -p "$pg_port" -D "$pg_folder/standby" -R \
    -X stream -c fast >"$pg_folder/basebackup.log" 2>&1; then
    pg_reason="pg_basebackup failed: $(log_tail "$pg_folder/basebackup.log")"
    return 1
  fi
  local attempt
  for attempt in 1 2 3; do
    standby_port="$(free_port)" || {
      pg_reason="cannot find a free port for the standby"
      return 1
    }
    if as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/standby" -l "$pg_folder/standby.log" -w -t 30 \
      -o "-p $standby_port -k $pg_folder -c listen_addresses=127.0.0.1 -c unix_socket_permissions=0700 \
          -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null 2>&1; then
      standby_started=1
      return 0
    fi
    as_server_user "$PG_BIN/pg_ctl" -D "$pg_folder/standby" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    grep -q -i "address already in use" "$pg_folder/standby.log" 2>/dev/null || break
  done
  pg_reason="the standby did not start: $(log_tail "$pg_folder/standby.log")"
  return 1
}

pg_reason=""
pg_port=""
standby_port=""
pg_password=""
if start_server && { [ "$with_standby" -eq 0 ] || start_standby; }; then
  export QUERBIT_TEST_PG="Provider=PostgreSQL;Data Source=127.0.0.1;Port=$pg_port;Initial Catalog=querbit_test"
  export QUERBIT_TEST_PG_USER="querbit"
  export QUERBIT_TEST_PG_PASSWORD="$pg_password"
  if [ "$with_tls" -eq 1 ]; then
    export QUERBIT_TEST_PG_TLS_DIR="$pg_folder/tls"
  fi
  if [ "$with_standby" -eq 1 ]; then
    export QUERBIT_TEST_PG_STANDBY="Provider=PostgreSQL;Data Source=127.0.0.1;Port=$standby_port;Initial Catalog=querbit_test"
    QUERBIT_TEST_PG_STOP_PRIMARY="$(printf '%q ' bash "$script" --stop-primary "$pg_folder")"
    QUERBIT_TEST_PG_PROMOTE="$(printf '%q ' bash "$script" --promote "$pg_folder")"
    export QUERBIT_TEST_PG_STOP_PRIMARY QUERBIT_TEST_PG_PROMOTE
  fi
else
  echo "PostgreSQL test server could not be started: ${pg_reason:-unknown reason}"
  stop_server
  unset QUERBIT_TEST_PG QUERBIT_TEST_PG_USER QUERBIT_TEST_PG_PASSWORD QUERBIT_TEST_PG_STANDBY \
    QUERBIT_TEST_PG_STOP_PRIMARY QUERBIT_TEST_PG_PROMOTE QUERBIT_TEST_PG_TLS_DIR
fi
unset pg_password

# The command runs as a background child (with our standard input) so that a
# signal to this script is handled at once: the child is stopped, then the server.
run_command "$@"
