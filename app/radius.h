#ifndef QDL_RADIUS_H
#define QDL_RADIUS_H

enum {
	REDUCED_DIGITS = 800,
	/* a sign, the digits, a sticky digit, "e", the exponent's sign and digits, the terminator */
	REDUCED_RADIUS_SIZE = 1 + REDUCED_DIGITS + 1 + 1 + 1 + 4 + 1
};

/*
 * The short decimal text of the same value as a radius text ("12.5e1" is
 * "125e0"), or NULL when the text starts with no decimal number (a word
 * such as inf, or nothing at all), which strtod then reads itself.
 */
const char *reduce_radius_text(const char *text, char reduced[REDUCED_RADIUS_SIZE]);
double parse_radius(const char *text);

#endif
