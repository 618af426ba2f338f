#!/bin/sh
# Fails when the tool would load the C++ runtime library when it runs:
# loading it costs several times a whole /bin/true.  The link line carries
# the C++ runtime for the static libraries' sake, and --as-needed drops it
# only while nothing uses it, so only the built binary can tell.
# Usage: runtime_deps.sh OBJDUMP path/to/qdl
set -eu
objdump=$1
binary=$2

deps=$("$objdump" -p "$binary" | sed -n 's/^ *NEEDED *//p; s/^.*DLL Name: *//p')
[ -n "$deps" ] || { echo "no dynamic dependencies read from $binary"; exit 1; }
echo "$deps"
if echo "$deps" | grep -Eq 'libstdc\+\+|libc\+\+'; then
	echo "FAIL: $binary needs the C++ runtime at run time"
	exit 1
fi
