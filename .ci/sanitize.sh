#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (the sanitize preset, in build-sanitize) and runs the whole test suite on
# it, the end-to-end tests included: they start the sanitized tessalune
# binary. Any failing test or
# any sanitizer report, also one from a child process whose exit status a
# test did not look at, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/lib.sh

build=build-sanitize
cxx=
for candidate in g++ clang++; do
  if toolchain_works "$candidate" main -fsanitize=address,undefined; then
    cxx=$candidate
    break
  fi
done
[ -n "$cxx" ] || fail "neither g++ nor clang++ can build with -fsanitize=address,undefined"
echo "== sanitized build with $cxx"

configure sanitize -DCMAKE_CXX_COMPILER="$cxx"
cmake --build --preset sanitize

# Reports also go to files, so one from a process whose exit status
# nobody checked still fails the run.
reports="$PWD/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
ctest --preset sanitize || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "== sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "-- $report" >&2
    cat "$report" >&2
  done
  status=1
fi
exit $status
