#!/usr/bin/env bash
# Makes the Debian package and the tarball from a Release build tree
# (build-release, from .ci/release.sh, unless another is named), has
# lintian check the package down to its pedantic tags, and tries what the
# package holds as a user gets it: unpacked with dpkg-deb into a scratch
# folder, the binary carries the hardening and runs one pass over a copy
# of the sample page, and the manual page renders without a single warning.
set -euo pipefail
# grep reads to the end in these pipelines: a grep -q that stops at the
# first match would cut its writer off, and pipefail would count that.
cd "$(dirname "$0")/.."
. .ci/lib.sh

build=${1:-build-release}
[ -x "$build/tessalune" ] || fail "no built tool in $build; run .ci/release.sh first"

rm -f "$build"/tessalune_*.deb "$build"/tessalune-*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ")
debs=("$build"/tessalune_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tessalune_VERSION_ARCH.deb in $build"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "tessalune_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named tessalune_${version}_ARCH.deb"
dpkg-deb -f "$deb" Depends | grep >/dev/null 'libc6' || fail "no Depends line from the binary's libraries"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The names the README lists, in backquotes, on its line that begins so.
claimed() {
  grep "^- $1" README.md >"$scratch/claim" || fail "the README has no line '- $1'"
  { grep -o '`[^`]*`' "$scratch/claim" || true; } | tr -d '`' | sort -u
}

# Every tag lintian shows, down to the pedantic ones, must be the ones the
# README names, and no other.
echo "== lintian -I --pedantic $(basename "$deb")"
# lintian warns on stderr that it runs as root; its tags go to stdout.
lintian --fail-on none -I --pedantic "$deb" >"$scratch/lintian" 2>/dev/null ||
  fail "lintian could not check the package"
cat "$scratch/lintian"
shown_tags=$(awk 'NF { print $3 }' "$scratch/lintian" | sort -u)
claimed_tags=$(claimed 'Tags `lintian -I --pedantic` shows:' | { grep -v '^lintian' || true; })
[ "$shown_tags" = "$claimed_tags" ] ||
  fail "lintian shows the tags [$(echo $shown_tags)], the README says [$(echo $claimed_tags)]"

dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/tessalune usr/share/man/man1/tessalune.1.gz \
  usr/share/doc/tessalune/copyright usr/share/doc/tessalune/changelog.Debian.gz \
  usr/share/doc/tessalune/changelog.gz; do
  [ -f "$scratch/root/$file" ] || fail "the package has no /$file"
done
zcat "$scratch/root/usr/share/doc/tessalune/changelog.gz" | cmp -s - NEWS ||
  fail "the package's changelog.gz is not NEWS"
tar -tzf "$build/tessalune-$version-"*.tar.gz | grep >/dev/null '/bin/tessalune$' ||
  fail "the tarball has no bin/tessalune"

echo "== the hardening of the unpacked binary"
binary="$scratch/root/usr/bin/tessalune"
expect_hardened "$binary"
! readelf -SW "$binary" | grep >/dev/null ' \.comment ' || fail "the binary keeps its .comment section"
imported_checks=$(readelf --dyn-syms -W "$binary" | awk '{ sub(/@.*/, "", $8) } $8 ~ /^__.*_chk$/ { print $8 }' | sort -u)
claimed_checks=$(claimed 'Checked forms the binary imports:')
echo "checked forms imported: $(echo $imported_checks)"
[ "$imported_checks" = "$claimed_checks" ] ||
  fail "the binary imports the checked forms [$(echo $imported_checks)], the README says [$(echo $claimed_checks)]"
# lintian cannot tell a binary whose calls needed no check from one built
# without fortification; the compile lines can.
awk '/"command"/ && /-c [^"]*\/src\// && !/-D_FORTIFY_SOURCE=2/ { n++ } END { exit n > 0 }' \
  "$build/compile_commands.json" || fail "some of the tool's sources were compiled unfortified"

echo "== one pass of the unpacked binary"
one_pass_works "$scratch/try" "$binary"

echo "== the unpacked manual page"
page="$scratch/root/usr/share/man/man1/tessalune.1.gz"
zcat "$page" | grep >/dev/null "^\.TH TESSALUNE 1 \"[0-9-]*\" \"tessalune $version\"" ||
  fail "the manual page does not carry version $version"
LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings=w -l "$page" \
  >/dev/null 2>"$scratch/man.err" || fail "man could not render the page"
if [ -s "$scratch/man.err" ]; then
  cat "$scratch/man.err" >&2
  fail "the manual page renders with warnings"
fi
echo "== $(basename "$deb"): no lintian tag left unexplained, the binary and the manual page work"
