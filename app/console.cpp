#include <stdio.h>

#include "console.h"
#include "messages.h"
#include "../output/declaration.h"

void print_usage(void)
{
	fputs(USAGE_TEXT, stdout);
}

/* Console mode keeps every decimal: the plain "%.11f" of each coefficient. */
void print_declaration(const TorusSpecs &radii)
{
	write_declaration_line(stdout, compute_quartic_terms(radii), write_fixed_number);
}
