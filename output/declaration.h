#ifndef QDL_DECLARATION_H
#define QDL_DECLARATION_H

#include <stdio.h>

#include "../geometry/torus.h"
#include "number.h"

void write_declaration_line(FILE *f, const QuarticTerms &t, number_writer put);
void write_declaration_file(FILE *f, const TorusSpecs &radii);

#endif
