#include <stdio.h>

#include "console.h"
#include "messages.h"
#include "../output/declaration.h"

void print_usage(void)
{
	fputs(USAGE_TEXT, stdout);
}

/* Console mode writes the four computed coefficients with "%.11f", trailing zeros kept. */
void print_declaration(const QuarticTerms &terms)
{
	Text line;

	line.length = 0;
	write_declaration_line(&line, terms, write_fixed_number);
	fwrite(line.bytes, 1, line.length, stdout);
}
