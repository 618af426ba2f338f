// A qdl torus in POV-Ray 3.7.  The file's vectors have no commas, which
// only the 1.0 language reads, so it is included under #version 1.0 and
// the scene's own version is put back after it; its identifier is
// renamed, since 3.7 reserves the word torus.
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 6, -8> look_at <0, 0, 0> }
light_source { <10, 20, -10> color rgb 1 }
background { color rgb <0.2, 0.3, 0.5> }
#declare Scene_version = version;
#version 1.0;
#include "ring37.inc"
#version Scene_version;
object { Ring sturm pigment { color rgb <1, 0.5, 0.2> } }
