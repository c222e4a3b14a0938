#!/usr/bin/env bash
# Makes the Debian package and the tarball from a Release build tree
# (build-release, from .ci/release.sh, unless another is named), has
# lintian check the package, and tries what the package holds as a user
# gets it: unpacked with dpkg-deb into a scratch folder, the binary runs
# one pass over a copy of the sample page, and the manual page renders
# without a single warning.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
if [ ! -x "$build/tessalune" ]; then
  echo "package.sh: no built tool in $build; run .ci/release.sh first" >&2
  exit 1
fi

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

rm -f "$build"/tessalune_*.deb "$build"/tessalune-*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ")
debs=("$build"/tessalune_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tessalune_VERSION_ARCH.deb in $build"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "tessalune_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named tessalune_${version}_ARCH.deb"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no Depends line from the binary's libraries"

echo "== lintian $(basename "$deb")"
# lintian warns on stderr that it runs as root; its tags go to stdout.
lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>/dev/null ||
  fail "lintian found errors or warnings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/tessalune usr/share/man/man1/tessalune.1.gz \
  usr/share/doc/tessalune/copyright usr/share/doc/tessalune/changelog.gz; do
  [ -f "$scratch/root/$file" ] || fail "the package has no /$file"
done
tar -tzf "$build/tessalune-$version-"*.tar.gz | grep -q '/bin/tessalune$' ||
  fail "the tarball has no bin/tessalune"

echo "== one pass of the unpacked binary"
mkdir "$scratch/try"
cp examples/sample.html "$scratch/try/"
status=0
(cd "$scratch/try" && printf 'sample\n1\ny\n' | "$scratch/root/usr/bin/tessalune" >/dev/null) ||
  status=$?
[ $status -eq 1 ] || fail "the unpacked binary ended with status $status, not 1"
! cmp -s examples/sample.html "$scratch/try/sample.html" || fail "the pass left sample.html as it was"
grep -q '<br>' "$scratch/try/sample.html" || fail "the pass wrote no <br>"
[ ! -e "$scratch/try/buf.temp" ] || fail "the pass left buf.temp behind"

echo "== the unpacked manual page"
page="$scratch/root/usr/share/man/man1/tessalune.1.gz"
zcat "$page" | grep -q "^\.TH TESSALUNE 1 \"[0-9-]*\" \"tessalune $version\"" ||
  fail "the manual page does not carry version $version"
LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings=w -l "$page" \
  >/dev/null 2>"$scratch/man.err" || fail "man could not render the page"
if [ -s "$scratch/man.err" ]; then
  cat "$scratch/man.err" >&2
  fail "the manual page renders with warnings"
fi
echo "== $(basename "$deb"): lintian clean, the binary and the manual page work"
