// A qdl torus in POV-Ray 3.7: the file is read under #version 1.0, since its
// vectors have no commas, with the identifier renamed, since 3.7 reserves torus.
#version 1.0;
#include "ring37.inc"
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 6, -8> look_at <0, 0, 0> }
light_source { <10, 20, -10> color rgb 1 }
background { color rgb <0.2, 0.3, 0.5> }
object { Ring sturm pigment { color rgb <1, 0.5, 0.2> } }
