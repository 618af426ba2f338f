/*
 * Takes the command line through to an exit status: 0, 1 or 3.
 */
#ifndef QDL_GENERATOR_H
#define QDL_GENERATOR_H

int run_generator(int argc, char **argv);

#endif
