#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, address and undefined-behaviour
# sanitizers, -O1) and runs every target (one per folder of fuzz/corpus) at
# once for the given seconds (default 60), each on a fresh working corpus of
# its own with the seeds of fuzz/corpus/<target> as a second, read-only
# corpus: new inputs never land in the repository. Prints one line per target
# (executions, executions per second, seconds, outcome) and exits
# non-zero when any target crashed, leaked, ran out of memory or timed out,
# with the reproducer's path and the report.
#
#   scripts/fuzz.sh [seconds]
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_RUNS       stop each target after this many executions instead
#                   (the seconds then only bound the run)
#   FUZZ_TARGETS    the targets to run, blank-separated (default: all)
#   FUZZ_AT_ONCE    run at most this many targets at the same time, starting
#                   the next as one ends (default: all at once); a long run on
#                   a shared machine keeps to a few cores this way
#   FUZZ_ARGS       more libFuzzer options for every target (-max_len=1024)
#   FUZZ_WORK_DIR   where the working corpora, logs and reproducers go
#                   (default: a new temporary folder, removed when all pass)
#   FUZZ_PARALLEL   build jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUERBIT_FUZZ=ON -DQUERBIT_WERROR=ON >/dev/null
build_log="$(mktemp "${TMPDIR:-/tmp}/querbit-fuzz-build-XXXXXX.log")"
if ! cmake --build "$build" --parallel "${FUZZ_PARALLEL:-$(nproc)}" >"$build_log" 2>&1; then
  grep -E -A5 'error|FAILED' "$build_log" | head -60
  echo "fuzz build failed (whole log: $build_log)"
  exit 1
fi
rm -f "$build_log"

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

keep_work=1
if [ -n "${FUZZ_WORK_DIR:-}" ]; then
  work="$FUZZ_WORK_DIR"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/querbit-fuzz-XXXXXX")"
  keep_work=0
fi

limits=(-max_total_time="$seconds")
if [ -n "${FUZZ_RUNS:-}" ]; then
  limits+=(-runs="$FUZZ_RUNS")
fi
if [ -n "${FUZZ_ARGS:-}" ]; then
  read -r -a extra <<<"$FUZZ_ARGS"
  limits+=("${extra[@]}")
fi

for name in "${targets[@]}"; do
  if [ ! -x "$build/bin/fuzz_$name" ] || [ ! -d "$root/fuzz/corpus/$name" ]; then
    echo "fuzz: no target or seed folder for '$name'" >&2
    exit 2
  fi
done

# Allocation stacks are kept one frame deep: Qt is built without frame
# pointers, so deeper fast unwinding through it records a new garbage stack
# for nearly every allocation, and the sanitizer's stack store then grows
# without end and slows the run to a crawl. A crash's own stack is complete;
# the rerun line below gives full allocation stacks. Each target's exit
# status goes to a file beside its log.
run_target() {
  local name="$1"
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  (
    cd "$work/$name"
    rc=0
    ASAN_OPTIONS="detect_leaks=1:malloc_context_size=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$build/bin/fuzz_$name" "${limits[@]}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" "$root/fuzz/corpus/$name" \
      >"$work/$name/log" 2>&1 || rc=$?
    echo "$rc" >"$work/$name/rc"
  ) &
}

at_once="${FUZZ_AT_ONCE:-${#targets[@]}}"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name"
  running=$((running + 1))
done
wait || true

status=0
for name in "${targets[@]}"; do
  binary="$build/bin/fuzz_$name"
  log="$work/$name/log"
  rc="$(cat "$work/$name/rc" 2>/dev/null || echo '?')"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  took="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)"
  reproducer="$(find "$work/$name/artifacts" -type f | head -n 1)"
  if [ "$rc" = "0" ] && [ -z "$reproducer" ]; then
    printf 'fuzz %-18s %12s executions %8s/s %6s s  ok\n' "$name" "${runs:-?}" "${speed:-?}" "${took:-?}"
    continue
  fi
  status=1
  outcome="$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer): [a-z-]+|runtime error: .*|deadly signal|timeout' "$log" || true)"
  printf 'fuzz %-18s %12s executions  FAILED (%s)\n' "$name" "${runs:-?}" "${outcome:-exit $rc}"
  echo "  reproducer: ${reproducer:-none written}"
  echo "  log: $log"
  echo "  rerun: ASAN_OPTIONS=malloc_context_size=30:fast_unwind_on_malloc=0 $binary ${reproducer:-}"
  # The report: from the first error line on, stack included.
  sed -n '/==[0-9]*==ERROR\|runtime error\|ERROR: libFuzzer\|deadly signal/,$p' "$log" | head -n 80 | sed 's/^/  | /'
done

if [ "$status" -eq 0 ] && [ "$keep_work" -eq 0 ]; then
  rm -rf "$work"
elif [ "$status" -ne 0 ]; then
  echo "fuzz: working corpora, logs and reproducers kept in $work"
fi
exit "$status"
