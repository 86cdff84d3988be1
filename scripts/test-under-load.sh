#!/usr/bin/env bash
# Runs the tests that drive a real desktop or a real mail server (the labels
# e2e, wayland and servers) again and again while other
# work keeps the cores busy, as on a shared or slow CI machine: each must pass
# every time. Such tests wait on what they watch, never on a fixed time, and
# a failure here is a wait that trusted the clock or a program that lost a
# command.
#
#   scripts/test-under-load.sh [BUILD_DIR [REPEATS [BURNERS]]]
#
# BUILD_DIR: a built tree (build); REPEATS: runs of each test, stopping at
# its first failure (10); BURNERS: processes that spin on a core each the
# whole time (as many as there are cores). Extra ctest arguments may follow
# in CTEST_ARGS, for example CTEST_ARGS="-R Idle".
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
repeats=${2:-10}
burners=${3:-$(nproc)}

pids=()
stop_burners() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_burners EXIT

for ((i = 0; i < burners; i++)); do
  yes >/dev/null &
  pids+=($!)
done

status=0
# shellcheck disable=SC2086 # CTEST_ARGS is split into arguments on purpose
ctest --test-dir "$build" -L 'e2e|wayland' --repeat until-fail:"$repeats" -j4 \
  --output-on-failure ${CTEST_ARGS:-} || status=1
# shellcheck disable=SC2086
ctest --test-dir "$build" -L servers -LE 'e2e|wayland' --repeat until-fail:"$repeats" -j4 \
  --output-on-failure ${CTEST_ARGS:-} || status=1
exit $status
