#!/usr/bin/env bash
# The recoveries the demo tells of, read from install log lines as the
# engine and the setup program write them (CR LF, after a time stamp): a
# table of log excerpts and the lines they give.
#   demo-recoveries.sh <source tree>
set -uo pipefail
source "$1/scripts/demo/recoveries.sh"
failed=0
# check NAME EXPECTED LOG-LINES...: the lines give exactly EXPECTED.
check() {
  local name="$1" expected="$2"
  shift 2
  local got
  got="$(printf '2026-01-01 12:00:00 : %s\r\n' "$@" | tell_recoveries)"
  if [ "$got" != "$expected" ]; then
    printf '%s:\n  expected: %s\n  got:      %s\n' "$name" "$expected" "$got"
    failed=1
  fi
}

check "a mirror that stopped sending: curl's time-out, its bytes moved" \
  "recovery: part 6 on 127.0.0.12 stalled (Timeout was reached); bytes 16148068-16515068 moved to 127.0.0.11" \
  "Thread_Download_Internal: curl request error, id(6) http result(28) http error(Timeout was reached)." \
  "Download_CheckFinish (6): begin." \
  "Download_Internal Finish (6) ERROR: result(28) start(15099492) end(16515068) url(127.0.0.12) ." \
  "Download_Dispatch: Retrying failed item (6), range (16148068-16515068)" \
  "Download_Dispatch: Creating new item (13) for range (16148068-16515068) using URL (127.0.0.11)" \
  "Download_BeginDownloadItem : id(13) thread(0xe) start(16148068) end(16515068)."
check "a mirror that answers 503, two parts moved" \
  "recovery: part 0 on 127.0.0.11 failed (HTTP response code said error); bytes 0-2516581 moved to 127.0.0.15
recovery: part 5 on 127.0.0.11 failed (HTTP response code said error); bytes 12582910-15099491 moved to 127.0.0.14" \
  "Thread_Download_Internal: curl request error, id(0) http result(22) http error(HTTP response code said error)." \
  "Download_Internal Finish (0) ERROR: result(22) start(0) end(2516581) url(127.0.0.11) ." \
  "Thread_Download_Internal: curl request error, id(5) http result(22) http error(HTTP response code said error)." \
  "Download_Internal Finish (5) ERROR: result(22) start(12582910) end(15099491) url(127.0.0.11) ." \
  "Download_Dispatch: Retrying failed item (0), range (0-2516581)" \
  "Download_Dispatch: Creating new item (10) for range (0-2516581) using URL (127.0.0.15)" \
  "Download_Dispatch: Retrying failed item (5), range (12582910-15099491)" \
  "Download_Dispatch: Creating new item (11) for range (12582910-15099491) using URL (127.0.0.14)"
check "a part the supervisor finds silent, moved to a new part; its mirror known from its own move" \
  "recovery: part 0 on 127.0.0.15 failed (curl error 7); bytes 0-99 moved to 127.0.0.13
recovery: part 9 on 127.0.0.13 stalled at byte 40; bytes 40-99 moved to a new part (12)" \
  "Download_Internal Finish (0) ERROR: result(7) start(0) end(99) url(127.0.0.15) ." \
  "Download_Dispatch: Retrying failed item (0), range (0-99)" \
  "Download_Dispatch: Creating new item (9) for range (0-99) using URL (127.0.0.13)" \
  "Download_Dispatch: Item (9) timeout at pos (40), trying new URL" \
  "Download_Dispatch: Creating new item (12) to handle timeout, range (40-99)"
check "a silent part of an unknown mirror" \
  "recovery: part 3 stalled at byte 700100; bytes 1050050-1399999 moved to a new part (7)" \
  "Download_Dispatch: Item (3) timeout at pos (700100), trying new URL" \
  "Download_Dispatch: Creating new item (7) to handle timeout, range (1050050-1399999)"
check "a failed part no other mirror can take" \
  "recovery: part 2 on 127.0.0.11 failed (Couldn't connect to server) and no other mirror can take its bytes" \
  "Thread_Download_Internal: curl request error, id(2) http result(7) http error(Couldn't connect to server)." \
  "Download_Internal Finish (2) ERROR: result(7) start(0) end(9) url(127.0.0.11) ." \
  "Download_Dispatch: Retrying failed item (2), range (0-9)" \
  "Download_Dispatch: Failed to get alternate URL for failed item (2)."
check "a block that failed its check, fetched again" \
  "recovery: block 14 (bytes 14680064-15728639) failed its MD5 check; fetched again from 127.0.0.15" \
  "Download_RepairData : GetBestURL Info, start(14680064), end(15728639), ID(10) url(127.0.0.15)."
check "a declined elevation, then Continue" \
  "recovery: the elevation was declined; the program asks whether to try again
recovery: answered Continue after the declined elevation" \
  "RunPackage: the elevation was declined; asking whether to try again." \
  "RunPackage: after the declined elevation the user chose Continue." \
  "RunPackage: the package ended with 0."
check "a declined elevation, then Abort" \
  "recovery: the elevation was declined; the program asks whether to try again
recovery: answered Abort after the declined elevation" \
  "RunPackage: the elevation was declined; asking whether to try again." \
  "RunPackage: after the declined elevation the user chose Abort."
check "a clean run tells nothing" "" \
  "Download_Dispatch: Split item (6) original range (15099492-17616073), to (15099492-16882070) and new (16882071-17616073)" \
  "Download_Internal Finish (11) OK." \
  "Download Finish Result : succeed(5)."
[ "$failed" -eq 0 ] || exit 1
echo "every excerpt gives its lines"
