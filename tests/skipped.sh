#!/bin/sh
# Lists the tests of the last ctest run in BUILD_DIR that reported
# themselves skipped, by reason, most often first: a GoogleTest skip names
# its reason on the line after "Skipped", a script's on a "skipped: " line.
# Usage: tests/skipped.sh BUILD_DIR
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "skipped.sh: no test run in $1"; exit 1; }
awk '
	/: Skipped$/ { getline; reasons[$0]++; n++ }
	/^skipped: / { reasons[substr($0, 10)]++; n++ }
	END {
		if (n == 0)
			print "no test skipped"
		for (r in reasons)
			printf "%5d skipped: %s\n", reasons[r], r
	}' "$log" | sort -rn
