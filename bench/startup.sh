#!/bin/sh
# Startup cost of qdl against /bin/true, in instructions counted by
# callgrind (whole process, dynamic loader included; repeatable), and the
# heap it uses, as memcheck counts it (the C library's stdio buffers: the
# tool itself allocates nothing; memcheck cannot see the heap of a
# statically linked tool, so none is shown for one).  Then the wall-clock
# time of writing a new file and of replacing one, each of which syncs its
# temporary to disk before the rename: the sync's cost is the kernel's and
# the disk's, which no instruction count shows.  Several builds given are
# measured in the same run and shown side by side.  The runs happen in a
# scratch directory under BENCH_DIR (default: the system's temporary
# directory), so that the disk measured can be chosen.
# Usage: bench/startup.sh [path/to/qdl ...]    (default: build/qdl)
set -eu

command -v valgrind >/dev/null || { echo "startup.sh: valgrind is needed" >&2; exit 1; }
[ $# -gt 0 ] || set -- build/qdl
tools=
for t in "$@"; do
	[ -x "$t" ] || { echo "startup.sh: no qdl at $t; build it first" >&2; exit 1; }
	tools="$tools $(realpath "$t")"
done

scratch=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/qdl-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

count() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
		sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

heap() {
	if ! readelf -l "$1" 2>/dev/null | grep -q INTERP; then
		echo -
		return
	fi
	valgrind --tool=memcheck "$@" 2>&1 >/dev/null |
		sed -n 's/.*total heap usage: .* frees, \([0-9,]*\) bytes allocated.*/\1/p' | tr -d ,
}

now_ns() {
	date +%s%N
}

# wall QDL RUNS REPLACE: mean microseconds of a file run, on a new file or over an existing one
wall() {
	qdl=$1 runs=$2 replace=$3
	"$qdl" 1.1 2.3 timed.inc >/dev/null
	start=$(now_ns)
	i=0
	while [ $i -lt "$runs" ]; do
		if [ "$replace" = yes ]; then name=timed.inc; else name=timed$i.inc; fi
		"$qdl" 1.1 2.3 $name >/dev/null
		i=$((i + 1))
	done
	rm -f timed*.inc
	echo $(( ($(now_ns) - start) / runs / 1000 ))
}

# One line per build: its name, then instructions and heap of a new file,
# a replaced file and a console run.
base=$(count /bin/true)
results=
for qdl in $tools; do
	rm -f ring.inc
	new=$(count "$qdl" 1.1 2.3 ring.inc)
	replaced=$(count "$qdl" 1.1 2.3 ring.inc)
	console=$(count "$qdl" 1.1 2.3 x y)
	rm -f ring.inc
	new_heap=$(heap "$qdl" 1.1 2.3 ring.inc)
	replaced_heap=$(heap "$qdl" 1.1 2.3 ring.inc)
	console_heap=$(heap "$qdl" 1.1 2.3 x y)
	results="$results$qdl $new $new_heap $replaced $replaced_heap $console $console_heap
"
done

printf '%s' "$results" | awk -v base="$base" '
	{ name[NR] = $1; for (i = 2; i <= 7; i++) v[NR, i] = $i }
	END {
		printf "%-34s", "instructions (ratio to /bin/true)"
		for (b = 1; b <= NR; b++) printf "  %28s", name[b]
		printf "\n%-34s", "/bin/true"
		for (b = 1; b <= NR; b++) printf "  %12d %5.2f %9s", base, 1, "heap 0"
		split("qdl 1.1 2.3 ring.inc (new file)|qdl 1.1 2.3 ring.inc (replacing)|qdl 1.1 2.3 x y", run, "|")
		for (r = 1; r <= 3; r++) {
			printf "\n%-34s", run[r]
			for (b = 1; b <= NR; b++)
				printf "  %12d %5.2f %9s", v[b, 2 * r], v[b, 2 * r] / base, "heap " v[b, 2 * r + 1]
		}
		printf "\n"
	}'

runs=${BENCH_RUNS:-200}
echo
echo "wall clock in $(df -P . | awk 'NR == 2 { print $1 }'), mean of $runs runs:"
for qdl in $tools; do
	echo "  $qdl: new file $(wall "$qdl" "$runs" no) us, replacing $(wall "$qdl" "$runs" yes) us (each with its sync)"
done
