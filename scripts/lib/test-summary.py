#!/usr/bin/env python3
"""What a test run came to, from ctest's JUnit files, for scripts/test.sh.

    test-summary.py [--log LOG]... RESULTS.xml...

Prints each failed test with how it ended (ctest's word in a LOG, its
console output: a time-out, a crash) and the lines its failure printed,
each skipped test with the reason it gave, and last the count line
"tests: N passed, N failed, N skipped". A test ctest could not run (its
program missing) has failed. A results file that is missing (its run never
started) counts as nothing. Exits 1 when a test failed or no test ran.
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree

EXCERPT_LINES = 40


def failure_lines(output):
    """The lines of a test's own failure: a GoogleTest case's from its
    RUN line to its FAILED line, another command's last lines."""
    lines = output.splitlines()
    run = [i for i, line in enumerate(lines) if line.startswith("[ RUN      ]")]
    if run:
        body = lines[run[-1] + 1:]
        ended = [i for i, line in enumerate(body) if line.startswith("[  FAILED  ]")]
        if ended:
            body = body[:ended[0]]
    else:
        body = lines
    if len(body) > EXCERPT_LINES:
        body = ["..."] + body[-EXCERPT_LINES:]
    return body


def skip_reason(case, output):
    """The reason a skipped GoogleTest case gave (the lines after its
    "file:line: Skipped"), or what ctest says of a test it did not run."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line):
            reason = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                reason.append(text.strip())
            return " ".join(text for text in reason if text) or "no reason given"
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    if message and message != "SKIP_REGULAR_EXPRESSION_MATCHED":
        return message
    return "not run"


def endings(logs):
    """ctest's word for each test's end, from its console lines
    ("  3/9 Test  #3: Name ......***Timeout   1.00 sec")."""
    words = {}
    for log in logs:
        try:
            with open(log, errors="replace") as lines:
                for line in lines:
                    found = re.search(r"Test +#\d+: (\S+) \.*\s*(?:\*\*\*)?(.+?)\s+[\d.]+ sec$", line)
                    if found:
                        words[found.group(1)] = found.group(2).strip()
        except OSError:
            pass
    return words


def main(logs, paths):
    words = endings(logs)
    passed, failed, skipped = 0, [], []
    for path in paths:
        try:
            suite = ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError):
            continue
        for case in suite.iter("testcase"):
            output = case.findtext("system-out") or ""
            name = case.get("name")
            skip = case.find("skipped")
            not_run = skip is not None and skip.get("message") not in (None, "", "SKIP_REGULAR_EXPRESSION_MATCHED")
            if case.find("failure") is not None or case.get("status") == "fail" or (
                    not_run and case.get("status") == "notrun"):
                word = words.get(name, "")
                if not_run:
                    word = skip.get("message")
                failed.append((name, word, failure_lines(output)))
            elif case.get("status") in ("notrun", "disabled") or skip is not None:
                skipped.append((case.get("name"), skip_reason(case, output)))
            else:
                passed += 1
    for name, word, lines in failed:
        print(f"failed: {name}" + (f" ({word})" if word and word != "Failed" else ""))
        for line in lines:
            print(f"    {line}")
    for name, reason in skipped:
        print(f"skipped: {name}: {reason}")
    print(f"tests: {passed} passed, {len(failed)} failed, {len(skipped)} skipped")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    arguments = argparse.ArgumentParser(description="What a test run came to.")
    arguments.add_argument("--log", action="append", default=[], help="ctest's console output")
    arguments.add_argument("results", nargs="+", help="ctest's JUnit file")
    options = arguments.parse_args()
    sys.exit(main(options.log, options.results))
