#ifndef QDL_NUMBER_H
#define QDL_NUMBER_H

#include <float.h>
#include <stddef.h>

enum {
	RADIUS_DECIMALS = 9,
	COEFFICIENT_DECIMALS = 11,
	/*
	 * The widest fixed-point text of a double: a sign, the 309 integer
	 * digits of DBL_MAX, the point and the decimals.  "%f" writes the
	 * exact decimal expansion of large values, never an exponent.
	 */
	NUMBER_ROOM = 1 + (DBL_MAX_10_EXP + 1) + 1 + COEFFICIENT_DECIMALS
};

/*
 * Text rendered into fixed room, as a stream would take it: enough for the
 * declaration file with every number at its widest, which declaration.cpp
 * proves as it compiles.
 */
enum { TEXT_ROOM = 1024 + 8 * NUMBER_ROOM };

struct Text {
	char bytes[TEXT_ROOM];
	size_t length;
};

/* Appends a double with a count of decimals. */
typedef void (*number_writer)(Text *text, double v, int decimals);

void write_trimmed_number(Text *text, double v, int decimals);
void write_fixed_number(Text *text, double v, int decimals);

#endif
