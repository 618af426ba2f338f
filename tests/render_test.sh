#!/bin/sh
# Renders the quartic that qdl declares with POV-Ray 3.7, and the same scene
# with POV-Ray's own torus primitive, and requires the two images to be the
# same pixel for pixel, for a handful of tori from thin to large.  Then the
# recipe that the manual and the README give for POV-Ray 3.7, run as they
# show it: the same text in both, its scene docs/ring.pov, no warning, and
# the same pixels as the primitive.
# Usage: render_test.sh path/to/qdl SOURCE_DIR    Exit 77 (skipped) without povray.
# QDL_LAUNCH, if set, is the emulator that runs a cross-built qdl.
set -eu

command -v povray >/dev/null || { echo "povray not found: skipped"; exit 77; }
qdl=$(realpath "$1")
source_dir=$(realpath "$2")

W=160
H=120
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# scene NAME OUTER OBJECT...: one small image, lit and framed for the torus.
scene() {
	name=$1 outer=$2
	shift 2
	{
		cat
		echo "global_settings { assumed_gamma 1.0 }"
		echo "camera { location <0, $outer * 2, -$outer * 2.7> look_at <0, 0, 0> angle 40 }"
		echo "light_source { <$outer * 3, $outer * 7, -$outer * 5> color rgb 1 }"
		echo "background { color rgb <0.1, 0.1, 0.15> }"
		echo "$*"
	} >"$name.pov"
	povray -D -GA -A +W$W +H$H +FP +I"$name.pov" +O"$name.ppm" >"$name.log" 2>&1 ||
		{ cat "$name.log"; echo "povray failed on $name.pov"; exit 1; }
	# the pixels alone: the header carries the render date
	tail -c $((W * H * 3)) "$name.ppm" >"$name.rgb"
}

differing_bytes() {
	cmp -l "$1" "$2" | wc -l
}

# Nothing but the uniform background, the same from every camera: what
# each torus must cover part of, so that an empty frame cannot pass.
printf '#version 3.7;\n' | scene empty 1 ""

failures=0
for radii in "0.5 1" "1 3" "1.9 2.1" "0.1 0.3" "7.3 12.9" "1000 2000" "150 2000"; do
	set -- $radii
	inner=$1 outer=$2
	# shellcheck disable=SC2086 # QDL_LAUNCH is words: an emulator and its options
	${QDL_LAUNCH:-} "$qdl" "$inner" "$outer" ring.inc >/dev/null
	# 3.x reserves the word torus; the file itself stays as qdl wrote it
	sed 's/^#declare torus = /#declare QdlTorus = /' ring.inc >ring37.inc

	printf '#version 1.0;\n#include "ring37.inc"\n#version 3.7;\n' |
		scene quartic "$outer" "object { QdlTorus sturm pigment { color rgb <1, 0.5, 0.2> } }"
	printf '#version 3.7;\n' |
		scene primitive "$outer" "torus { ($inner + $outer) / 2, ($outer - $inner) / 2 sturm pigment { color rgb <1, 0.5, 0.2> } }"

	covered=$(differing_bytes primitive.rgb empty.rgb)
	differ=$(differing_bytes quartic.rgb primitive.rgb)
	if [ "$covered" -lt $((W * H * 3 / 50)) ]; then
		echo "FAIL $inner $outer: the torus covers too little of the image ($covered bytes)"
		failures=$((failures + 1))
	elif [ "$differ" -ne 0 ]; then
		echo "FAIL $inner $outer: $differ of $((W * H * 3)) bytes differ from the torus primitive"
		failures=$((failures + 1))
	else
		echo "ok   $inner $outer: identical to the torus primitive ($covered bytes of torus)"
	fi
done
# recipe FILE BEGIN END: the lines between two marker lines, as the reader
# sees them (troff's \- and \(aq are - and ', a man page's block requests dropped).
recipe() {
	sed -n "/$2/,/$3/p" "$1" | sed '1d;$d' | grep -v -e '^\.nf$' -e '^\.fi$' -e '^\.RS$' -e '^\.RE$' -e '^```' |
		sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g"
}

manual=$source_dir/docs/qdl.1
recipe "$manual" '^\.\\" recipe scene begin$' '^\.\\" recipe scene end$' >manual-scene.pov
recipe "$manual" '^\.\\" recipe commands begin$' '^\.\\" recipe commands end$' >manual-commands.sh
recipe "$source_dir/README.md" '^<!-- recipe commands begin -->$' '^<!-- recipe commands end -->$' >readme-commands.sh
check() {
	if ! "$@" >/dev/null; then
		echo "FAIL recipe: $*"
		failures=$((failures + 1))
	fi
}
check cmp manual-scene.pov "$source_dir/docs/ring.pov"
check cmp manual-commands.sh readme-commands.sh
check grep -q . manual-commands.sh

mkdir recipe recipe/bin
# shellcheck disable=SC2086
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${QDL_LAUNCH:-}" "$qdl" >recipe/bin/qdl
chmod +x recipe/bin/qdl
cp "$source_dir/docs/ring.pov" recipe/ring.pov
if ! (cd recipe && PATH="$PWD/bin:$PATH" sh -e ../manual-commands.sh) >recipe.log 2>&1; then
	cat recipe.log
	echo "FAIL recipe: the commands failed"
	failures=$((failures + 1))
elif grep -E 'Warning:|Possible .*Error|Error' recipe.log; then
	echo "FAIL recipe: POV-Ray warned"
	failures=$((failures + 1))
elif [ ! -s recipe/ring.png ]; then
	echo "FAIL recipe: no ring.png"
	failures=$((failures + 1))
else
	# its pixels, against the same scene with the primitive in place of the quartic
	(cd recipe && povray -D -GA +W$W +H$H +FP +Iring.pov +Oquartic.ppm) >/dev/null 2>&1
	sed 's/^object { Ring sturm /torus { 2, 1 sturm /' recipe/ring.pov >recipe/primitive.pov
	(cd recipe && povray -D -GA +W$W +H$H +FP +Iprimitive.pov +Oprimitive.ppm) >/dev/null 2>&1
	sed 's/^object { Ring .*//' recipe/ring.pov >recipe/empty.pov
	(cd recipe && povray -D -GA +W$W +H$H +FP +Iempty.pov +Oempty.ppm) >/dev/null 2>&1
	for image in quartic primitive empty; do
		tail -c $((W * H * 3)) recipe/$image.ppm >recipe/$image.rgb
	done
	covered=$(differing_bytes recipe/primitive.rgb recipe/empty.rgb)
	differ=$(differing_bytes recipe/quartic.rgb recipe/primitive.rgb)
	if [ "$covered" -lt $((W * H * 3 / 50)) ] || [ "$differ" -ne 0 ]; then
		echo "FAIL recipe: $differ bytes differ from the primitive, which covers $covered"
		failures=$((failures + 1))
	else
		echo "ok   the documented recipe: identical to the torus primitive ($covered bytes of torus)"
	fi
fi
exit $((failures > 0))
