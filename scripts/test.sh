#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors and runs
# every test, with a throwaway PostgreSQL server for the database tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" BUILD_TYPE=Debug bash "$root/scripts/build.sh" -DQUERBIT_WERROR=ON -DQUERBIT_BUILD_TESTS=ON
log="$build/ctest.log"
status=0
bash "$root/scripts/with-postgres.sh" \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600 2>&1 | tee "$log" || status=$?
bash "$root/scripts/test-summary.sh" "$log" || true
exit "$status"
