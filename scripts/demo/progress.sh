# Sourced by scripts/demo.sh: what runs is said at once, and nothing leaves
# the user more than a few seconds without a word. On a terminal one live
# line follows a long stage; into a file or a pipe plain lines do: one when
# what they show changes (at most one a second), and one every few seconds
# while it does not.
#   DEMO_QUIET_SECONDS        seconds between plain lines that show no change (5)
#   DEMO_NO_PROGRESS_SECONDS  the watchdog: seconds without any change of the
#                             program's page, percentage or install log (60)

demo_helpers="$(dirname "${BASH_SOURCE[0]}")"
source "$demo_helpers/recoveries.sh"
source "$demo_helpers/../lib/stages.sh"

no_progress_seconds="${DEMO_NO_PROGRESS_SECONDS:-60}"

# The program's state as status.txt has it ("page=download percent=45
# speed=5242880"), in words: "download   45 %   5.00 MiB/s".
describe_status() {
  local page="" percent="" speed=""
  read -r page percent speed <<<"$1"
  page="${page#page=}"
  percent="${percent#percent=}"
  speed="${speed#speed=}"
  [ -n "$page" ] && [ "$page" != none ] || page=starting
  if [ "$page" = download ]; then
    printf '%-9s %3s %%  %6s MiB/s' "$page" "${percent:-0}" "$(awk -v b="${speed:-0}" 'BEGIN { printf "%.2f", b / 1048576 }')"
  elif [ "$page" = install ]; then
    printf '%-9s %3s %%' "$page" "${percent:-0}"
  else
    printf '%s' "$page"
  fi
}

# Where the program was, in words for a sentence: "on the download page at
# 21 %", "on the welcome page", "while it was starting" or "while it was
# closing".
page_words() {
  local page="" percent=""
  read -r page percent _ <<<"$1"
  page="${page#page=}"
  percent="${percent#percent=}"
  case "$page" in
    "" | none | starting) echo "while it was starting" ;;
    closing) echo "while it was closing" ;;
    download | install) echo "on the $page page at ${percent:-0} %" ;;
    *) echo "on the $page page" ;;
  esac
}

# read_status FRAMES: status.txt's line into `status`. Once the dialog has
# shown a page (`shown_page`), its page "none" is the program closing.
read_status() {
  status=""
  [ ! -s "$1/status.txt" ] || read -r status <"$1/status.txt" || true
  case "$status" in
    "" | page=none*) [ -z "$shown_page" ] || status="page=closing${status#page=none}" ;;
    *) shown_page=1 ;;
  esac
}

# follow_program PID FRAMES INSTALL_LOG RECOVERIES: follows the setup
# program until it ends. Shows its page, percentage and speed (FRAMES's
# status.txt) and the recoveries its install log tells of (kept in
# RECOVERIES too). With no change of the page, the percentage or the log for
# DEMO_NO_PROGRESS_SECONDS, it says where the program stopped and returns 1
# (the program still runs: the caller ends it); 0 when the program ended.
follow_program() {
  local pid="$1" frames="$2" log="$3" recoveries="$4" shown_page=""
  local started changed now status="" seen="" size=0 seen_size=0 line key shown_key="" shown_at=0 told=0 count
  started=$(now_ms)
  changed=$started
  : >"$recoveries"
  # The log may not exist yet: tail waits for it, and ends once the program has.
  tail -n +1 -F --pid="$pid" "$log" 2>/dev/null 9>&- | tell_recoveries >>"$recoveries" 9>&- &
  local reader=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(now_ms)
    read_status "$frames"
    size=$(stat -c %s "$log" 2>/dev/null || echo 0)
    if [ "$status" != "$seen" ] || [ "$size" != "$seen_size" ]; then
      changed=$now
      seen="$status"
      seen_size="$size"
    fi
    count=$(wc -l <"$recoveries")
    if [ "$count" -gt "$told" ]; then
      ! on_terminal || printf '\r\033[K'
      sed -n "$((told + 1)),${count}p" "$recoveries"
      told=$count
    fi
    line="$(describe_status "$status")"
    if on_terminal; then
      printf '\r%-36s' "$line"
      live_line=1
    else
      # A plain line when the page or the percentage changes, at most one a
      # second, and one every few seconds while nothing does.
      key="$(describe_status "${status% speed=*}")"
      if { [ "$key" != "$shown_key" ] && [ $((now - shown_at)) -ge 1000 ]; } ||
        [ $((now - shown_at)) -ge $((quiet_seconds * 1000)) ]; then
        printf '%5d s  %s\n' $(((now - started) / 1000)) "$line"
        shown_key="$key"
        shown_at=$now
      fi
    fi
    if [ $((now - changed)) -ge $((no_progress_seconds * 1000)) ]; then
      close_live_line
      echo "the setup program made no progress for $no_progress_seconds s: it stopped on $(describe_status "$status")"
      echo "its install log's last line: $(tail -n 1 "$log" 2>/dev/null | tr -d '\r')"
      kill "$reader" 2>/dev/null || true
      return 1
    fi
    sleep 0.2
  done
  # The last state, when the one-a-second rule held it back.
  read_status "$frames"
  now=$(now_ms)
  if on_terminal; then
    close_live_line
  elif [ -n "$status" ] && [ "$(describe_status "${status% speed=*}")" != "$shown_key" ]; then
    printf '%5d s  %s\n' $(((now - started) / 1000)) "$(describe_status "$status")"
  fi
  # The log's last lines are read once the program has ended.
  wait "$reader" 2>/dev/null || true
  count=$(wc -l <"$recoveries")
  [ "$count" -le "$told" ] || sed -n "$((told + 1)),${count}p" "$recoveries"
  return 0
}
