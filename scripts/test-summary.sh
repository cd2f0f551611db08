#!/usr/bin/env bash
# Prints how many tests ran against each database, from a ctest log.
# Database tests carry the database in their name: .../Sqlite..., .../Postgres..., .../Odbc...
set -euo pipefail
log="$1"
for db in Sqlite Postgres Odbc; do
  passed=$(grep -E 'Test +#[0-9]+: .*'"$db"'.* Passed' "$log" | wc -l)
  skipped=$(grep -E 'Test +#[0-9]+: .*'"$db"'.* (Skipped|Not Run)' "$log" | wc -l)
  failed=$(grep -E 'Test +#[0-9]+: .*'"$db"'.*\*\*\*' "$log" | wc -l)
  echo "database tests, $db: $passed passed, $failed failed, $skipped skipped"
done
# Repeat ctest's own closing line last, so it stays the run's final word.
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true
