#!/usr/bin/env bash
# The build a user or a packager makes: Release (-O3, hardened; the release
# preset), here with every warning an error, in build-release, and the
# whole suite run on it. The optimiser brings warnings of its own (GCC's
# -Wrestrict at -O3) that the other builds never see. .ci/package.sh
# packages this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

configure release
cmake --build --preset release
ctest --preset release
