# Sourced by scripts/demo.sh: tells the recoveries the install log shows,
# one line each, as they happen.
#   tell_recoveries < install.log
# reads the log's lines (CR LF, each after its time stamp) and prints, for
#   a part that failed and whose bytes moved to another mirror,
#   a part that stalled and whose bytes moved to a new part,
#   a block that failed its check and is fetched again (from which mirror),
#   a declined elevation and the answer to the question that follows,
# one line starting with "recovery: ". Other lines print nothing. The
# engine's and the setup program's own log lines are read as they stand.

# " on <mirror>" when the mirror is known.
on() { [ -z "$1" ] || printf ' on %s' "$1"; }

tell_recoveries() {
  # What the log said of each part so far: its mirror, why it failed, and the
  # failed or stalled part waiting for its replacement.
  local -A mirror_of=() why=() code=()
  local line failed="" stalled="" stalled_at=""
  local re_failed='Download_Internal Finish \(([0-9]+)\) ERROR: result\(([0-9]+)\) start\([0-9]+\) end\([0-9]+\) url\(([^)]*)\)'
  local re_error='curl request error, id\(([0-9]+)\) http result\([0-9]+\) http error\((.*)\)\.$'
  local re_retry='Download_Dispatch: Retrying failed item \(([0-9]+)\), range'
  local re_moved='Download_Dispatch: Creating new item \(([0-9]+)\) for range \(([0-9]+)-([0-9]+)\) using URL \(([^)]*)\)'
  local re_stall='Download_Dispatch: Item \(([0-9]+)\) timeout at pos \(([0-9]+)\), trying new URL'
  local re_stall_moved='Download_Dispatch: Creating new item \(([0-9]+)\) to handle timeout, range \(([0-9]+)-([0-9]+)\)'
  local re_nowhere='Download_Dispatch: Failed to get alternate URL for failed item \(([0-9]+)\)'
  local re_repair='Download_RepairData : GetBestURL Info, start\(([0-9]+)\), end\(([0-9]+)\), ID\(([0-9]+)\) url\(([^)]*)\)'
  local re_answer='RunPackage: after the declined elevation the user chose ([A-Za-z]+)\.'
  while IFS= read -r line; do
    line="${line%$'\r'}"
    if [[ $line =~ $re_error ]]; then
      why[${BASH_REMATCH[1]}]="${BASH_REMATCH[2]}"
    elif [[ $line =~ $re_failed ]]; then
      mirror_of[${BASH_REMATCH[1]}]="${BASH_REMATCH[3]}"
      code[${BASH_REMATCH[1]}]="${BASH_REMATCH[2]}"
      [ -n "${why[${BASH_REMATCH[1]}]:-}" ] || why[${BASH_REMATCH[1]}]="curl error ${BASH_REMATCH[2]}"
    elif [[ $line =~ $re_retry ]]; then
      failed="${BASH_REMATCH[1]}"
    elif [[ $line =~ $re_moved ]]; then
      mirror_of[${BASH_REMATCH[1]}]="${BASH_REMATCH[4]}"
      if [ -n "$failed" ]; then
        # curl's 28: no byte came within the transfer's limit, the mirror stalled.
        local how=failed
        [ "${code[$failed]:-}" != 28 ] || how=stalled
        echo "recovery: part $failed$(on "${mirror_of[$failed]:-}") $how (${why[$failed]:-an error}); bytes ${BASH_REMATCH[2]}-${BASH_REMATCH[3]} moved to ${BASH_REMATCH[4]}"
        failed=""
      fi
    elif [[ $line =~ $re_nowhere ]]; then
      echo "recovery: part ${BASH_REMATCH[1]}$(on "${mirror_of[${BASH_REMATCH[1]}]:-}") failed (${why[${BASH_REMATCH[1]}]:-an error}) and no other mirror can take its bytes"
      failed=""
    elif [[ $line =~ $re_stall ]]; then
      stalled="${BASH_REMATCH[1]}"
      stalled_at="${BASH_REMATCH[2]}"
    elif [[ $line =~ $re_stall_moved ]]; then
      if [ -n "$stalled" ]; then
        echo "recovery: part $stalled$(on "${mirror_of[$stalled]:-}") stalled at byte $stalled_at; bytes ${BASH_REMATCH[2]}-${BASH_REMATCH[3]} moved to a new part (${BASH_REMATCH[1]})"
        stalled=""
      fi
    elif [[ $line =~ $re_repair ]]; then
      mirror_of[${BASH_REMATCH[3]}]="${BASH_REMATCH[4]}"
      echo "recovery: block $((BASH_REMATCH[1] / 1048576)) (bytes ${BASH_REMATCH[1]}-${BASH_REMATCH[2]}) failed its MD5 check; fetched again from ${BASH_REMATCH[4]}"
    elif [[ $line == *"RunPackage: the elevation was declined; asking whether to try again."* ]]; then
      echo "recovery: the elevation was declined; the program asks whether to try again"
    elif [[ $line =~ $re_answer ]]; then
      echo "recovery: answered ${BASH_REMATCH[1]} after the declined elevation"
    fi
  done
}
