# shellcheck shell=sh
# What the test scripts and .ci/run share, in POSIX sh; each sources it:
#   . "$(dirname "$0")/lib.sh"

# markdown_block FILE NAME: the lines of the block that a Markdown document
# marks with <!-- NAME begin --> and <!-- NAME end -->, its fences left out
markdown_block() {
	sed -n "/^<!-- $2 begin -->\$/,/^<!-- $2 end -->\$/p" "$1" | sed '1d;$d' | grep -v '^```'
}

# fail WHAT: reports a failed check, counted in failures
failures=0
fail() {
	echo "FAIL $*"
	failures=$((failures + 1))
}

# The renders that the tests compare: W by H pixels, without antialiasing.
W=160
H=120

# render DIR SCENE NAME: renders SCENE in DIR with POV-Ray, and keeps the
# pixels alone as DIR/NAME.rgb (the image's header carries the render date);
# where povray fails, shows its log and returns 1
render() {
	(cd "$1" && povray -D -GA -A +W$W +H$H +FP +I"$2" +O"$3.ppm") >"$1/$3.render.log" 2>&1 ||
		{ cat "$1/$3.render.log"; return 1; }
	tail -c $((W * H * 3)) "$1/$3.ppm" >"$1/$3.rgb"
}

# differing_bytes A B: how many bytes of A and B differ
differing_bytes() {
	cmp -l "$1" "$2" | wc -l
}

# same_pixels WHAT QUARTIC PRIMITIVE EMPTY: the render of the quartic is
# the render of POV-Ray's torus primitive, byte for byte, and the torus
# covers a fiftieth of the image at least, so that an empty frame cannot
# pass (EMPTY is the same scene without it)
same_pixels() {
	covered=$(differing_bytes "$3" "$4")
	differ=$(differing_bytes "$2" "$3")
	if [ "$covered" -lt $((W * H * 3 / 50)) ]; then
		fail "$1: the torus covers too little of the image ($covered bytes)"
	elif [ "$differ" -ne 0 ]; then
		fail "$1: $differ of $((W * H * 3)) bytes differ from the torus primitive"
	else
		echo "ok   $1: identical to the torus primitive ($covered bytes of torus)"
	fi
}
