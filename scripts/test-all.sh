#!/usr/bin/env bash
# Installs what the build needs, builds Postlark and runs every test:
#   1. the normal build (warnings as errors) and its test suite,
#   2. the Qt-free libraries again under AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the Qt-free libraries under ThreadSanitizer,
#   4. the libFuzzer targets, each for a short while.
# Before building, every C++ file must be formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ "${POSTLARK_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi

jobs=${POSTLARK_JOBS:-2}
fuzz_seconds=${POSTLARK_FUZZ_SECONDS:-20}
summary=()
total_passed=0
total_failed=0

# Runs ctest in a build directory and records its pass/fail counts.
run_ctest() {
  local name=$1 dir=$2; shift 2
  local log=$dir/ctest.log status=0
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log" || status=$?
  local line passed failed
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "$name: ctest printed no result" >&2
    total_failed=$((total_failed + 1))
    return 1
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - failed ))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$name: $passed passed, $failed failed")
  return $status
}

configure() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DPOSTLARK_WERROR=ON "$@" >/dev/null
}

overall=0

if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  summary+=("clang-format: every file formatted")
  total_passed=$((total_passed + 1))
else
  summary+=("clang-format: files above need clang-format -i")
  total_failed=$((total_failed + 1))
  overall=1
fi

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_ctest "main" build || overall=1

configure build-asan -DCMAKE_BUILD_TYPE=Debug -DPOSTLARK_SANITIZE=ON -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest "asan+ubsan" build-asan -L qtfree || overall=1

configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DPOSTLARK_TSAN=ON -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 run_ctest "tsan" build-tsan -L threads || overall=1

CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTLARK_FUZZ=ON \
  -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF -DPOSTLARK_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name#fuzz_}
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "${args[@]}" >"build-fuzz/$name.log" 2>&1; then
    summary+=("$name: ran ${fuzz_seconds}s, no crash")
    total_passed=$((total_passed + 1))
  else
    tail -n 40 "build-fuzz/$name.log"
    summary+=("$name: CRASHED (see build-fuzz/$name.log)")
    total_failed=$((total_failed + 1))
    overall=1
  fi
done

echo
printf '%s\n' "${summary[@]}"
echo "all: $total_passed passed, $total_failed failed"
exit $overall
