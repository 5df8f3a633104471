#!/usr/bin/env bash
# What the demo says while it runs, into a file (not a terminal): each stage
# is named with the build tool's count; the program's page and percentage
# as plain lines, at most one a second, and one every few seconds while
# nothing changes; the recoveries as they happen; and a program that makes
# no progress is given up after the stated time, saying where it stopped.
#   demo-progress.sh <source tree>
set -uo pipefail
source_tree="$1"
work="$(mktemp -d)"
fakes=()
trap 'for p in "${fakes[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
export DEMO_QUIET_SECONDS=2
source "$source_tree/scripts/demo/progress.sh"
source "$(dirname "$0")/checks.sh"
# expect NAME FILE PATTERN: FILE has a line matching PATTERN (grep -E).
expect() { grep -qE "$3" "$2" || fail "$1: no line matches /$3/"; }
# The longest time between two lines stamped by `stamp`, in milliseconds.
longest_gap() { awk 'NR > 1 && $1 - last > gap { gap = $1 - last } { last = $1 } END { print gap + 0 }' "$1"; }
stamp() { while IFS= read -r line; do echo "$(now_ms) $line"; done; }

# A stage: a build tool printing its count for about 4 s, then one that fails.
run_step "building" "$work/build.log" bash -c 'for i in 1 2 3 4 5 6 7 8; do echo "[$i/8] Building step $i"; sleep 0.5; done' \
  | stamp >"$work/step.out"
expect "stage" "$work/step.out" ' building \.\.\.$'
expect "stage" "$work/step.out" ' \.\.\. \[[1-8]/8\], [0-9]+ s$'
expect "stage" "$work/step.out" ' building: done in [0-9]+ s \[8/8\]$'
[ "$(longest_gap "$work/step.out")" -le 3500 ] || fail "stage: $(longest_gap "$work/step.out") ms without a line"
(run_step "linking" "$work/link.log" bash -c 'echo "undefined reference to main"; exit 3') >"$work/failed.out"
code=$?
[ "$code" -eq 3 ] || fail "a failed stage returned $code, not 3"
expect "failed stage" "$work/failed.out" '^linking failed \(3\) after [0-9]+ s; all of it in .*link.log$'
expect "failed stage" "$work/failed.out" '^undefined reference to main$'

# A program that moves through its pages: a welcome page for 2.5 s, a
# status every 0.1 s for 3 s, then 3 s on one page, the install page, and
# its dialog gone while it closes; its log tells of a stalled mirror and a
# repair.
mkdir -p "$work/run/frames"
cat >"$work/program.sh" <<'PROGRAM'
frames="$1"; log="$2"
status() { echo "$1" >"$frames/status.new"; mv "$frames/status.new" "$frames/status.txt"; }
status "page=welcome percent=0 speed=0"
mkdir -p "$(dirname "$log")"
printf '2026-01-01 12:00:00 : Init Log OK.\r\n' >"$log"
# Long enough that a loaded machine's late first look still finds it.
sleep 2.5
for percent in $(seq 0 3 90); do status "page=download percent=$percent speed=1048576"; sleep 0.1; done
printf '%s\r\n' '2026-01-01 12:00:03 : Thread_Download_Internal: curl request error, id(6) http result(28) http error(Timeout was reached).' \
  '2026-01-01 12:00:03 : Download_Internal Finish (6) ERROR: result(28) start(0) end(99) url(127.0.0.12) .' \
  '2026-01-01 12:00:04 : Download_Dispatch: Retrying failed item (6), range (50-99)' \
  '2026-01-01 12:00:04 : Download_Dispatch: Creating new item (13) for range (50-99) using URL (127.0.0.11)' >>"$log"
sleep 3
printf '%s\r\n' '2026-01-01 12:00:08 : Download_RepairData : GetBestURL Info, start(1048576), end(2097151), ID(14) url(127.0.0.15).' >>"$log"
status "page=install percent=50 speed=0"
sleep 1.2
# The dialog is gone; the program closes.
status "page=none percent=0 speed=0"
sleep 0.3
PROGRAM
no_progress_seconds=6
bash "$work/program.sh" "$work/run/frames" "$work/run/log/install.log" &
program=$!
fakes+=("$program")
follow_program "$program" "$work/run/frames" "$work/run/log/install.log" "$work/run/recoveries.txt" | stamp >"$work/follow.out"
code=${PIPESTATUS[0]}
[ "$code" -eq 0 ] || fail "following a program that ended returned $code"
expect "run" "$work/follow.out" ' welcome$'
expect "run" "$work/follow.out" ' download +[0-9]+ % +1\.00 MiB/s$'
expect "run" "$work/follow.out" ' install +50 %$'
# Its last status line says it closes; "starting" is said before any page only.
[ "$(grep -E '^[0-9]+ +[0-9]+ s  ' "$work/follow.out" | tail -1 | sed -E 's/^[0-9]+ +[0-9]+ s  //')" = closing ] ||
  fail "run: the last status line is not \"closing\""
! grep -qE '^[0-9]+ +[1-9][0-9]* s  starting$' "$work/follow.out" ||
  fail "run: \"starting\" after the program's first second"
expect "run" "$work/follow.out" ' recovery: part 6 on 127\.0\.0\.12 stalled \(Timeout was reached\); bytes 50-99 moved to 127\.0\.0\.11$'
expect "run" "$work/follow.out" ' recovery: block 1 \(bytes 1048576-2097151\) failed its MD5 check; fetched again from 127\.0\.0\.15$'
# The status lines: at most one a second while the percentage changes 31
# times in 3 seconds (the stamps here come through a pipe: half a second is
# the bound that a busy machine keeps).
statuses="$(grep -E '^[0-9]+ +[0-9]+ s  (download|welcome|install|starting)' "$work/follow.out")"
awk 'NR > 1 && $1 - last < 500 { bad = 1 } { last = $1 } END { exit bad }' <<<"$statuses" ||
  fail "run: two status lines less than a second apart: $statuses"
downloads="$(grep -c ' download ' <<<"$statuses")"
[ "$downloads" -ge 2 ] && [ "$downloads" -le 7 ] || fail "run: $downloads lines for the download's 6 seconds"
[ "$(longest_gap "$work/follow.out")" -le $((DEMO_QUIET_SECONDS * 1000 + 1500)) ] ||
  fail "run: $(longest_gap "$work/follow.out") ms without a line"
[ "$(wc -l <"$work/run/recoveries.txt")" -eq 2 ] || fail "run: $(wc -l <"$work/run/recoveries.txt") recoveries kept, not 2"

# A program that stops on its countdown: given up after the stated time.
no_progress_seconds=3
mkdir -p "$work/frozen/frames"
echo "page=welcome percent=0 speed=0" >"$work/frozen/frames/status.txt"
sleep 600 &
frozen=$!
fakes+=("$frozen")
started=$(now_ms)
follow_program "$frozen" "$work/frozen/frames" "$work/frozen/install.log" "$work/frozen/recoveries.txt" >"$work/frozen.out"
code=$?
took=$(($(now_ms) - started))
[ "$code" -eq 1 ] || fail "following a frozen program returned $code, not 1"
[ "$took" -ge 3000 ] && [ "$took" -le 6000 ] || fail "a frozen program was given up after $took ms, not 3 s"
expect "frozen" "$work/frozen.out" '^the setup program made no progress for 3 s: it stopped on welcome$'
kill -0 "$frozen" 2>/dev/null || fail "following ended the program itself (the caller does)"

if [ "$failed" -ne 0 ]; then
  for out in step failed follow frozen; do
    echo "---- $out ----"
    cat "$work/$out.out"
  done
  exit 1
fi
echo "stages, status lines, recoveries and the watchdog as stated"
