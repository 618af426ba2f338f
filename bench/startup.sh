#!/bin/sh
# Startup cost of qdl against /bin/true, in instructions counted by
# callgrind (whole process, dynamic loader included; repeatable), and the
# heap it uses, as memcheck counts it (the C library's stdio buffers: the
# tool itself allocates nothing).  Then the wall-clock time of writing a
# new file and of replacing one, which syncs the file to disk first: the
# sync's cost is the kernel's and the disk's, which no instruction count
# shows.  The runs happen in a scratch directory under BENCH_DIR (default:
# the system's temporary directory), so that the disk measured can be chosen.
# Usage: bench/startup.sh [path/to/qdl]    (default: build/qdl)
set -eu

qdl=$(realpath "${1:-build/qdl}")
command -v valgrind >/dev/null || { echo "startup.sh: valgrind is needed" >&2; exit 1; }
[ -x "$qdl" ] || { echo "startup.sh: no qdl at $qdl; build it first" >&2; exit 1; }

scratch=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/qdl-bench-XXXXXX")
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

now_ns() {
	date +%s%N
}

# wall RUNS REPLACE: mean microseconds of a file run, on a new file or over an existing one
wall() {
	runs=$1 replace=$2
	"$qdl" 1.1 2.3 timed.inc >/dev/null
	start=$(now_ns)
	i=0
	while [ $i -lt "$runs" ]; do
		if [ "$replace" = yes ]; then name=timed.inc; else name=timed$i.inc; fi
		"$qdl" 1.1 2.3 $name >/dev/null
		i=$((i + 1))
	done
	echo $(( ($(now_ns) - start) / runs / 1000 ))
}

base=$(count /bin/true)
rm -f ring.inc
new=$(count "$qdl" 1.1 2.3 ring.inc)
replaced=$(count "$qdl" 1.1 2.3 ring.inc)
console=$(count "$qdl" 1.1 2.3 x y)
base_heap=$(heap /bin/true)
rm -f ring.inc
new_heap=$(heap "$qdl" 1.1 2.3 ring.inc)
replaced_heap=$(heap "$qdl" 1.1 2.3 ring.inc)
console_heap=$(heap "$qdl" 1.1 2.3 x y)

awk -v base="$base" -v new="$new" -v rep="$replaced" -v console="$console" \
    -v bh="$base_heap" -v nh="$new_heap" -v rh="$replaced_heap" -v ch="$console_heap" 'BEGIN {
	printf "%-36s %12s %6s %11s\n", "run", "instructions", "ratio", "heap bytes"
	printf "%-36s %12d %6.2f %11d\n", "/bin/true", base, 1, bh
	printf "%-36s %12d %6.2f %11d\n", "qdl 1.1 2.3 ring.inc (new file)", new, new / base, nh
	printf "%-36s %12d %6.2f %11d\n", "qdl 1.1 2.3 ring.inc (replacing)", rep, rep / base, rh
	printf "%-36s %12d %6.2f %11d\n", "qdl 1.1 2.3 x y", console, console / base, ch
}'

runs=${BENCH_RUNS:-200}
new_us=$(wall "$runs" no)
replaced_us=$(wall "$runs" yes)
echo
echo "wall clock in $(df -P . | awk 'NR == 2 { print $1 }'), mean of $runs runs:"
echo "  new file:   $new_us us"
echo "  replacing:  $replaced_us us (with the sync)"
