#!/usr/bin/env bash
# Prints how many tests ran against each database, from a ctest log, then
# repeats ctest's own closing line so that it stays the run's last word.
# Database tests are instantiated per database: Sqlite/..., Postgres/..., Odbc/...
set -uo pipefail
log="$1"
for db in Sqlite Postgres Odbc; do
  awk -v db="$db" '
    $0 ~ ("Test +#[0-9]+: " db "/") {
      if ($0 ~ /\*\*\*Skipped|Not Run|Disabled/) skipped++
      else if ($0 ~ /\*\*\*|Failed/) failed++
      else if ($0 ~ / Passed /) passed++
    }
    END { printf "tests against %s: %d passed, %d failed, %d skipped\n", db, passed, failed, skipped }
  ' "$log"
done
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1
exit 0
