#!/usr/bin/env bash
# Regenerates every generated source into a scratch folder and checks that
# it is byte for byte the committed one.
#   check_reproducible.sh <krigeval-datagen> <source-dir>
set -euo pipefail
gen=$1 src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$gen" "$src" "$out" > "$out/report.txt"
status=0
for f in "$out"/data/*.cpp "$out"/models/*.cpp; do
  rel=${f#"$out"/}
  if ! cmp -s "$f" "$src/$rel"; then
    echo "differs from the committed source: $rel"
    status=1
  fi
done
exit $status
