#!/usr/bin/env bash
# Builds every configuration and runs every suite; exits non-zero on any failure,
# on an unknown stage and on a stage that runs no test.
#
# Stages (each in its own build folder, logs in build-logs/<stage>.log); every
# build treats warnings as errors (KVT_WERROR=ON):
#   native   build/        g++, ctest
#   release  build-release/  g++ in Release (-O3), ctest
#   asan     build-asan/   g++ with AddressSanitizer + UndefinedBehaviorSanitizer, ctest
#   tsan     build-tsan/   g++ with ThreadSanitizer, ctest
#   win32    build-win32/  mingw-w64 i686 DLL, ctest under wine
#   exports  the DLL's export table against cmake/exports.cmake, system imports only, and
#            no function keeping vectors on a stack it has not aligned
#   cross    each build's client against the other build's KVT.exe (tests/cross/run.sh)
#   demo     ./demo.sh on the native build, then twice with one copy damaged
#            (on the device, among the downloads): those runs must fail
#   fuzz     build-fuzz/   clang + libFuzzer, every fuzz target for FUZZ_SECONDS (the
#                          tests are compiled there too, to keep them clang-clean)
#
# The builds run side by side; the test runs then follow one after another,
# so that no suite runs under the load of another.
#
# Environment:
#   JOBS=N          jobs of each build and each ctest run (default: nproc)
#   FUZZ_SECONDS=S  run time of each fuzz target (default 60)
#   STAGES="..."    the stages to run (default: all of the above)
#   SERIAL=1        build one configuration after another as well
set -uo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
all_stages="native release asan tsan win32 exports cross demo fuzz"
stages=${STAGES:-$all_stages}
# A stage that is not known would run nothing and pass: refused, as is a
# list of none.
given=0
for s in $stages; do
  if [[ " $all_stages " != *" $s "* ]]; then
    echo "test.sh: unknown stage '$s'; the stages are: $all_stages" >&2
    exit 2
  fi
  given=$((given + 1))
done
if [ "$given" -eq 0 ]; then
  echo "test.sh: no stage given; the stages are: $all_stages" >&2
  exit 2
fi
logs=$root/build-logs
mkdir -p "$logs"
rm -f "$logs"/*.status "$logs"/*.built "$logs"/*.time

wanted() { [[ " $stages " == *" $1 "* ]]; }

# ---- builds ------------------------------------------------------------------

# build STAGE DIR CMAKE_ARGS...: configure and build into the stage's log;
# leaves STAGE.built on success and the seconds taken in STAGE.time. A
# CMAKE_BUILD_TYPE among the arguments wins over the default.
build() {
  local stage=$1 dir=$2 t0=$SECONDS
  shift 2
  {
    echo "== configure and build $dir"
    cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_WERROR=ON "$@" &&
      cmake --build "$root/$dir" -j"$build_jobs"
  } >"$logs/$stage.log" 2>&1 && touch "$logs/$stage.built"
  echo $((SECONDS - t0)) >"$logs/$stage.time"
}

build_native() { build native build; }
# Release is -O3, where the compiler warns of things it cannot see at -O2.
build_release() { build release build-release -DCMAKE_BUILD_TYPE=Release; }
build_asan() { build asan build-asan -DKVT_SANITIZE=address,undefined -DKVT_BUILD_BENCH=OFF; }
build_tsan() { build tsan build-tsan -DKVT_SANITIZE=thread -DKVT_BUILD_BENCH=OFF; }
build_win32() {
  build win32 build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" -DKVT_BUILD_BENCH=OFF
}
# The tests are built here too (not run): they must compile with clang.
build_fuzz() {
  build fuzz build-fuzz -DKVT_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKVT_BUILD_TESTS=ON -DKVT_BUILD_BENCH=OFF
}

# ---- test runs -----------------------------------------------------------------

# record STAGE RESULT NOTE (the time is the build's plus the run's)
record() {
  local build_time=0
  [ -f "$logs/$1.time" ] && build_time=$(cat "$logs/$1.time")
  printf '%s %s %s\n' "$2" $((build_time + SECONDS - run_start)) "$3" >"$logs/$1.status"
}

# ctest_note LOG: the "N% tests passed, ..." line of the last ctest run in LOG.
ctest_note() { grep -E 'tests passed' "$1" | tail -n 1 | sed 's/^ *//'; }

# run_ctest STAGE DIR ARGS...: ctest into the stage's log, and its record.
run_ctest() {
  local stage=$1 dir=$2
  shift 2
  local rc=0
  ctest --test-dir "$root/$dir" --output-on-failure -j"$jobs" "$@" >>"$logs/$stage.log" 2>&1 || rc=1
  local note
  note=$(ctest_note "$logs/$stage.log")
  record "$stage" "$([ $rc -eq 0 ] && echo PASS || echo FAIL)" "${note:-no tests}"
}

test_native() { run_ctest native build --no-tests=error; }
test_release() { run_ctest release build-release --no-tests=error; }

test_asan() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest asan build-asan --no-tests=error
}

test_tsan() {
  # ThreadSanitizer cannot map its shadow under high address randomisation;
  # setarch -R runs the tests without it.
  local norandom=()
  if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
  fi
  # The whole suite: the library's threads (the block helpers, the tree's
  # workers, a served run beside its client) run in many of its tests.
  local rc=0
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "${norandom[@]}" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" --no-tests=error \
    >>"$logs/tsan.log" 2>&1 || rc=1
  local note
  note=$(ctest_note "$logs/tsan.log")
  record tsan "$([ $rc -eq 0 ] && echo PASS || echo FAIL)" "${note:-no tests}"
}

test_win32() {
  # One wine prefix for the build, made before the tests start side by side.
  export WINEDEBUG=-all WINEPREFIX=$root/build-win32/wineprefix WINEDLLOVERRIDES=mscoree,mshtml=
  { wineboot --init && wineserver -w; } >>"$logs/win32.log" 2>&1 || true
  run_ctest win32 build-win32 --no-tests=error
  wineserver -k >/dev/null 2>&1 || true
}

test_exports() {
  local log=$logs/exports.log rc=0
  if [ ! -f "$logs/win32.built" ]; then
    echo "no DLL: the Windows build failed" >"$log"
    record exports FAIL "the Windows build failed"
    return
  fi
  python3 "$root/.ci/check-dll.py" "$root/build-win32/bin/KVT_xfer.dll" "$root/cmake/exports.cmake" \
    >"$log" 2>&1 || rc=1
  [ -f "$root/build-win32/bin/KVT_xfer.def" ] || { echo "KVT_xfer.def missing" >>"$log"; rc=1; }
  [ -f "$root/build-win32/bin/libKVT_xfer.dll.a" ] || { echo "import library missing" >>"$log"; rc=1; }
  record exports "$([ $rc -eq 0 ] && echo PASS || echo FAIL)" "$(head -n 1 "$log" | sed "s|$root/||")"
}

test_cross() {
  local log=$logs/cross.log rc=0
  if [ ! -f "$logs/native.built" ] || [ ! -f "$logs/win32.built" ]; then
    record cross FAIL "needs the native and the Windows build"
    return
  fi
  export WINEDEBUG=-all WINEPREFIX=$root/build-win32/wineprefix WINEDLLOVERRIDES=mscoree,mshtml=
  timeout 900 "$root/tests/cross/run.sh" >"$log" 2>&1 || rc=1
  wineserver -k >/dev/null 2>&1 || true
  # A run that ends without its count, or counts no check, checked nothing.
  local count
  count=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -z "$count" ]; then
    rc=1 count="no count of checks"
  elif [[ $count == "0 passed"* ]]; then
    rc=1
  fi
  record cross "$([ $rc -eq 0 ] && echo PASS || echo FAIL)" "$count"
}

# The demo as a user runs it must pass; with one copy damaged by its hook it
# must end non-zero, name the damaged file and print no summary.
test_demo() {
  local log=$logs/demo.log out=$logs/demo.out fails=()
  if [ ! -f "$logs/native.built" ]; then
    record demo FAIL "needs the native build"
    return
  fi
  : >"$log"
  # At step DAMAGE_AT, one byte more on the first file of DAMAGE_LIST in the
  # copy DAMAGE_COPY.
  local hook='[ "$1" = "$DAMAGE_AT" ] || exit 0
f=$(cd "$2/$DAMAGE_LIST" && find . -type f -printf "%P\n" | LC_ALL=C sort | head -n 1)
printf x >>"$2/$DAMAGE_COPY/$f"
echo "hook: damaged $f"'
  # demo_run NAME MESSAGE [STEP LIST COPY]: without a step the run must pass
  # and print MESSAGE; with one it must fail, print MESSAGE and then the name.
  demo_run() {
    local rc=0 name
    echo "== demo: $1" >>"$log"
    if [ $# -eq 2 ]; then
      "$root/demo.sh" >"$out" 2>&1 || rc=$?
      cat "$out" >>"$log"
      # A run that moved no file would pass without showing anything.
      [ $rc -eq 0 ] && grep -qF "$2" "$out" && grep -qE '^Summary: [1-9][0-9]* files' "$out" &&
        grep -qE '^ +[1-9][0-9]* of them downloaded' "$out" || fails+=("$1")
    else
      DEMO_HOOK=$hook DAMAGE_AT=$3 DAMAGE_LIST=$4 DAMAGE_COPY=$5 "$root/demo.sh" >"$out" 2>&1 || rc=$?
      cat "$out" >>"$log"
      name=$(sed -n 's/^hook: damaged //p' "$out")
      [ $rc -ne 0 ] && [ -n "$name" ] && ! grep -q '^Summary' "$out" &&
        sed -n "/^$2/,\$p" "$out" | grep -qF "$name" || fails+=("$1")
    fi
  }
  demo_run plain "Summary: "
  demo_run "damaged on the device" "demo: the device's copy differs" uploaded pc device
  demo_run "damaged download" "demo: 1 of the" downloaded back back
  rm -f "$out"
  if [ ${#fails[@]} -eq 0 ]; then
    record demo PASS "3 runs: plain passes, each damaged copy fails"
  else
    record demo FAIL "wrong outcome: ${fails[*]}"
  fi
}

test_fuzz() {
  local log=$logs/fuzz.log rc=0 targets=() ran=0 failed=()
  # The configured targets only: a stale program in bin/ is not run.
  while read -r name; do
    [ -n "$name" ] || continue
    if [ -x "$root/build-fuzz/bin/$name" ]; then
      targets+=("$name")
    else
      echo "fuzz target $name was not built" >>"$log"
      rc=1
    fi
  done <"$root/build-fuzz/fuzz-targets.txt"
  # Each target runs from a copy of its corpus, so new inputs never land in
  # the source tree; targets run side by side, half the jobs at a time.
  local width=$(((jobs + 1) / 2)) pids=() names=()
  for name in "${targets[@]}"; do
    local work=$root/build-fuzz/fuzz-work/$name
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
    [ -d "$root/tests/fuzz/corpus/$name" ] && cp -R "$root/tests/fuzz/corpus/$name/." "$work/corpus/"
    # tests/fuzz/<target>.args: the target's own libFuzzer flags (e.g. -max_len=N).
    local extra=()
    [ -f "$root/tests/fuzz/$name.args" ] && read -r -a extra <"$root/tests/fuzz/$name.args"
    echo "== $name for $fuzz_seconds s ${extra[*]}" >>"$log"
    # stdout closed: the library's trace lines would only slow the run.
    ASAN_OPTIONS=detect_leaks=1 "$root/build-fuzz/bin/$name" -max_total_time="$fuzz_seconds" -timeout=30 \
      -rss_limit_mb=4096 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "${extra[@]}" "$work/corpus" >"$work/run.log" 2>&1 &
    pids+=($!)
    names+=("$name")
    if [ ${#pids[@]} -ge $width ]; then
      wait "${pids[0]}" || failed+=("${names[0]}")
      ran=$((ran + 1))
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${names[$i]}")
    ran=$((ran + 1))
  done
  for name in "${failed[@]}"; do
    {
      echo "== $name failed; its input is in build-fuzz/fuzz-work/$name/artifacts/"
      tail -n 60 "$root/build-fuzz/fuzz-work/$name/run.log"
    } >>"$log"
  done
  [ ${#failed[@]} -eq 0 ] || rc=1
  local note="$ran targets, $fuzz_seconds s each"
  if [ ${#targets[@]} -eq 0 ]; then
    rc=1 note="no fuzz target ran"
  fi
  [ ${#failed[@]} -gt 0 ] && note="$note; failed: ${failed[*]}"
  record fuzz "$([ $rc -eq 0 ] && echo PASS || echo FAIL)" "$note"
}

# ---- the run --------------------------------------------------------------------

start=$SECONDS
echo "== stages: $stages (jobs $jobs, logs in build-logs/)"
builds=()
for s in native release asan tsan win32 fuzz; do
  need=0
  wanted "$s" && need=1
  [ "$s" = win32 ] && wanted exports && need=1
  { [ "$s" = native ] || [ "$s" = win32 ]; } && wanted cross && need=1
  [ "$s" = native ] && wanted demo && need=1
  [ $need = 1 ] && builds+=("$s")
done
# Side by side, the builds share the memory: the cipher kernels take about
# 600 MB a compiler under the sanitizers, so each build gets the jobs that
# its share of the available memory holds (at least 2, at most JOBS).
build_jobs=$jobs
if [ "${SERIAL:-0}" != 1 ] && [ ${#builds[@]} -gt 1 ]; then
  mem_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || echo 0)
  fit=$((mem_mb / 800 / ${#builds[@]}))
  [ "$fit" -lt 2 ] && fit=2
  [ "$fit" -lt "$build_jobs" ] && build_jobs=$fit
fi
echo "== building: ${builds[*]} (jobs $build_jobs each)"
pids=()
for s in "${builds[@]}"; do
  if [ "${SERIAL:-0}" = 1 ]; then
    "build_$s"
  else
    "build_$s" &
    pids+=($!)
  fi
done
for p in "${pids[@]}"; do wait "$p"; done
echo "== builds done after $((SECONDS - start)) s"

for s in $all_stages; do
  wanted "$s" || continue
  run_start=$SECONDS
  if [ "$s" = exports ] || [ "$s" = cross ] || [ "$s" = demo ] || [ -f "$logs/$s.built" ]; then
    echo "== $s"
    "test_$s"
  else
    record "$s" FAIL "build failed"
  fi
done

passed=0 failed=0
echo
printf '%-8s %-6s %6s  %s\n' stage result time note
for s in $all_stages; do
  wanted "$s" || continue
  if [ -f "$logs/$s.status" ]; then
    read -r result secs note <"$logs/$s.status"
  else
    result=FAIL secs=0 note="did not run"
  fi
  printf '%-8s %-6s %5ss  %s\n' "$s" "$result" "$secs" "$note"
  if [ "$result" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
for s in $all_stages; do
  if wanted "$s" && ! grep -q '^PASS' "$logs/$s.status" 2>/dev/null; then
    echo
    echo "== $s: the end of build-logs/$s.log"
    grep -E '\*\*\*Failed|\*\*\*Timeout|\(Failed\)|\(Timeout\)|error:|FAULT|failed' "$logs/$s.log" | tail -n 30
    tail -n 15 "$logs/$s.log"
  fi
done
echo
echo "total $((SECONDS - start)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
