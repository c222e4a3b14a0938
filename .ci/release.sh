#!/usr/bin/env bash
# The build a user or a packager makes: Release (-O3), here with every
# warning an error, in build-release, and the whole suite run on it. The
# optimiser brings warnings of its own (GCC's -Wrestrict at -O3) that the
# other builds never see. .ci/package.sh packages this tree.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-release"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTESSALUNE_WERROR=ON
cmake --build "$build" -j 8
ctest --test-dir "$build" --output-on-failure -j 8
