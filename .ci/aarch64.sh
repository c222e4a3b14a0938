#!/usr/bin/env bash
# The aarch64 leg: tessalune cross-built for 64-bit ARM Linux in
# build-aarch64, every warning an error, where the streams run their
# portable kind (no SSE2 there). Under qemu-user: the stream, filter and
# answer-reader tests, the rules comparisons over chunked translating
# streams, and the fuzz targets replaying their seed corpora (ctest
# --preset aarch64); then three whole passes of the binary on the sample
# page, choices 1, 3 and 4, each of which must leave what the native
# build leaves.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

scripts/install-deps --with-aarch64

configure aarch64
cmake --build --preset aarch64
ctest --preset aarch64

echo "== three whole passes of the aarch64 tessalune under qemu-user"
configure dev >/dev/null && cmake --build --preset dev --target tessalune
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
emulated=(qemu-aarch64 -L /usr/aarch64-linux-gnu "$PWD/build-aarch64/tessalune")
one_pass_works "$scratch/one" "${emulated[@]}"
for choice in 3 4; do
  for side in native emulated; do
    mkdir -p "$scratch/$side$choice"
    cp examples/sample.html "$scratch/$side$choice/"
  done
  (cd "$scratch/native$choice" && printf 'sample\n%s\ny\n' "$choice" | "$OLDPWD/build/tessalune" >trace) || true
  (cd "$scratch/emulated$choice" && printf 'sample\n%s\ny\n' "$choice" | "${emulated[@]}" >trace) || true
  cmp "$scratch/native$choice/sample.html" "$scratch/emulated$choice/sample.html" ||
    fail "choice $choice: the aarch64 pass left another page than the native one"
  cmp "$scratch/native$choice/trace" "$scratch/emulated$choice/trace" ||
    fail "choice $choice: the aarch64 pass wrote another console than the native one"
done
echo "== the aarch64 build: its tests and three passes agree with the native build"
