#include "radius.h"

#include <stdlib.h>
#include <string.h>

/*
 * A radius is read the way atof reads a decimal number in the C locale:
 * leading white space, an optional sign, digits with an optional point,
 * an optional exponent that counts only when digits follow it, and
 * nothing after the first character that cannot continue the number; a
 * text with no number is 0.  strtod reads exactly that, correctly rounded
 * with every digit counted, and also the words inf, infinity and nan,
 * which the checks and the fault rule then meet.  The one thing strtod
 * reads beyond it is hexadecimal: "0x10" is a 0 followed by junk here.
 */
double parse_radius(const char *text)
{
	const char *p = text + strspn(text, " \t\n\v\f\r");
	int negative = 0;

	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
		return negative ? -0.0 : 0.0;
	return strtod(text, NULL);
}
