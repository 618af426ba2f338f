#include "radius.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/*
 * A radius is read the way atof reads a decimal number in the C locale:
 * leading white space, an optional sign, digits with an optional point,
 * an optional exponent that counts only when digits follow it, and
 * nothing after the first character that cannot continue the number; a
 * text with no number is 0.  The value is the correctly rounded double of
 * the whole text, every digit counted.  strtod also reads the words inf,
 * infinity and nan, which the checks and the fault rule then meet; it
 * would read hexadecimal too, but "0x10" is a 0 followed by junk here.
 *
 * C libraries differ on long texts (mingw-w64's strtod clamps an exponent
 * beyond 19999 before it counts the digits), so strtod is given a short
 * text of the same value instead: the significant digits with the point
 * folded into an exponent.  Past REDUCED_DIGITS digits only whether any
 * further digit is non-zero can matter, since no halfway point between two
 * doubles has more than 768 significant digits (the most are those of
 * odd multiples of 2^-1075 near 2^-1021); a kept '1' stands for them.
 * The exponent saturates at REDUCED_EXPONENT, far beyond any double of
 * REDUCED_DIGITS digits, and well inside what every strtod reads.
 */
enum { REDUCED_EXPONENT = 5000, EXPONENT_CEILING = 1000000000 };

static bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static long long saturate(long long v, long long bound)
{
	return v > bound ? bound : v < -bound ? -bound : v;
}

/* The exponent after an 'e', if digits follow it; 0 and p unmoved otherwise. */
static long long read_exponent(const char **p)
{
	const char *q = *p + 1;
	bool negative = false;
	long long e = 0;

	if (**p != 'e' && **p != 'E')
		return 0;
	if (*q == '+' || *q == '-')
		negative = *q++ == '-';
	if (!is_digit(*q))
		return 0;
	for (; is_digit(*q); q++)
		e = saturate(e * 10 + (*q - '0'), EXPONENT_CEILING);
	*p = q;
	return negative ? -e : e;
}

const char *reduce_radius_text(const char *text, char reduced[REDUCED_RADIUS_SIZE])
{
	const char *p = text + strspn(text, " \t\n\v\f\r");
	char *out = reduced;
	size_t kept = 0;
	long long scale = 0;	/* the value is the kept digits times 10^scale */
	bool dropped_non_zero = false, in_fraction = false;

	if (*p == '-')
		*out++ = '-';
	if (*p == '+' || *p == '-')
		p++;
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
		strcpy(out, "0");
		return reduced;
	}
	if (!is_digit(*p) && !(*p == '.' && is_digit(p[1])))
		return NULL;

	for (;; p++) {
		if (*p == '.' && !in_fraction) {
			in_fraction = true;
			continue;
		}
		if (!is_digit(*p))
			break;
		if (kept == 0 && *p == '0') {
			scale -= in_fraction;
		} else if (kept < REDUCED_DIGITS) {
			out[kept++] = *p;
			scale -= in_fraction;
		} else {
			dropped_non_zero |= *p != '0';
			scale += !in_fraction;
		}
	}
	if (kept == 0) {
		strcpy(out, "0");
		return reduced;
	}
	if (dropped_non_zero) {
		out[kept++] = '1';
		scale--;
	}
	scale = saturate(scale + read_exponent(&p), REDUCED_EXPONENT);
	snprintf(out + kept, REDUCED_RADIUS_SIZE - (out + kept - reduced), "e%lld", scale);
	return reduced;
}

double parse_radius(const char *text)
{
	char reduced[REDUCED_RADIUS_SIZE];
	const char *number = reduce_radius_text(text, reduced);

	return strtod(number ? number : text, NULL);
}
