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
# The Qt-free cores (the dBase engine, the dataset base, code pages, the INI
# file, settings, saved passwords, the chart's data, the query workspace's
# pieces, the export writers), the chart widget and the database access layer
# reach raw bytes of files and servers that other programs wrote: their tests
# also run under the address and undefined-behaviour sanitizers (build-asan/,
# QUERBIT_SANITIZE; undefined behaviour ends the test that meets it), beside
# the database servers. A line per program says how its tests went.
asan="$(realpath -m "${ASAN_BUILD_DIR:-$root/build-asan}")"
sanitized=(querbit_dbf_tests querbit_dataset_tests querbit_codepage_tests querbit_ini_tests querbit_settings_tests
  querbit_secret_tests querbit_chart_core_tests querbit_chart_tests querbit_query_core_tests querbit_export_tests
  querbit_access_tests)
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUERBIT_SANITIZE=ON -DQUERBIT_WERROR=ON \
  -DQUERBIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" --parallel "$(nproc)" --target "${sanitized[@]}"
echo "== sanitizer run (AddressSanitizer, UndefinedBehaviorSanitizer): ${sanitized[*]}"
# ctest -I reads the numbers of the chosen programs' tests from this file
# (an absolute path: ctest reads it from inside the build folder).
bash "$root/scripts/test-summary.sh" --select "$asan" "$asan/sanitized-tests" "${sanitized[@]}"
asan_log="$asan/ctest.log"
asan_status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" \
  ctest --test-dir "$asan" -I "$asan/sanitized-tests" --parallel "$(nproc)" --timeout 600 --output-on-failure \
  >"$asan_log" 2>&1 || asan_status=$?
if [ "$asan_status" -ne 0 ]; then
  cat "$asan_log"
fi
bash "$root/scripts/test-summary.sh" --programs "$asan" "$asan_log" "sanitizer run"
if [ "$asan_status" -ne 0 ]; then
  echo "sanitizer run failed"
  exit 1
fi

# Every test built optimised as users run it (build-release/: CMake's Release
# type with -O2 as its only flags, so NDEBUG stays undefined, and
# QUERBIT_KEEP_ASSERTS, which undefines NDEBUG and Qt's QT_NO_DEBUG after the
# flags, so assert() and Q_ASSERT stay active), run once beside the same
# database servers as the Debug run: the optimiser acts on undefined behaviour
# that a Debug build hides, and a faster build meets other timings.
release="${RELEASE_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2 \
  -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DQUERBIT_KEEP_ASSERTS=ON -DQUERBIT_WERROR=ON -DQUERBIT_BUILD_TESTS=ON \
  -DQUERBIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$release" --parallel "$(nproc)"
echo "== Release run (-O2, assertions kept)"
release_log="$release/ctest.log"
if ! bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" \
    ctest --test-dir "$release" --output-on-failure --parallel "$(nproc)" --timeout 600 >"$release_log" 2>&1; then
  cat "$release_log"
  echo "Release run failed"
  exit 1
fi
grep -E '^[0-9]+% tests passed' "$release_log" | tail -n 1 | sed 's/^/Release run: /'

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
# And the failover scenario over a PostgreSQL primary and its streaming standby.
echo "== PostgreSQL primary and standby scenario"
standby_log="$build/ctest-pg-standby.log"
bash "$root/scripts/with-postgres.sh" --standby \
  ctest --test-dir "$build" -R '^PgStandby' --output-on-failure --timeout 120 2>&1 | tee "$standby_log" ||
  status=$?
grep -E '^[0-9]+% tests passed' "$standby_log" | tail -n 1 | sed 's/^/Standby scenario: /' || true
# And TLS against a PostgreSQL and a MariaDB server that take only TLS sessions.
echo "== TLS scenario"
tls_log="$build/ctest-tls.log"
bash "$root/scripts/with-postgres.sh" --tls bash "$root/scripts/with-mariadb.sh" --tls \
  ctest --test-dir "$build" -R '^Servers/TlsServer' --output-on-failure --timeout 120 2>&1 | tee "$tls_log" ||
  status=$?
grep -E '^[0-9]+% tests passed' "$tls_log" | tail -n 1 | sed 's/^/TLS scenario: /' || true
bash "$root/scripts/test-summary.sh" "$log" || true
# Each test program also runs whole once with its tests shuffled, so a test
# that passes only in a process of its own fails here (SHUFFLE_SEED repeats
# the order the run prints).
echo "== shuffled whole-program run"
bash "$root/scripts/with-postgres.sh" bash "$root/scripts/with-mariadb.sh" \
  bash "$root/scripts/run-shuffled.sh" "$build" || status=$?
exit "$status"
