#!/bin/sh
# Lists the tests of the last ctest run in BUILD_DIR that reported
# themselves skipped: how many, then each reason with the number of tests
# it skips, most often first.  A GoogleTest skip names its reasons on the
# line after "Skipped", a script's on a "skipped: " line; a test that
# lacks several needs gives their reasons apart, separated by "; ", and
# is counted under each.
# Usage: tests/skipped.sh BUILD_DIR
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "skipped.sh: no test run in $1"; exit 1; }
reasons=$(awk '
	function count(line,    parts, k, i) {
		k = split(line, parts, "; ")
		for (i = 1; i <= k; i++)
			reasons[parts[i]]++
	}
	/: Skipped$/ { getline; count($0) }
	/^skipped: / { count(substr($0, 10)) }
	END {
		for (r in reasons)
			printf "%5d skipped: %s\n", reasons[r], r
	}' "$log" | sort -rn)
tests=$(awk '/: Skipped$/ || /^skipped: / { n++ } END { print n + 0 }' "$log")
if [ "$tests" -eq 0 ]; then
	echo "no test skipped"
else
	echo "$tests tests skipped, for these reasons (a test skipped for several counts under each):"
	echo "$reasons"
fi
