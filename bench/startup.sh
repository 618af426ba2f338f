#!/bin/sh
# Startup cost of qdl against /bin/true, in instructions counted by
# callgrind (whole process, dynamic loader included; repeatable), and the
# heap it uses, as memcheck counts it (the C library's stdio buffers: the
# tool itself allocates nothing).
# Usage: bench/startup.sh [path/to/qdl]    (default: build/qdl)
set -eu

qdl=$(realpath "${1:-build/qdl}")
command -v valgrind >/dev/null || { echo "startup.sh: valgrind is needed" >&2; exit 1; }
[ -x "$qdl" ] || { echo "startup.sh: no qdl at $qdl; build it first" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

count() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

heap() {
	valgrind --tool=memcheck "$@" 2>&1 >/dev/null |
		sed -n 's/.*total heap usage: .* frees, \([0-9,]*\) bytes allocated.*/\1/p' | tr -d ,
}

base=$(count /bin/true)
file=$(count "$qdl" 1.1 2.3 ring.inc)
console=$(count "$qdl" 1.1 2.3 x y)
base_heap=$(heap /bin/true)
file_heap=$(heap "$qdl" 1.1 2.3 ring.inc)
console_heap=$(heap "$qdl" 1.1 2.3 x y)

awk -v base="$base" -v file="$file" -v console="$console" \
    -v bh="$base_heap" -v fh="$file_heap" -v ch="$console_heap" 'BEGIN {
	printf "%-28s %12s %6s %11s\n", "run", "instructions", "ratio", "heap bytes"
	printf "%-28s %12d %6.2f %11d\n", "/bin/true", base, 1, bh
	printf "%-28s %12d %6.2f %11d\n", "qdl 1.1 2.3 ring.inc", file, file / base, fh
	printf "%-28s %12d %6.2f %11d\n", "qdl 1.1 2.3 x y", console, console / base, ch
}'
