#!/usr/bin/env bash
# Runs scripts/demo.sh as a user without root, as a newcomer would (CI runs
# it after its first stage has installed the packages as root).
#   scripts/demo-without-root.sh
# As root: makes the user DEMO_USER (default webinstaller-demo) when it does
# not exist, copies this tree (without its build folders) into a folder that
# user owns, runs the demo there in a login shell of that user, and removes
# the copy after a pass. As another user: runs the demo in this tree.
# Passes when the demo started the product stand-in and printed its benchmark
# line, wrote the download's and the finished page's pictures, and never went
# more than 10 seconds without a line (its output here is a pipe). Where the kernel refuses unprivileged user namespaces it prints one
# line and skips (exit 0).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
log="$(mktemp)"
stamps="$(mktemp)"
trap 'rm -f "$log" "$stamps"' EXIT
# Passes each line on, noting the second it came.
stamp_lines() {
  local line
  while IFS= read -r line; do
    echo "$EPOCHSECONDS" >>"$stamps"
    printf '%s\n' "$line"
  done
}

if [ "$(id -u)" -eq 0 ]; then
  user="${DEMO_USER:-webinstaller-demo}"
  id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  home="$(getent passwd "$user" | cut -d: -f6)"
  as_user() { runuser -u "$user" -- "$@"; }
  run_demo() { runuser -l "$user" -c "cd '$home/webinstaller' && bash scripts/demo.sh"; }
else
  user="$(id -un)"
  as_user() { "$@"; }
  run_demo() { bash scripts/demo.sh; }
fi
if ! as_user unshare --user --map-root-user --net true 2>/dev/null; then
  echo "demo without root: skipped, this kernel does not allow unprivileged user namespaces"
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  as_user rm -rf "$home/webinstaller"
  as_user mkdir -p "$home/webinstaller"
  tar -C "$root" --exclude=./.git --exclude='./build*' -cf - . | as_user tar -C "$home/webinstaller" -xf -
fi

start=$(date +%s)
echo "demo without root: as $user"
set +e
date +%s >"$stamps"
run_demo 2>&1 | stamp_lines | tee "$log"
code=${PIPESTATUS[0]}
set -e
echo "demo without root: exit code $code after $(($(date +%s) - start)) s"
grep -q '^product started with:' "$log" || { echo "demo without root: the product was not started"; exit 1; }
grep -q '^bench end_to_end_seconds=' "$log" || { echo "demo without root: no benchmark line"; exit 1; }
grep -q '^pages: .*page-download\.png .*page-finished\.png' "$log" ||
  { echo "demo without root: no picture of the download or of the finished page"; exit 1; }
gap=$(awk 'NR > 1 && $1 - last > gap { gap = $1 - last } { last = $1 } END { print gap + 0 }' "$stamps")
echo "demo without root: at most $gap s between two lines"
[ "$gap" -le 10 ] || { echo "demo without root: $gap s without a line"; exit 1; }
[ "$code" -eq 0 ] || exit 1
[ "$(id -u)" -ne 0 ] || as_user rm -rf "$home/webinstaller"
echo "demo without root: passed"
