#!/usr/bin/env bash
# Runs every GoogleTest program of a build whole, once, with its tests in a
# shuffled order (--gtest_shuffle), beside ctest's one-test-per-process run:
# a test that passes only in a fresh process, or only after another one, fails
# here.
#
# Usage: scripts/run-shuffled.sh BUILD_DIR
#   SHUFFLE_SEED  the order's seed, 1..99999 (default: a new one, printed);
#                 a failure prints the command that repeats its order
#   SHUFFLE_JOBS  programs run at once (default: the processors it may use)
#   SHUFFLE_TIMEOUT  seconds one program may take (default 1200)
# Each program runs in the working folder and with the environment ctest
# gives its tests; the database variables of scripts/with-postgres.sh are
# passed through. Logs: BUILD_DIR/shuffled/<program>.log.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
exec python3 - "$build" <<'PY'
import concurrent.futures
import json
import os
import random
import shlex
import subprocess
import sys
import time

build = sys.argv[1]
seed = int(os.environ.get("SHUFFLE_SEED") or random.randint(1, 99999))
if not 1 <= seed <= 99999:
    sys.exit("SHUFFLE_SEED must be 1..99999")
jobs = int(os.environ.get("SHUFFLE_JOBS") or len(os.sched_getaffinity(0)))
timeout = int(os.environ.get("SHUFFLE_TIMEOUT") or 1200)

listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True)
programs = {}
for test in json.loads(listing.stdout).get("tests", []):
    command = test.get("command") or []
    # GoogleTest programs only: their tests are run with --gtest_filter.
    if not any(a.startswith("--gtest_filter=") for a in command[1:]) or command[0] in programs:
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    extra = props.get("ENVIRONMENT", [])
    if isinstance(extra, str):
        extra = [extra]
    programs[command[0]] = (props.get("WORKING_DIRECTORY", build), extra)

logs = os.path.join(build, "shuffled")
os.makedirs(logs, exist_ok=True)
print(f"shuffled run: {len(programs)} programs, seed {seed}, {jobs} at once", flush=True)


def run(program):
    cwd, extra = programs[program]
    env = dict(os.environ)
    env.update(item.partition("=")[::2] for item in extra)
    args = [program, "--gtest_shuffle", f"--gtest_random_seed={seed}"]
    log = os.path.join(logs, os.path.basename(program) + ".log")
    start = time.monotonic()
    with open(log, "w") as out:
        try:
            code = subprocess.run(args, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
    return program, ["env"] + extra + args, cwd, log, code, time.monotonic() - start


failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for program, args, cwd, log, code, seconds in pool.map(run, sorted(programs)):
        name = os.path.basename(program)
        if code == 0:
            print(f"  passed  {name} ({seconds:.0f} s)", flush=True)
            continue
        failed.append(name)
        print(f"  FAILED  {name} ({'timed out' if code == 'timeout' else f'exit {code}'}, "
              f"{seconds:.0f} s), log {log}", flush=True)
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
        for line in [l for l in lines if l.startswith("[  FAILED  ]")][:20] or lines[-20:]:
            print("    " + line)
        print(f"    repeat: (cd {shlex.quote(cwd)} && {' '.join(shlex.quote(a) for a in args)})")
if failed:
    print(f"shuffled run failed (seed {seed}): {', '.join(failed)}")
    sys.exit(1)
print(f"shuffled run: every program passed whole (seed {seed})")
PY
