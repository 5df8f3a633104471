#!/usr/bin/env bash
# One demo per clone: while a first demo holds the clone's lock, a second
# scripts/demo.sh says which process runs it and how to stop it, and ends at
# once without touching the first's files.
#   demo-lock.sh <source tree>
set -uo pipefail
source_tree="$1"
clone="$(mktemp -d)"
trap 'rm -rf "$clone"' EXIT
# The demo's scripts in a clone of their own, with a first demo's files.
mkdir -p "$clone/build-demo/machine" "$clone/build-demo/frames"
cp -r "$source_tree/scripts" "$clone/"
echo "page=download percent=45 speed=5242880" >"$clone/build-demo/frames/status.txt"
echo "kept" >"$clone/build-demo/machine/install.log"
# The first demo: it has written who it is, and holds the lock (here this
# script does, on a descriptor of its own).
printf 'pid=4242\nstarted=2026-01-01 12:00:00\n' >"$clone/build-demo/demo.lock"
exec 8>>"$clone/build-demo/demo.lock"
flock -n 8 || { echo "the lock could not be taken"; exit 1; }
# Every path of the first demo's folder with its size, time and contents.
snapshot() {
  (cd "$clone/build-demo" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
before="$(snapshot)"

started=$SECONDS
output="$(timeout 30 bash "$clone/scripts/demo.sh" 2>&1)"
code=$?
source "$(dirname "$0")/checks.sh"
[ "$code" -eq 1 ] || fail "the second demo ended with $code, not 1"
[ $((SECONDS - started)) -le 5 ] || fail "the second demo took $((SECONDS - started)) s to give up"
grep -q "A demo is already running in this clone (process 4242, started 2026-01-01 12:00:00)" <<<"$output" ||
  fail "no line names the running demo"
grep -q "kill 4242" <<<"$output" || fail "no line says how to stop it"
after="$(snapshot)"
[ "$before" = "$after" ] || fail "the first demo's files changed: $(diff <(echo "$before") <(echo "$after"))"
if [ "$failed" -ne 0 ]; then
  echo "---- the second demo's output ----"
  echo "$output"
  exit 1
fi
echo "refused: $(head -1 <<<"$output")"
