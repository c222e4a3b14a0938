#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset, in build-fuzz)
# and runs each of them twice, all at once, on a scratch copy of its seed
# corpus so the repository is left as it was: first a fixed number of runs
# from a fixed seed, the same inputs every time, then for a bounded time,
# exploring.
# Any finding fails the run; the inputs that caused it are kept in
# build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TESSALUNE_FUZZ_SECONDS:-30}
fixed_runs=${TESSALUNE_FUZZ_RUNS:-50000}
build="build-fuzz"
. .ci/lib.sh

fuzzer_flags=(-fsanitize=fuzzer,address,undefined)
if ! toolchain_works clang++ fuzzer "${fuzzer_flags[@]}"; then
  echo "== installing clang and the libFuzzer runtime"
  scripts/install-deps --with-fuzz
  toolchain_works clang++ fuzzer "${fuzzer_flags[@]}" ||
    fail "clang still cannot build a libFuzzer target"
fi

configure fuzz
cmake --build --preset fuzz
# The targets as fuzz/CMakeLists.txt found them.
mapfile -t targets <"$build/fuzz/targets.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$build/findings"
rm -rf "$findings"

# fuzz TARGET ROUND CORPUS [libFuzzer options...]: runs one target in the
# background, logging to ROUND.log, and records its job.
declare -A job
fuzz() {
  local target=$1 round=$2 corpus=$3
  shift 3
  "$build/fuzz/$target" "$@" -print_final_stats=1 -artifact_prefix="$scratch/$target/" \
    "$scratch/$target/$corpus" >"$scratch/$target/$round.log" 2>&1 &
  job[$target]=$!
}

# Waits for every target of the round; 1 if any of them found something.
report() {
  local round=$1 failed=0 target runs artifact
  for target in "${targets[@]}"; do
    local log="$scratch/$target/$round.log"
    if wait "${job[$target]}"; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "== $target ($round): no finding in ${runs:-?} runs"
      continue
    fi
    failed=1
    echo "== $target ($round): FINDING" >&2
    # From the first report on: our own invariant message or the sanitizer's.
    awk '/invariant broken|^read [0-9]+:|ERROR:|runtime error:/ { shown = 1 }
         shown && !/^#[0-9]+\t/' "$log" | head -n 60 >&2
    mkdir -p "$findings/$target"
    for artifact in "$scratch/$target"/crash-* "$scratch/$target"/leak-* \
      "$scratch/$target"/timeout-* "$scratch/$target"/oom-*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$findings/$target/"
      echo "   reproduce: $build/fuzz/$target $findings/$target/$(basename "$artifact")" >&2
    done
  done
  return $failed
}

for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/fixed"
  cp fuzz/corpus/"$target"/* "$scratch/$target/corpus/"
done

failed=0
# The fixed round explores from the seeds alone, into a corpus of its own,
# so it is the same round every time.
for target in "${targets[@]}"; do
  cp "$scratch/$target/corpus"/* "$scratch/$target/fixed/"
done
for target in "${targets[@]}"; do
  fuzz "$target" fixed fixed -seed=1 -runs="$fixed_runs"
done
report fixed || failed=1

for target in "${targets[@]}"; do
  fuzz "$target" timed corpus -max_total_time="$seconds"
done
report timed || failed=1
exit $failed
