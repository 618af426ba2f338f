#ifndef QDL_DECLARATION_H
#define QDL_DECLARATION_H

#include "../geometry/torus.h"
#include "number.h"

/* Each appends to the text: the declaration line alone, or the whole file. */
void write_declaration_line(Text *text, const QuarticTerms &t, number_writer put);
void write_declaration_file(Text *text, const TorusSpecs &radii, const QuarticTerms &terms);

#endif
