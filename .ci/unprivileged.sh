#!/usr/bin/env bash
# The whole suite once more as the unprivileged user 65534, as a
# distribution's build may run it: tests that need root must skip, and a
# test of "another user" must not take the runner for one. The build tree
# holds absolute paths, so that user configures and builds a tree of its
# own, in a copy of the sources it owns; a copied tree would run root's
# binaries. Run as root; the skipped tests are listed with their reasons.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

user=65534
[ "$(id -u)" -eq 0 ] || fail "run as root: only root can become user $user"
scripts/install-deps

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy_sources "$scratch/src"
# A tree configured by root would have its binaries run, or be rebuilt
# where the user may not write.
if stray=$(find "$scratch/src" -name CMakeCache.txt -print -quit) && [ -n "$stray" ]; then
  fail "the copy of the sources holds a build tree: ${stray#"$scratch/src/"}"
fi
mkdir "$scratch/tmp"
chown -R "$user:$user" "$scratch"

# as_user COMMAND...: COMMAND as the user and its group alone, with a
# home and a TMPDIR of its own, and no standard input.
as_user() {
  HOME="$scratch" TMPDIR="$scratch/tmp" USER=nobody LOGNAME=nobody \
    setpriv --reuid="$user" --regid="$user" --clear-groups "$@" </dev/null
}

cd "$scratch/src"
as_user bash -c '. .ci/lib.sh && configure dev'
as_user cmake --build --preset dev
as_user ctest --preset dev
bash .ci/skips.sh build
