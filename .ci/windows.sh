#!/usr/bin/env bash
# The Windows build: tessalune.exe cross-built with MinGW-w64 in
# build-windows, every warning an error, and the suite run under Wine with
# one wineserver for the whole run (cmake/wine-run). Then the zip that
# cpack makes: it must hold the .exe, the Windows README and the licence,
# and the .exe from it must run one pass under Wine, and a whole session
# at a Wine console, which a test of the Linux build drives in tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

scripts/install-deps --with-windows

build=build-windows
configure windows
cmake --build --preset windows
ctest --preset windows

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip="$build/tessalune-$version-win64.zip"
rm -f "$zip"
(cd "$build" && cpack >/dev/null)
[ -f "$zip" ] || fail "cpack made no $(basename "$zip")"

scratch=$(mktemp -d)
wine_run=("$PWD/cmake/wine-run" "$PWD/$build/wine")
trap '"${wine_run[@]}" --stop; rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$OLDPWD/$zip")
top="$scratch/tessalune-$version-win64"
for file in tessalune.exe README.txt LICENSE.txt; do
  [ -f "$top/$file" ] || fail "the zip has no $file"
done
# Notepad before Windows 10 1903 shows README.txt as Japanese only behind
# UTF-8's byte order mark, and breaks its lines only at CR LF.
[ "$(head -c 3 "$top/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "README.txt does not start with UTF-8's byte order mark"
python3 - "$top/README.txt" <<'EOF'
import re, sys
text = open(sys.argv[1], 'rb').read()
bad = [m.start() for m in re.finditer(rb'\r(?!\n)|(?<!\r)\n', text)]
if bad or not text.endswith(b'\r\n'):
    sys.exit(f"README.txt has {len(bad)} line ends that are not CR LF (first at byte {bad[0] if bad else len(text)})")
EOF

echo "== one pass of the zipped tessalune.exe under Wine"
one_pass_works "$scratch/try" "${wine_run[@]}" "$top/tessalune.exe"
echo "== the zipped tessalune.exe at a Wine console, in tmux"
# The dev tree gets the .exe at configure time and loses it again at the
# end, since the .exe goes with the scratch folder; --no-tests=error: a
# dev tree that left the tests out (no tmux, say) must not pass.
trap '"${wine_run[@]}" --stop; configure dev -DTESSALUNE_WINDOWS_EXE= >/dev/null; rm -rf "$scratch"' EXIT
configure dev -DTESSALUNE_WINDOWS_EXE="$top/tessalune.exe" >/dev/null
cmake --build --preset dev --target tessalune_tests
WINEPREFIX="$PWD/$build/wine" ctest --preset dev -R wine_console --no-tests=error
echo "== $(basename "$zip"): tessalune.exe, README.txt and LICENSE.txt; the .exe works, at a console too"
