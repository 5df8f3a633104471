#!/usr/bin/env bash
# The rig's scenarios run by a process that may not listen on port 80 (a user
# without root, outside a private network): each one fails with one line that
# names the address, the port and what would open it; none crashes, and none
# leaves its machine folder behind.
#   without-rights.sh <download_tests program>
# Skips (77) where the kernel makes no user namespace.
set -uo pipefail
program="$1"
# A user namespace of its own that maps only the caller's own ids keeps the
# caller's files and takes every right on the host's network away, for root
# as for anyone.
confine=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
if ! "${confine[@]}" true 2>/dev/null; then
  echo "skipped: this kernel makes no user namespace"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
# Every scenario of one suite, and one that starts with the rig's digests.
TMPDIR="$work/tmp" "${confine[@]}" "$program" \
  --gtest_filter='RepairScenario.*:TransferScenario.CleanDownloadFromTwoMirrorsEndsVerified' >"$work/out" 2>&1
code=$?
source "$(dirname "$0")/../scripts/checks.sh"
[ "$code" -eq 1 ] || fail "the program ended with $code, not 1 (a failed test)"
runs=$(grep -c '^\[ RUN      \]' "$work/out")
[ "$runs" -ge 2 ] || fail "only $runs tests ran"
# One failure a test, and it says why.
failures=$(grep -c 'Failure$' "$work/out")
[ "$failures" -eq "$runs" ] || fail "$failures failures reported for $runs tests"
reasons=$(grep -c 'the mirrors cannot listen on 127\.[0-9]*\.0\.11:80: Permission denied (port 80 needs root' "$work/out")
[ "$reasons" -eq "$runs" ] || fail "$reasons of $runs failures name the address, the port and the reason"
leftover="$(ls "$work/tmp")"
[ -z "$leftover" ] || fail "left in the temporary folder: $leftover"
if [ "$failed" -ne 0 ]; then
  echo "---- output ----"
  cat "$work/out"
  exit 1
fi
echo "$runs scenarios failed with one line each, nothing left behind"
