#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each of
# them for a bounded time, all at once, on a scratch copy of its seed
# corpus so the repository is left as it was. Any finding fails the run;
# the inputs that caused it are kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TESSALUNE_FUZZ_SECONDS:-30}
build="build-fuzz"

# True when clang++ can build and link a fuzz target here.
fuzzer_toolchain_works() {
  local probe
  probe=$(mktemp -d)
  printf '%s\n' \
    '#include <cstddef>' \
    '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
    >"$probe/probe.cpp"
  local ok=0
  command -v clang++ >/dev/null 2>&1 &&
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
      >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

if ! fuzzer_toolchain_works; then
  echo "== installing clang and the libFuzzer runtime"
  scripts/install-deps --with-fuzz
  if ! fuzzer_toolchain_works; then
    echo "fuzz.sh: clang still cannot build a libFuzzer target" >&2
    exit 1
  fi
fi

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSALUNE_FUZZ=ON -DTESSALUNE_WERROR=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j 8 --target fuzz_all
# The targets as fuzz/CMakeLists.txt found them.
mapfile -t targets <"$build/fuzz/targets.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$build/findings"
rm -rf "$findings"

declare -A job
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target/corpus"
  cp fuzz/corpus/"$target"/* "$scratch/$target/corpus/"
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/$target/" "$scratch/$target/corpus" \
    >"$scratch/$target/log" 2>&1 &
  job[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${job[$target]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target/log")
    echo "== $target: no finding in ${runs:-?} runs"
    continue
  fi
  failed=1
  echo "== $target: FINDING" >&2
  # From the first report on: our own invariant message or the sanitizer's.
  awk '/invariant broken|^read [0-9]+:|ERROR:|runtime error:/ { shown = 1 }
       shown && !/^#[0-9]+\t/' "$scratch/$target/log" | head -n 60 >&2
  mkdir -p "$findings/$target"
  for artifact in "$scratch/$target"/crash-* "$scratch/$target"/leak-* \
    "$scratch/$target"/timeout-* "$scratch/$target"/oom-*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$findings/$target/"
    echo "   reproduce: $build/fuzz/$target $findings/$target/$(basename "$artifact")" >&2
  done
done
exit $failed
