#ifndef QDL_CONSOLE_H
#define QDL_CONSOLE_H

#include "../geometry/torus.h"

/* What the tool prints on the console: the usage text, and console mode's declaration line. */
void print_usage(void);
void print_declaration(const QuarticTerms &terms);

#endif
