#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite on it, the end-to-end tests
# included: they start the sanitized tessalune binary. Any failing test or
# any sanitizer report, also one from a child process whose exit status a
# test did not look at, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-asan"
sanitize_flags=("-fsanitize=address,undefined" -fno-sanitize-recover=all -fno-omit-frame-pointer)

# True when the compiler builds and runs a sanitized program here.
sanitizers_work() {
  local probe
  probe=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$probe/probe.cpp"
  local ok=0
  command -v "$1" >/dev/null 2>&1 &&
    "$1" "${sanitize_flags[@]}" "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 &&
    "$probe/probe" || ok=1
  rm -rf "$probe"
  return $ok
}

cxx=
for candidate in g++ clang++; do
  if sanitizers_work "$candidate"; then
    cxx=$candidate
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "sanitize.sh: neither g++ nor clang++ can build with -fsanitize=address,undefined" >&2
  exit 1
fi
echo "== sanitized build with $cxx"

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${sanitize_flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${sanitize_flags[*]}" \
  -DCMAKE_SHARED_LINKER_FLAGS="${sanitize_flags[*]}" \
  -DTESSALUNE_WERROR=ON -DBUILD_TESTING=ON
cmake --build "$build" -j 8

# Reports also go to files, so one from a process whose exit status
# nobody checked still fails the run.
reports="$PWD/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
ctest --test-dir "$build" --output-on-failure -j 8 || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "== sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "-- $report" >&2
    cat "$report" >&2
  done
  status=1
fi
exit $status
