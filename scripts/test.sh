#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors and runs
# every test, with a throwaway PostgreSQL server for the database tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
bash "$root/scripts/check-includes.sh"
BUILD_DIR="$build" BUILD_TYPE=Debug bash "$root/scripts/build.sh" -DQUERBIT_WERROR=ON -DQUERBIT_BUILD_TESTS=ON
# The dBase engine and the dataset base reach raw bytes of files that other
# programs wrote: their tests also run under the address and undefined-
# behaviour sanitizers.
asan="${ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUERBIT_SANITIZE=ON -DQUERBIT_WERROR=ON \
  -DQUERBIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" --parallel "$(nproc)" --target querbit_dbf_tests querbit_dataset_tests querbit_codepage_tests
echo "== sanitizer run: dBase engine, dataset base, code pages"
asan_log="$asan/ctest.log"
if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$asan" --parallel "$(nproc)" --timeout 600 -L 'dbf|platform' --output-on-failure \
    >"$asan_log" 2>&1; then
  cat "$asan_log"
  echo "sanitizer run failed"
  exit 1
fi
grep -E '^[0-9]+% tests passed' "$asan_log" | sed 's/^/sanitizer run: /'

# The threaded layers (access, query tabs, export, application) run their
# tests under ThreadSanitizer (build-tsan/), with the database servers.
bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" bash "$root/scripts/tsan-run.sh"

# Every fuzz target (fuzz/) runs briefly on its seeds, all at once, in a clang
# build with the sanitizers; a crash, leak or hang fails the run.
echo "== fuzz smoke run"
bash "$root/scripts/fuzz.sh" "${FUZZ_SMOKE_SECONDS:-10}"

log="$build/ctest.log"
status=0
# Beside the PostgreSQL server a throwaway MariaDB server (scripts/with-mariadb.sh)
# takes the MySQL provider's cases; the Galera cluster tests skip in this run.
bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600 2>&1 | tee "$log" || status=$?
# Then the cluster scenario over three MariaDB nodes with Galera.
echo "== Galera cluster scenario"
galera_log="$build/ctest-galera.log"
bash "$root/scripts/with-galera.sh" \
  ctest --test-dir "$build" -R '^GaleraCluster' --output-on-failure --timeout 120 2>&1 | tee "$galera_log" ||
  status=$?
grep -E '^[0-9]+% tests passed' "$galera_log" | tail -n 1 | sed 's/^/Galera scenario: /' || true
bash "$root/scripts/test-summary.sh" "$log" || true
# Each test program also runs whole once with its tests shuffled, so a test
# that passes only in a process of its own fails here (SHUFFLE_SEED repeats
# the order the run prints).
echo "== shuffled whole-program run"
bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" \
  bash "$root/scripts/run-shuffled.sh" "$build" || status=$?
exit "$status"
