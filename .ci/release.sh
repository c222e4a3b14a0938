#!/usr/bin/env bash
# The build a user or a packager makes: Release (-O3, hardened; the release
# preset), here with every warning an error, in build-release, and the
# whole suite run on it. The optimiser brings warnings of its own (GCC's
# -Wrestrict at -O3) that the other builds never see. Then what
# `cmake --install --strip` puts in a prefix is checked: the binary
# stripped and hardened, NEWS and the licence beside it. .ci/package.sh
# packages this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

configure release
cmake --build --preset release
ctest --preset release

# What a user installs from this tree: stripped, and hardened as the
# package is.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build-release --strip --prefix "$prefix" >/dev/null
binary="$prefix/bin/tessalune"
! readelf -SW "$binary" | grep >/dev/null ' \.symtab ' || fail "the installed binary is not stripped"
expect_hardened "$binary"
for doc in NEWS LICENSE; do
  [ -f "$prefix/share/doc/tessalune/$doc" ] || fail "the install has no share/doc/tessalune/$doc"
done
echo "== cmake --install --strip: stripped, a PIE, read-only relocations, bound at start, stack-protected; NEWS and LICENSE"
