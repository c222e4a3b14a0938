# What the CI scripts share; each sources it from the repository's root:
#   . .ci/lib.sh

# Ninja where it is installed. A build tree keeps the generator it was
# made with, whatever this says.
if command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
fi

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# configure PRESET [CMAKE ARGUMENTS...]: the preset's build tree, with
# every warning an error.
configure() {
  cmake --preset "$1" -DTESSALUNE_WERROR=ON "${@:2}"
}

# toolchain_works CXX main|fuzzer FLAGS...: true when CXX builds with
# FLAGS a program (a main, or a libFuzzer target) that then runs here once.
toolchain_works() {
  local cxx=$1 kind=$2
  shift 2
  command -v "$cxx" >/dev/null 2>&1 || return 1
  local probe ok=0
  probe=$(mktemp -d)
  if [ "$kind" = fuzzer ]; then
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
      'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }'
  else
    printf 'int main() { return 0; }\n'
  fi >"$probe/probe.cpp"
  # A libFuzzer target runs one input with -runs=1; a main ignores it.
  "$cxx" "$@" "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 &&
    "$probe/probe" -runs=1 >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

# one_pass_works FOLDER COMMAND...: one pass of the tool, COMMAND (the
# binary, or a runner and the binary, by absolute paths), over a copy of
# the sample page in FOLDER, answered as a user types it: sample, 1, y.
# Fails unless it ends with status 1, as every run the user quits does,
# having put line-break tags into the page and left no buf.temp.
one_pass_works() {
  local folder=$1 status=0
  shift
  mkdir -p "$folder"
  cp examples/sample.html "$folder/"
  (cd "$folder" && printf 'sample\n1\ny\n' | "$@" >/dev/null) || status=$?
  [ $status -eq 1 ] || fail "one pass of ${*: -1} ended with status $status, not 1"
  ! cmp -s examples/sample.html "$folder/sample.html" || fail "the pass left sample.html as it was"
  grep -q '<br>' "$folder/sample.html" || fail "the pass wrote no <br>"
  [ ! -e "$folder/buf.temp" ] || fail "the pass left buf.temp behind"
}

# copy_sources FOLDER: the working tree's files as git sees them into
# FOLDER, uncommitted changes included; what git ignores, such as the
# build trees, stays out.
copy_sources() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ -e "$file" ] && printf '%s\0' "$file"
    done | tar --null -T - -cf - | tar -xf - -C "$1"
}

# expect_hardened BINARY: a PIE, with read-only relocations, bound at
# start and stack-protected, as the release preset builds it.
expect_hardened() {
  readelf -h "$1" | grep >/dev/null 'Type: *DYN' || fail "$1 is not a PIE"
  readelf -lW "$1" | grep >/dev/null 'GNU_RELRO' || fail "$1 has no read-only relocations"
  readelf -dW "$1" | grep >/dev/null 'BIND_NOW' || fail "$1 does not bind immediately"
  readelf --dyn-syms -W "$1" | grep >/dev/null ' __stack_chk_fail@' || fail "$1 has no stack protector"
}
