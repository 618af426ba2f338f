#!/bin/sh
# Fails when the tool would load the C++ runtime library when it runs:
# loading it costs several times a whole /bin/true.  The link line carries
# the C++ runtime for the static libraries' sake, and --as-needed drops it
# only while nothing uses it, so only the built binary can tell.  A
# statically linked tool has no dynamic section and loads nothing; given
# the word static, the script also fails on a binary that is not.
# Usage: runtime_deps.sh OBJDUMP path/to/qdl [static]
set -eu
objdump=$1
binary=$2
want=${3:-}

headers=$("$objdump" -p "$binary") || { echo "$objdump could not read $binary"; exit 1; }
[ -n "$headers" ] || { echo "$objdump printed nothing for $binary"; exit 1; }
deps=$(echo "$headers" | sed -n 's/^ *NEEDED *//p; s/^.*DLL Name: *//p')
if [ -z "$deps" ]; then
	if echo "$headers" | grep -q 'Dynamic Section'; then
		echo "no dynamic dependencies read from $binary"
		exit 1
	fi
	echo "$binary is linked statically: it loads nothing when it runs"
	exit 0
fi
echo "$deps"
if [ "$want" = static ]; then
	echo "FAIL: $binary is linked dynamically"
	exit 1
fi
if echo "$deps" | grep -Eq 'libstdc\+\+|libc\+\+'; then
	echo "FAIL: $binary needs the C++ runtime at run time"
	exit 1
fi
