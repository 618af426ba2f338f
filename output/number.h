#ifndef QDL_NUMBER_H
#define QDL_NUMBER_H

#include <stdio.h>

enum {
	RADIUS_DECIMALS = 9,
	COEFFICIENT_DECIMALS = 11,
	MAX_DECIMALS = COEFFICIENT_DECIMALS
};

/* A function that writes a double with a count of decimals. */
typedef void (*number_writer)(FILE *f, double v, int decimals);

void write_trimmed_number(FILE *f, double v, int decimals);
void write_fixed_number(FILE *f, double v, int decimals);

#endif
