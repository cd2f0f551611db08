#!/usr/bin/env bash
# Makes sure unixODBC knows Debian's SQLite ODBC driver under the name "SQLite3"
# and prints the DSN-less ODBC connection string for an SQLite database file:
#
#   bash scripts/odbc-test-dsn.sh /path/to/file.db
#   Driver=SQLite3;Database=/path/to/file.db
#
# The ODBC tests use that string as the Data Source of an ODBC connection
# (Provider=ODBC;Data Source="Driver=SQLite3;Database=/path/to/file.db"); Qt's
# QODBC driver takes it as the database name. The driver entry is registered
# only when missing (the libsqliteodbc package normally adds it), so running
# the script again changes nothing. Registering needs write access to
# odbcinst.ini (root); without it the script says so and fails.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DATABASE_FILE" >&2
  exit 2
fi

driver_name="SQLite3"
driver_file="libsqlite3odbc.so"

if ! command -v odbcinst >/dev/null 2>&1; then
  echo "odbcinst is missing (Debian package odbcinst / unixodbc)" >&2
  exit 1
fi

if ! odbcinst -q -d -n "$driver_name" >/dev/null 2>&1; then
  if ! ls /usr/lib/*/odbc/"$driver_file" >/dev/null 2>&1; then
    echo "the SQLite ODBC driver $driver_file is missing (Debian package libsqliteodbc)" >&2
    exit 1
  fi
  template="$(mktemp)"
  trap 'rm -f -- "$template"' EXIT
  printf '[%s]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' \
    "$driver_name" "$driver_file" "$driver_file" >"$template"
  if ! odbcinst -i -d -f "$template" >/dev/null; then
    echo "could not register the ODBC driver $driver_name (is odbcinst.ini writable?)" >&2
    exit 1
  fi
fi

database="$(realpath -m -- "$1")"
case "$database" in
*\;* | *\{* | *\}*)
  echo "the database path must not hold ';', '{' or '}': $database" >&2
  exit 1
  ;;
esac
echo "Driver=$driver_name;Database=$database"
