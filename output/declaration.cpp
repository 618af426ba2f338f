#include "declaration.h"

#include "banner.h"

#define RULE "// --------------------------------------------------------------------------\n"

/*
 * The one line that declares the quartic, shared by the file and the
 * console so that both carry the same tokens.  Only the four computed
 * coefficients are formatted; the fixed 0, 1 and 2 are literal text.
 * There are no commas: vectors of the 1.0 scene language have none.
 */
void write_declaration_line(FILE *f, const QuarticTerms &t, number_writer put)
{
	fputs("#declare torus = quartic { ", f);
	fputs("< 1 0 0 0 2 0 0 2 0 ", f);
	put(f, t.a[TERM_X2], COEFFICIENT_DECIMALS);
	fputs(" 0 0 0 0 0 0 0 0 0 0 1 0 0 2 0 ", f);
	put(f, t.a[TERM_Y2], COEFFICIENT_DECIMALS);
	fputs(" 0 0 0 0 1 0 ", f);
	put(f, t.a[TERM_Z2], COEFFICIENT_DECIMALS);
	fputs(" 0 ", f);
	put(f, t.a[TERM_CONSTANT], COEFFICIENT_DECIMALS);
	fputs(" > }\n", f);
}

static void write_radius_line(FILE *f, const char *label, double v)
{
	fputs(label, f);
	write_trimmed_number(f, v, RADIUS_DECIMALS);
	fputc('\n', f);
}

/* Write errors are the caller's to detect, on the stream it owns. */
void write_declaration_file(FILE *f, const TorusSpecs &s)
{
	fputs(RULE, f);
	fputs("// QDL: " QDL_PRODUCT "\n", f);
	fputs(RULE, f);
	fputs("// Torus specs:\n", f);
	write_radius_line(f, "//    Major radius: ", s.majorradius);
	write_radius_line(f, "//    Minor radius: ", s.minorradius);
	write_radius_line(f, "//    Outer radius: ", s.outerradius);
	write_radius_line(f, "//    Inner radius: ", s.innerradius);
	fputs(RULE, f);
	fputc('\n', f);
	write_declaration_line(f, compute_quartic_terms(s), write_trimmed_number);
}
