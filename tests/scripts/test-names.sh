#!/usr/bin/env bash
# Every test's name reads the same from build to build: no parameterised
# case is named, nor printed, by the test framework's byte dump of its
# record ("80-byte object <B5-10 A8-E2 ...>", heap addresses included).
# Checks the names ctest lists and each test program's own list, whose
# "GetParam() =" text a failure prints.
#   test-names.sh <build folder>
set -uo pipefail
build="$1"
source "$(dirname "$0")/checks.sh"
dump='-byte object <'
names="$(cd "$build" && ctest -N 2>&1)" || fail "ctest -N failed: $names"
count="$(grep -c '^ *Test *#' <<<"$names")"
[ "$count" -gt 0 ] || fail "ctest lists no test"
while IFS= read -r line; do
  fail "a test name carries its record's bytes or a comment: ${line:0:160}"
done < <(grep -E '^ *Test *#[0-9]+: .*(#|GetParam|'"$dump"')' <<<"$names")
# The test programs, from the commands ctest runs.
programs="$(cd "$build" && ctest --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if command and "--gtest_filter" in " ".join(command) and command[0] not in seen:
        seen.add(command[0])
        print(command[0])
')"
[ -n "$programs" ] || fail "ctest runs no test program"
while IFS= read -r program; do
  [ -n "$program" ] || continue
  listed="$(timeout 60 "$program" --gtest_list_tests 2>&1)" || { fail "$program --gtest_list_tests failed"; continue; }
  while IFS= read -r line; do
    fail "$(basename "$program") prints a case by its bytes: ${line:0:160}"
  done < <(grep -F -- "$dump" <<<"$listed")
done <<<"$programs"
[ "$failed" -eq 0 ] || exit 1
echo "$count test names, $(wc -l <<<"$programs") test programs: every case named and printed by words"
