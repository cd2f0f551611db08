#!/usr/bin/env bash
# Summaries of ctest runs for the test command's log.
#
#   test-summary.sh LOG
#     How many tests ran against each database, then ctest's own closing line
#     again, so that it stays the run's last word. Database tests are
#     instantiated per database: the database names the first or the last
#     part of the test's name (Sqlite/..., .../PostgreSQL, ...).
#   test-summary.sh --select BUILD_DIR FILE PROGRAM...
#     Writes to FILE the numbers of the tests of the named GoogleTest programs
#     of BUILD_DIR, in the form ctest -I FILE reads; fails when a program has
#     no test there (not built, or its list could not be read).
#   test-summary.sh --programs BUILD_DIR LOG TITLE
#     One line per GoogleTest program of BUILD_DIR with tests in LOG, in the
#     order of the build's test list and in ctest's own words: "TITLE,
#     program: 100% tests passed, 0 tests failed out of N"; skipped tests
#     count as passed, as ctest counts them, and are named.
set -uo pipefail

# The GoogleTest tests of a build: ctest's number (from 1), the program that
# runs the test, and the test's name.
program_table() {
  ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, os, sys
for number, test in enumerate(json.load(sys.stdin).get("tests", []), 1):
    command = test.get("command") or []
    if command and any(a.startswith("--gtest_filter=") for a in command[1:]):
        print(number, os.path.basename(command[0]), test["name"])
'
}

if [ "${1:-}" = "--select" ]; then
  build="$2" file="$3"
  shift 3
  table="$(program_table "$build")" || exit 1
  numbers=()
  for program in "$@"; do
    mapfile -t own < <(awk -v p="$program" '$2 == p { print $1 }' <<<"$table")
    if [ "${#own[@]}" -eq 0 ]; then
      echo "no tests of $program in $build" >&2
      exit 1
    fi
    numbers+=("${own[@]}")
  done
  (IFS=,; echo "0,0,0,${numbers[*]}") >"$file"
  exit 0
fi

if [ "${1:-}" = "--programs" ]; then
  build="$2" log="$3" title="$4"
  table="$(program_table "$build")"
  if [ -z "$table" ]; then
    echo "no GoogleTest programs in $build" >&2
    exit 1
  fi
  awk -v title="$title" '
    FNR == NR {
      program[$3] = $2
      if (!($2 in listed)) order[++programs] = listed[$2] = $2
      next
    }
    match($0, /Test +#[0-9]+: [^ ]+/) {
      name = substr($0, RSTART, RLENGTH)
      sub(/^Test +#[0-9]+: /, "", name)
      if (!(name in program)) next
      p = program[name]
      total[p]++
      # The status stands after the name (which may itself hold "Failed").
      status = substr($0, RSTART + RLENGTH)
      if (status ~ /\*\*\*Skipped/) skipped[p]++
      else if (status ~ /\*\*\*|Failed|Not Run/) failed[p]++
    }
    END {
      # In the order of the build, only the programs that ran.
      for (i = 1; i <= programs; i++) {
        p = order[i]
        if (!(p in total)) continue
        # As ctest: never 100% when a test failed.
        percent = int(100 * (total[p] - failed[p]) / total[p])
        if (failed[p] > 0 && percent > 99) percent = 99
        line = sprintf("%s, %s: %d%% tests passed, %d tests failed out of %d", title, p, percent,
                       failed[p], total[p])
        if (skipped[p] > 0) line = line sprintf(" (%d skipped)", skipped[p])
        print line
      }
    }
  ' <(printf '%s\n' "$table") "$log"
  exit 0
fi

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
