#!/usr/bin/env bash
# Checks the README's map from behaviours to files: every file it names
# (a backquoted path in a row of the table after "Where the main behaviours
# live") exists, so the map stays true as files move.
set -euo pipefail
cd "$(dirname "$0")/.."
paths="$(awk '/^Where the main behaviours live/ {in_map=1; next} in_map && /^$/ && rows {exit}
  in_map && /^\|/ {rows=1; print}' README.md | grep -o '`[^`]*/[^`]*`' | tr -d '`')"
[ -n "$paths" ] || { echo "README.md: no behaviour map found"; exit 1; }
missing=0
for path in $paths; do
  [ -e "$path" ] || { echo "README.md names $path, which does not exist"; missing=1; }
done
exit $missing
