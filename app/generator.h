#ifndef QDL_GENERATOR_H
#define QDL_GENERATOR_H

#include "../geometry/torus.h"

int run_generator(int argc, char **argv);
void print_usage(void);
void print_declaration(const TorusSpecs &radii);

#endif
