#!/usr/bin/env bash
# Builds the tests of the threaded layers (database access, query tabs, export,
# the application) with ThreadSanitizer into build-tsan/ and runs them through
# ctest, one test per process. A data race or a lock-order inversion that TSan
# reports fails the test that showed it.
#
# Qt's own libraries are not instrumented: our hand-offs through Qt's queued
# calls are marked (platform/core/ThreadHandOff.h), and scripts/tsan.supp
# silences reports inside Qt's, glib's and fontconfig's own code only.
#
# Usage: scripts/tsan-run.sh
#   TSAN_BUILD_DIR  build folder (default: build-tsan)
#   TSAN_TESTS      ctest -R pattern of the tests to run (default: all built)
#   TSAN_JOBS       tests at once (default: the number of processors)
# Run it inside scripts/with-postgres.sh to include the PostgreSQL tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${TSAN_JOBS:-$(nproc)}"
targets=(querbit_access_tests querbit_query_core_tests querbit_query_frame_tests querbit_export_tests
  querbit_app_tests)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUERBIT_TSAN=ON -DQUERBIT_WERROR=ON \
  -DQUERBIT_BUILD_TESTS=ON -DQUERBIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# ignore_noninstrumented_modules=1: the C library calls that Qt, glib and
# fontconfig make themselves (their allocations, copies and frees) are not
# checked, since their own locking is invisible here; every access of our code,
# and of the Qt header code compiled into it, still is.
# die_after_fork=0: tests start helper programs (sqlite3, the dBase peers)
# from a process that has threads; the child only calls exec.
# halt_on_error=0 with exitcode=66: a test goes on after a report, so one run
# shows every race it meets, and fails at its end.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp ignore_noninstrumented_modules=1 die_after_fork=0 second_deadlock_stack=1 history_size=4 exitcode=66 ${TSAN_OPTIONS:-}"
# Only the GoogleTest programs built here (their tests are named Suite.Test):
# ctest lists an unbuilt program as <name>_NOT_BUILT, and the tree's other
# tests (packaging) have no dot in their names.
# ExportLoadRoundTripTest starts the sqlite3 program (QProcess) between
# exports while the export connection's thread runs. Qt starts a program with
# a child that shares the parent's memory until it calls exec, which TSan
# cannot follow: every report there names a write just before the start and a
# read on the export thread after it, ordered by a blocking call TSan saw. The
# same exports run under TSan in the query and export tests. The same holds
# for QueryScriptClientTest, which loads each script with the database's own
# client (psql, mariadb, sqlite3) and dumps the tables with it; its scripts
# run under TSan in the other script tests.
select=()
if [ -n "${TSAN_TESTS:-}" ]; then
  select=(-R "$TSAN_TESTS")
fi
log="$build/ctest.log"
echo "== ThreadSanitizer run: access, query, export and application tests"
status=0
ctest --test-dir "$build" --parallel "$jobs" --timeout 900 -E '^[^.]*$|ExportLoadRoundTripTest|QueryScriptClientTest' "${select[@]}" \
  --output-on-failure >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "ThreadSanitizer run failed"
  exit "$status"
fi
grep -E '^[0-9]+% tests passed' "$log" | sed 's/^/ThreadSanitizer run: /'
