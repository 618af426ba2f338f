#!/bin/sh
# Renders the picture of the README (docs/torus.png): the torus that
# `qdl 1 3` declares, as POV-Ray 3.7 reads it (identifier renamed, file read
# under #version 1.0), to PNG, torus.png in the current directory unless
# given.  Its area light is jittered: two renders differ a little.
# Usage: docs/render-example.sh [path/to/qdl [PNG]]    (default: build/qdl)
set -eu

command -v povray >/dev/null || { echo "render-example.sh: povray is needed" >&2; exit 1; }
qdl=$(realpath "${1:-build/qdl}")
png=$(realpath "${2:-torus.png}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

"$qdl" 1 3 ring.inc >/dev/null
sed 's/^#declare torus = /#declare Ring = /' ring.inc >ring37.inc

cat >torus.pov <<'POV'
#version 1.0;
#include "ring37.inc"
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 6, -10.5> look_at <0, -0.4, 0> angle 40 }
light_source { <-8, 14, -10> color rgb <1, 0.97, 0.92> area_light <3, 0, 0>, <0, 0, 3>, 5, 5 jitter adaptive 1 }
light_source { <10, 6, -4> color rgb <0.25, 0.3, 0.4> shadowless }
sky_sphere { pigment { gradient y color_map { [0 color rgb <0.85, 0.88, 0.95>] [1 color rgb <0.35, 0.45, 0.7>] } } }
plane { y, -1
	pigment { checker color rgb <0.9, 0.9, 0.88> color rgb <0.55, 0.58, 0.62> scale 1.5 }
	finish { diffuse 0.8 reflection 0.08 } }
object { Ring sturm
	pigment { color rgb <0.9, 0.3, 0.08> }
	finish { diffuse 0.7 specular 0.6 roughness 0.02 reflection 0.05 } }
POV

povray -D -GA +A0.1 +AM2 +W720 +H405 +FN +Itorus.pov +Otorus.png >render.log 2>&1 ||
	{ cat render.log >&2; exit 1; }
cp torus.png "$png"
echo "wrote $png"
