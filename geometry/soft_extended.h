#ifndef QDL_SOFT_EXTENDED_H
#define QDL_SOFT_EXTENDED_H

#include <stdint.h>

/*
 * A binary floating type with a 64-bit significand and round to nearest,
 * even on ties: the x87 extended format's arithmetic, in integers, for
 * platforms whose long double is something else.  Its exponent is not
 * bounded; the geometry's values, squares of doubles at most, stay far
 * inside the hardware format's range, so the two cannot differ there.
 */
enum { SOFT_ZERO, SOFT_FINITE, SOFT_INFINITE, SOFT_NAN };

struct soft_extended {
	uint64_t significand;	/* leading bit set when finite */
	int32_t exponent;	/* value = significand * 2^(exponent - 63) */
	bool negative;
	unsigned char kind;
};

soft_extended soft_from_double(double d);
double soft_to_double(soft_extended x);
soft_extended soft_add(soft_extended a, soft_extended b);
soft_extended soft_sub(soft_extended a, soft_extended b);
soft_extended soft_mul(soft_extended a, soft_extended b);
soft_extended soft_half(soft_extended x);

#endif
