# Sourced by scripts/test.sh and scripts/demo.sh: a long stage runs with its
# output in a log, says what it is when it starts and how long it took when
# it ends, and meanwhile never leaves the user long without a word. On a
# terminal one live line follows it; into a file or a pipe a plain line
# comes every `quiet_seconds`.
#   DEMO_QUIET_SECONDS   seconds between plain lines (5)

quiet_seconds="${DEMO_QUIET_SECONDS:-5}"

on_terminal() { [ -t 1 ]; }

# Milliseconds of the wall clock (the locale may write the fraction with a comma).
now_ms() {
  local micro="${EPOCHREALTIME//[!0-9]/}"
  echo $((micro / 1000))
}

# "4 min 10 s" for 250 seconds.
say_seconds() {
  if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

# end_group PID: ends the process group PID leads (TERM, then KILL after 5
# seconds) and reaps its leader.
end_group() {
  kill -TERM -- -"$1" 2>/dev/null || true
  kill -CONT -- -"$1" 2>/dev/null || true  # a stopped process takes its signal
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- -"$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The command of the stage that runs: stop_step ends it with all it started
# (a build's compilers), when the caller is stopped in the middle of a stage.
# `step_label` says which stage runs.
step_pid=""
step_label=""
stop_step() {
  [ -n "$step_pid" ] || return 0
  end_group "$step_pid"
  step_pid=""
  step_label=""
}

# 1 while a live line is on the terminal without its end of line.
live_line=0
close_live_line() {
  [ "$live_line" -eq 1 ] || return 0
  echo
  live_line=0
}

# The count a build or test tool last wrote to LOG, as "[n/m]": ninja's
# "[n/m]" and ctest's "n/m Test".
step_count() {
  tail -c 4096 "$1" 2>/dev/null | grep -aoE '^(\[[0-9]+/[0-9]+\]| *[0-9]+/[0-9]+ Test )' | tail -1 |
    sed -E 's/^ *([0-9]+\/[0-9]+) Test $/[\1]/'
}

# The leader of a stage's process group: runs the command, and when told to
# end (TERM) ends the group, first with TERM, so that a build tool ends the
# jobs it put in process groups of their own (ninja does, and waits for
# them), then, once the command has ended or 3 s on, with KILL.
stage_leader='
end_stage() {
  trap "" TERM
  kill -TERM 0
  for _ in $(seq 30); do kill -0 "$command" 2>/dev/null || break; sleep 0.1; done
  kill -KILL 0
}
trap end_stage TERM
"$@" &
command=$!
wait "$command"
'

# run_step [--no-excerpt] LABEL LOG COMMAND...: runs the command with its
# output in LOG, in a process group of its own (stop_step) whose life is tied
# to the caller's: however the caller ends (kill -9 included), the group's
# leader is sent TERM by the kernel (a parent-death signal) and ends the
# whole group. Says LABEL when it
# starts and how long it took when it ends; meanwhile the tool's count and the
# seconds, live on a terminal, else a line every `quiet_seconds`. On failure:
# what failed in LOG (from ninja's first "FAILED:", else LOG's last lines)
# unless --no-excerpt, and the command's status is returned. `step_seconds`
# holds the time it took.
step_seconds=0
run_step() {
  local excerpt=1
  if [ "$1" = --no-excerpt ]; then
    excerpt=0
    shift
  fi
  local label="$1" log="$2"
  shift 2
  local started=$SECONDS said=$SECONDS count="" status=0
  echo "$label ..."
  step_label="$label"
  setpriv --pdeathsig TERM -- setsid bash -c "$stage_leader" stage "$@" >"$log" 2>&1 9>&- &
  step_pid=$!
  local pid=$step_pid
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.5
    count="$(step_count "$log")" || true
    if on_terminal; then
      printf '\r%s %s %s ' "$label" "$count" "$(say_seconds $((SECONDS - started)))"
      live_line=1
    elif [ $((SECONDS - said)) -ge "$quiet_seconds" ]; then
      echo "  ... ${count:+$count, }$(say_seconds $((SECONDS - started)))"
      said=$SECONDS
    fi
  done
  ! on_terminal || printf '\r\033[K'
  live_line=0
  wait "$pid" || status=$?
  step_pid=""
  step_label=""
  count="$(step_count "$log")" || true
  step_seconds=$((SECONDS - started))
  if [ "$status" -ne 0 ]; then
    echo "$label failed ($status) after $(say_seconds "$step_seconds"); all of it in $log"
    if [ "$excerpt" -eq 1 ]; then
      if grep -aq '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log" | head -n 60
      else
        tail -n 40 "$log"
      fi
    fi
    return "$status"
  fi
  # The count when it reached its end (a build with nothing to do shows [0/2]).
  [[ $count =~ ^\[([0-9]+)/([0-9]+)\]$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || count=""
  echo "$label: done in $(say_seconds "$step_seconds")${count:+ $count}"
}
