#!/usr/bin/env bash
# Fails when a file in src/ includes a header of a higher layer. The layers,
# from the top: dialogue, filters, stream, os; a file may include headers of
# its own layer and of those below it. A quoted include is looked up beside
# the file first, then under src/, as the compiler does. The tests, fuzz
# targets and benchmarks reach into every layer and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(os stream filters dialogue)
# rank FILE: the layer of a path under src/, as its index in layers, or
# nothing when it lies in none.
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [[ $1 == src/${layers[$i]}/* ]]; then
      echo "$i"
      return
    fi
  done
}

status=0
while IFS= read -r -d '' file; do
  own=$(rank "$file")
  if [ -z "$own" ]; then
    echo "layers.sh: $file lies in no layer (${layers[*]})" >&2
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    target=$(realpath -m --relative-to=. "$(dirname "$file")/$header")
    [ -e "$target" ] || target=$(realpath -m --relative-to=. "src/$header")
    included=$(rank "$target")
    if [ -n "$included" ] && [ "$included" -gt "$own" ]; then
      echo "layers.sh: $file:$line includes $header, of the ${layers[$included]} layer," \
        "above ${layers[$own]}" >&2
      status=1
    fi
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*[<"][^">]+[">]/) {
      header = substr($0, RSTART, RLENGTH); sub(/^[^<"]*[<"]/, "", header); sub(/[">]$/, "", header)
      print FNR ":" header }' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
[ $status -eq 0 ] && echo "== layers: no include in src/ runs up a layer"
exit $status
