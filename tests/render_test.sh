#!/bin/sh
# Renders the quartic that qdl declares with POV-Ray 3.7, and the same scene
# with POV-Ray's own torus primitive, and requires the two images to be the
# same pixel for pixel, for a handful of tori from thin to large.  (The
# documents' recipes are documents_test.sh's.)
# Usage: render_test.sh path/to/qdl    Exit 77 (skipped) without povray.
# QDL_LAUNCH, if set, is the emulator that runs a cross-built qdl.
set -eu

# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
command -v povray >/dev/null || { echo "skipped: povray is not installed (Debian: povray)"; exit 77; }
qdl=$(realpath "$1")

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
	render . "$name.pov" "$name" || { echo "povray failed on $name.pov"; exit 1; }
}

# Nothing but the uniform background, the same from every camera: what
# each torus must cover part of, so that an empty frame cannot pass.
printf '#version 3.7;\n' | scene empty 1 ""

for radii in "0.5 1" "1 3" "1.9 2.1" "0.1 0.3" "0.03 0.09" "7.3 12.9" "1000 2000" "150 2000" "5000 10000"; do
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

	same_pixels "$inner $outer" quartic.rgb primitive.rgb empty.rgb
done
exit $((failures > 0))
