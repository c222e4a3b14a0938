#!/usr/bin/env bash
# Builds the Debian package and the Windows zip twice each, from two copies
# of the sources at different paths and with different file times, the
# second in another time zone, under one SOURCE_DATE_EPOCH, and fails
# unless each pair is the same byte for byte. Only the tool is built,
# without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

scripts/install-deps --with-package --with-windows

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

copies=("$scratch/one/tessalune" "$scratch/another-copy/src")
copy_sources "${copies[0]}"
copy_sources "${copies[1]}"
# As if cloned at another moment.
find "${copies[1]}" -exec touch -h -d '2001-02-03 04:05:06' {} +

# package COPY PRESET CPACK_GENERATOR: the package's path.
package() {
  local build="$1/build-$2"
  (cd "$1" && configure "$2" -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build --preset "$2" --target tessalune >/dev/null &&
    cd "$build" && cpack -G "$3" >/dev/null)
  ls "$build"/tessalune[_-]*."${3,,}"
}

status=0
for kind in "release DEB" "windows ZIP"; do
  read -r preset generator <<<"$kind"
  first=$(package "${copies[0]}" "$preset" "$generator")
  second=$(TZ=Asia/Tokyo package "${copies[1]}" "$preset" "$generator")
  if cmp "$first" "$second"; then
    echo "== $(basename "$first"): the same from both copies"
  else
    echo "== $(basename "$first") differs between the copies:" >&2
    diff <(cmake -E tar tvf "$first") <(cmake -E tar tvf "$second") >&2 || true
    status=1
  fi
done
exit $status
