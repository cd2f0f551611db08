#!/usr/bin/env bash
# Prints how many tests ran against each database, from a ctest log, then
# repeats ctest's own closing line so that it stays the run's last word.
# Database tests are instantiated per database: the database names the first
# or the last part of the test's name (Sqlite/..., .../PostgreSQL, ...).
set -uo pipefail
log="$1"
for db in sqlite postgres odbc mariadb; do
  awk -v db="$db" '
    match($0, /Test +#[0-9]+: [^ ]+/) {
      name = tolower(substr($0, RSTART, RLENGTH))
      sub(/^test +#[0-9]+: /, "", name)
      n = split(name, parts, "/")
      if (n < 2 || (index(parts[1], db) != 1 && index(parts[n], db) != 1)) next
      # The status stands after the name (which may itself hold "Failed").
      status = substr($0, RSTART + RLENGTH)
      if (status ~ /\*\*\*Skipped|Not Run|Disabled/) skipped++
      else if (status ~ /\*\*\*|Failed/) failed++
      else if (status ~ / Passed /) passed++
    }
    END { printf "tests against %s: %d passed, %d failed, %d skipped\n", db, passed, failed, skipped }
  ' "$log"
done
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1
exit 0
