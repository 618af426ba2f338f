#include "number.h"

#include <float.h>
#include <string.h>

/*
 * Room for the widest fixed-point text of a double: a sign, the 309
 * integer digits of DBL_MAX, the point, the decimals and the terminator.
 * "%f" writes the exact decimal expansion of large values, never an
 * exponent, so this bound is reached (by -DBL_MAX with the most decimals)
 * and must hold: a text that would not fit is not written at all, rather
 * than cut where its zeros would hide the cut.
 */
enum { NUMBER_TEXT_SIZE = 1 + (DBL_MAX_10_EXP + 1) + 1 + MAX_DECIMALS + 1 };

/*
 * Fixed-point text with the given decimals, then trailing zeros and a bare
 * point dropped, so that round values stay short (2, 0.75, -1.25).  The
 * sign of a negative value survives rounding to zero ("-0").
 */
void write_trimmed_number(FILE *f, double v, int decimals)
{
	char text[NUMBER_TEXT_SIZE];
	int n;
	size_t len;

	if (decimals < 0 || decimals > MAX_DECIMALS)
		decimals = MAX_DECIMALS;
	n = snprintf(text, sizeof text, "%.*f", decimals, v);
	if (n < 0 || (size_t)n >= sizeof text)
		return;
	len = (size_t)n;
	if (strchr(text, '.') != NULL) {
		while (text[len - 1] == '0')
			len--;
		if (text[len - 1] == '.')
			len--;
	}
	fwrite(text, 1, len, f);
}

void write_fixed_number(FILE *f, double v, int decimals)
{
	fprintf(f, "%.*f", decimals, v);
}
