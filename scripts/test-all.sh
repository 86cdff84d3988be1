#!/usr/bin/env bash
# Installs what the build needs, builds Postlark and runs every test:
#   1. the normal build (warnings as errors) and its test suite,
#   2. the Qt-free tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the tests of threads under ThreadSanitizer,
#   4. the libFuzzer targets, each for a short while.
# Before building, every C++ file must be formatted as .clang-format says.
# After the normal build, its Debian package is built, installed with apt,
# checked from the installed files alone and removed again
# (POSTLARK_SKIP_PACKAGE=1 leaves that step out). The summary ends with the
# time each stage took: wall clock and the CPU time (user + system) of its
# processes.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

jobs=${POSTLARK_JOBS:-2}
# Most tests wait on servers, sockets and windows: ctest runs twice as many
# at once as there are build jobs (a desktop test counts as two).
test_jobs=${POSTLARK_TEST_JOBS:-$((jobs * 2))}
fuzz_seconds=${POSTLARK_FUZZ_SECONDS:-20}
summary=()
total_passed=0
total_failed=0
timings=()

# CPU seconds (user + system) of every process this script has waited for,
# from the kernel's count for this shell (fields 16 and 17 of its stat).
waited_cpu_ticks() {
  local fields
  read -r -a fields <<<"$(sed -E 's/.*\) //' /proc/$$/stat)"
  # After the command name, field 3 is the first: cutime is field 16, cstime 17.
  echo $((fields[13] + fields[14]))
}
ticks_per_second=$(getconf CLK_TCK)

# Runs one stage of the run ("$@") and records its wall and CPU time for the
# summary; returns the stage's status.
timed() {
  local name=$1; shift
  local start=$EPOCHREALTIME ticks status=0
  ticks=$(waited_cpu_ticks)
  "$@" || status=$?
  local wall cpu
  wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  cpu=$(( ($(waited_cpu_ticks) - ticks) / ticks_per_second ))
  timings+=("$(printf '%-26s %6s s wall %7s s CPU' "$name" "$wall" "$cpu")")
  return $status
}

run_start=$EPOCHREALTIME
if [ "${POSTLARK_SKIP_INSTALL:-0}" != 1 ]; then
  timed "apt (install-deps.sh)" scripts/install-deps.sh
fi

# Runs ctest in a build directory and records its pass/fail counts.
run_ctest() {
  local name=$1 dir=$2; shift 2
  local log=$dir/ctest.log status=0
  ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" "$@" 2>&1 | tee "$log" || status=$?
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

# Every tree is a unity build (POSTLARK_UNITY): each library and test
# program compiles its sources in a few batches, which reads the headers
# they share (Qt's above all) once per batch instead of once per file.
configure() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DPOSTLARK_WERROR=ON -DPOSTLARK_UNITY=ON "$@" >/dev/null
}

overall=0
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)

# What the installed package must hold and do, read from the installed files
# only: /usr/bin, not whatever PATH finds first, and the manual pages man
# finds under /usr/share/man, not a copy installed by hand under /usr/local.
check_installed_package() {
  local version ok=0 file program out
  version=$(dpkg-query -W -f='${Version}' postlark) || return 1
  for file in /usr/bin/postlark /usr/bin/postlark-check \
      /usr/share/applications/postlark.desktop \
      /usr/share/icons/hicolor/scalable/apps/postlark.svg \
      /usr/share/postlark/help/postlark.html /usr/share/postlark/help/postlark.zh_CN.html \
      /usr/share/man/man1/postlark.1.gz /usr/share/man/man1/postlark-check.1.gz; do
    if [ ! -f "$file" ] || [ "$(dpkg-query -S "$file" 2>/dev/null | cut -d: -f1)" != postlark ]; then
      echo "debian package: $file is not installed by the package" >&2
      ok=1
    fi
  done
  for program in postlark postlark-check; do
    out=$("/usr/bin/$program" --version) || ok=1
    if [ "$out" != "$program $version" ]; then
      echo "debian package: /usr/bin/$program --version printed \"$out\", not \"$program $version\"" >&2
      ok=1
    fi
    if ldd "/usr/bin/$program" | grep 'not found'; then
      echo "debian package: /usr/bin/$program misses libraries its Depends should bring" >&2
      ok=1
    fi
    out=$(man -a -w "$program" 2>&1) || true
    if ! grep -qx "/usr/share/man/man1/$program.1.gz" <<<"$out"; then
      echo "debian package: man -w $program does not find the installed page: $out" >&2
      ok=1
    elif ! MANPAGER=cat MANWIDTH=80 man -l "/usr/share/man/man1/$program.1.gz" | grep -q '^EXIT STATUS'; then
      echo "debian package: man cannot show /usr/share/man/man1/$program.1.gz" >&2
      ok=1
    fi
  done
  return $ok
}

# Builds build/postlark_*.deb (the normal build is complete by now), installs
# it with apt, checks it, and removes it again unless a postlark package was
# installed before (then the new one stays in its place). Returns non-zero
# when a step fails; once installed, the package is removed whether its
# checks pass or not.
check_debian_package() {
  rm -f build/postlark_*.deb
  cmake --build build --target package || return 1
  local debs=(build/postlark_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "debian package: expected one build/postlark_*.deb, found ${debs[*]}" >&2
    return 1
  fi
  local deb=$top/${debs[0]} depends library
  dpkg-deb --info "$deb" && dpkg-deb --contents "$deb" || return 1
  # dpkg-shlibdeps must have filled Depends from the libraries linked.
  depends=$(dpkg-deb --field "$deb" Depends)
  for library in libc6 libqt6widgets6 libqt6svg6 libsqlite3 libssl3 libcurl libcanberra0 libsecret-1-0; do
    if ! grep -q "$library" <<<"$depends"; then
      echo "debian package: Depends names no $library: $depends" >&2
      return 1
    fi
  done
  local had_package=0
  if dpkg-query -W -f='${Status}' postlark 2>/dev/null | grep -q ' installed$'; then
    had_package=1
  fi
  "${apt_get[@]}" install -y --no-install-recommends "$deb" || return 1
  local status=0
  check_installed_package || status=1
  if [ "$had_package" = 0 ]; then
    "${apt_get[@]}" remove -y postlark || status=1
  else
    echo "debian package: a postlark package was installed before; the new one stays in its place"
  fi
  return $status
}

check_format() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$jobs" -n 40 clang-format --dry-run --Werror
}
if timed "clang-format" check_format; then
  summary+=("clang-format: every file formatted")
  total_passed=$((total_passed + 1))
else
  summary+=("clang-format: files above need clang-format -i")
  total_failed=$((total_failed + 1))
  overall=1
fi

build_tree() {
  local dir=$1 target=$2; shift 2
  configure "$dir" "$@" && cmake --build "$dir" -j"$jobs" --target "$target"
}

# A build that runs while the tests of the tree before it run: those wait
# on servers and windows far more than they compute. Its output goes to
# LOG and is shown when it fails; the run ends there, as after any failed
# build.
build_beside() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  beside_pid=$!
  beside_start=$EPOCHREALTIME
}
finish_beside() {
  local name=$1 log=$2 status=0 wall
  wait "$beside_pid" || status=$?
  wall=$(awk -v a="$beside_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  timings+=("$(printf '%-26s %6s s wall (beside the tests before it)' "$name" "$wall")")
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$name: FAILED (see $log)" >&2
    exit "$status"
  fi
}

build_fuzzers() {
  CC=clang CXX=clang++ build_tree build-fuzz postlark_fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPOSTLARK_FUZZ=ON -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF -DPOSTLARK_TESTS=OFF
}

# Optimised as the package is, with line tables only for debug information
# (-g1: backtraces keep their file and line numbers, and the optimised tree
# compiles about a fifth faster than with full debug information).
timed "main: build" build_tree build all -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# The sanitizer trees build the tests they run and what those link, nothing
# more: every Qt-free test under ASan/UBSan, the tests of threads under TSan.
build_beside build-asan.log build_tree build-asan postlark_tests_qtfree \
  -DCMAKE_BUILD_TYPE=Debug -DPOSTLARK_SANITIZE=ON -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF
timed "main: tests" run_ctest "main" build || overall=1

if [ "${POSTLARK_SKIP_PACKAGE:-0}" = 1 ]; then
  summary+=("debian package: left out (POSTLARK_SKIP_PACKAGE=1)")
elif timed "debian package" check_debian_package; then
  summary+=("debian package: built, installed with apt, programs and manual pages found in /usr")
  total_passed=$((total_passed + 1))
else
  summary+=("debian package: FAILED (see above)")
  total_failed=$((total_failed + 1))
  overall=1
fi

finish_beside "asan+ubsan: build" build-asan.log
build_beside build-tsan.log build_tree build-tsan postlark_tests_threads \
  -DCMAKE_BUILD_TYPE=Debug -DPOSTLARK_TSAN=ON -DPOSTLARK_GUI=OFF -DPOSTLARK_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
timed "asan+ubsan: tests" run_ctest "asan+ubsan" build-asan -L qtfree || overall=1
unset ASAN_OPTIONS UBSAN_OPTIONS

finish_beside "tsan: build" build-tsan.log
build_beside build-fuzz.log build_fuzzers
export TSAN_OPTIONS=halt_on_error=1
timed "tsan: tests" run_ctest "tsan" build-tsan -L threads || overall=1
unset TSAN_OPTIONS
finish_beside "fuzz: build" build-fuzz.log

# One fuzzer for its time; its status goes to build-fuzz/NAME.status.
run_fuzzer() {
  local target=$1 name corpus seeds args status=0
  name=$(basename "$target")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name#fuzz_}
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "${args[@]}" \
    >"build-fuzz/$name.log" 2>&1 || status=$?
  echo "$status" >"build-fuzz/$name.status"
}

# Each fuzzer runs on one core for its full time; as many run at once as
# there are jobs.
run_fuzzers() {
  local targets=() target name
  for target in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
  done
  rm -f build-fuzz/*.status
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    run_fuzzer "$target" &
  done
  wait
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    if [ "$(cat "build-fuzz/$name.status" 2>/dev/null)" = 0 ]; then
      summary+=("$name: ran ${fuzz_seconds}s, no crash")
      total_passed=$((total_passed + 1))
    else
      tail -n 40 "build-fuzz/$name.log"
      summary+=("$name: CRASHED (see build-fuzz/$name.log)")
      total_failed=$((total_failed + 1))
      overall=1
    fi
  done
}
timed "fuzz: run" run_fuzzers

total_wall=$(awk -v a="$run_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
timings+=("$(printf '%-26s %6s s wall %7s s CPU' "all" "$total_wall" \
  "$(($(waited_cpu_ticks) / ticks_per_second))")")

echo
printf '%s\n' "${summary[@]}"
echo "all: $total_passed passed, $total_failed failed"
echo
echo "time taken:"
printf '  %s\n' "${timings[@]}"
exit $overall
