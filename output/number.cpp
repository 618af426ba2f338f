#include "number.h"

#include <stdio.h>
#include <string.h>

/* "%.*f" at the end of the text; snprintf never writes past the room. */
static size_t append_fixed(Text *text, double v, int decimals)
{
	char *end = text->bytes + text->length;
	int n = snprintf(end, sizeof text->bytes - text->length, "%.*f", decimals, v);

	text->length += (size_t)n;
	return (size_t)n;
}

/*
 * Fixed-point text with the given decimals, then trailing zeros and a bare
 * point dropped, so that round values stay short (2, 0.75, -1.25).  The
 * sign of a negative value survives rounding to zero ("-0").
 */
void write_trimmed_number(Text *text, double v, int decimals)
{
	size_t start = text->length;

	append_fixed(text, v, decimals);
	if (memchr(text->bytes + start, '.', text->length - start) == NULL)
		return;
	while (text->bytes[text->length - 1] == '0')
		text->length--;
	if (text->bytes[text->length - 1] == '.')
		text->length--;
}

void write_fixed_number(Text *text, double v, int decimals)
{
	append_fixed(text, v, decimals);
}
