# shellcheck shell=sh
# What the test scripts and .ci/run share, in POSIX sh; each sources it:
#   . "$(dirname "$0")/lib.sh"

# markdown_block FILE NAME: the lines of the block that a Markdown document
# marks with <!-- NAME begin --> and <!-- NAME end -->, its fences left out
markdown_block() {
	sed -n "/^<!-- $2 begin -->\$/,/^<!-- $2 end -->\$/p" "$1" | sed '1d;$d' | grep -v '^```'
}

# manual_block FILE NAME: the lines of a block that a manual page's source
# marks with .\" NAME begin and .\" NAME end, as its reader sees them
# (\- and \(aq are - and ', the block requests dropped); FILE may be
# gzipped, as an installed manual is
manual_block() {
	gzip -dcf "$1" | sed -n "/^\\.\\\\\" $2 begin\$/,/^\\.\\\\\" $2 end\$/p" | sed '1d;$d' |
		grep -v -e '^\.nf$' -e '^\.fi$' -e '^\.RS$' -e '^\.RE$' | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g"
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

# is_png FILE: FILE begins as a PNG image does
is_png() {
	[ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
}

# rendered_cleanly WHAT LOG IMAGE: POV-Ray's output LOG shows no warning
# and no error, and IMAGE is a PNG; else a failure of WHAT, and status 1
rendered_cleanly() {
	if grep -E 'Warning:|Error' "$2"; then
		fail "$1: POV-Ray warned"
		return 1
	fi
	is_png "$3" || { fail "$1: no PNG $3"; return 1; }
}

# renders WHAT LOG DIR IMAGE COMMAND...: COMMAND, run in DIR with its
# output in LOG, succeeds and renders IMAGE (in DIR) as rendered_cleanly
# requires; else a failure of WHAT, with the log, and status 1
renders() {
	_what=$1 _log=$2 _dir=$3 _image=$4
	shift 4
	if ! (cd "$_dir" && "$@") >"$_log" 2>&1; then
		cat "$_log"
		fail "$_what: the commands failed"
		return 1
	fi
	rendered_cleanly "$_what" "$_log" "$_dir/$_image"
}

# the_sources WHAT README LICENSE POV SOURCE_README [crlf]: a release's
# README, LICENSE and ring.pov (paths) are SOURCE_README, and the licence
# and docs/ring.pov of the sources in $src, byte for byte, or with crlf
# each line ended by CR LF
# shellcheck disable=SC2154 # src is the sourcing script's
the_sources() {
	same_source "$1" "$2" "$5" "${6:-}"
	same_source "$1" "$3" "$src/LICENSE" "${6:-}"
	same_source "$1" "$4" "$src/docs/ring.pov" "${6:-}"
}

# same_source WHAT FILE SOURCE [crlf]: FILE is SOURCE, or SOURCE with CR LF
same_source() {
	if [ "${4:-}" = crlf ]; then
		sed 's/$/\r/' "$3" | cmp -s - "$2" || fail "$1: $(basename "$2") is not $3 with CR LF"
	else
		cmp -s "$3" "$2" || fail "$1: $(basename "$2") is not $3"
	fi
}
