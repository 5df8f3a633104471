#!/usr/bin/env bash
# The summary that ends scripts/test.sh, from a real ctest run of a small
# table of tests: a failed case with the lines of its failure (not the
# test program's chatter), a time-out and a missing program named as such,
# a skipped case with the reason it gave, and the count line last.
#   test-summary.sh <source tree>
set -uo pipefail
source_tree="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
# Tests that print as a GoogleTest program does: its RUN line, its lines, its end.
case_output() { printf '%s\n' "Running main() from gtest_main.cc" "[ RUN      ] $1" "${@:3}" "[  $2] $1 (1 ms)"; }
case_output Table.Fails "FAILED  " "table.cpp:12: Failure" "Expected equality of these values:" "  2" "  3" >"$work/fails.txt"
case_output Table.Skips "SKIPPED " "table.cpp:20: Skipped" "raw ICMP sockets need root here" >"$work/skips.txt"
cat >"$work/CTestTestfile.cmake" <<TABLE
add_test(Table.Passes true)
add_test(Table.Fails bash -c "cat $work/fails.txt; exit 1")
add_test(Table.Skips cat $work/skips.txt)
set_tests_properties(Table.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
add_test(Table.Hangs sleep 30)
set_tests_properties(Table.Hangs PROPERTIES TIMEOUT 1)
add_test(Table.Missing $work/no-such-program)
TABLE
(cd "$work" && timeout 60 ctest --output-on-failure --output-junit "$work/tests.xml" >"$work/tests.log" 2>&1)
python3 "$source_tree/scripts/lib/test-summary.py" --log "$work/tests.log" --log "$work/absent.log" \
  "$work/tests.xml" "$work/absent.xml" >"$work/summary.txt"
code=$?
[ "$code" -eq 1 ] || fail "a run with failures summed up with $code, not 1"
expected="failed: Table.Fails
    table.cpp:12: Failure
    Expected equality of these values:
      2
      3
failed: Table.Hangs (Timeout)
failed: Table.Missing (Unable to find executable)
skipped: Table.Skips: raw ICMP sockets need root here
tests: 1 passed, 3 failed, 1 skipped"
# The missing program's own line from ctest is kept under its name.
got="$(grep -v '^    Unable to find executable' "$work/summary.txt")"
[ "$got" = "$expected" ] || fail "the summary differs: $(diff <(echo "$expected") <(echo "$got"))"
# A run where every test passed, and one that ran nothing.
printf 'add_test(Table.Passes true)\n' >"$work/CTestTestfile.cmake"
(cd "$work" && ctest --output-junit "$work/passed.xml" >/dev/null 2>&1)
got="$(python3 "$source_tree/scripts/lib/test-summary.py" "$work/passed.xml")"
code=$?
[ "$code" -eq 0 ] && [ "$got" = "tests: 1 passed, 0 failed, 0 skipped" ] || fail "a passed run: $code, $got"
python3 "$source_tree/scripts/lib/test-summary.py" "$work/absent.xml" >/dev/null
[ $? -eq 1 ] || fail "a run with no test passed the summary"
if [ "$failed" -ne 0 ]; then
  echo "---- the summary ----"
  cat "$work/summary.txt"
  exit 1
fi
echo "failures with their lines, a time-out, a missing program, a skip with its reason, the count"
