#include "declaration.h"

#include <string.h>

#include "banner.h"

#define RULE "// --------------------------------------------------------------------------\n"
#define BANNER "// QDL: " QDL_PRODUCT "\n"
#define HEADING "// Torus specs:\n"
#define MAJOR "//    Major radius: "
#define MINOR "//    Minor radius: "
#define OUTER "//    Outer radius: "
#define INNER "//    Inner radius: "
#define DECLARE "#declare torus = quartic { "
#define A1_TO_A9 "< 1 0 0 0 2 0 0 2 0 "
#define A11_TO_A25 " 0 0 0 0 0 0 0 0 0 0 1 0 0 2 0 "
#define A27_TO_A32 " 0 0 0 0 1 0 "
#define A34 " 0 "
#define CLOSE " > }\n"

/* The file's fixed text, its eleven newlines among it, and its eight numbers at their widest, fit. */
static_assert(sizeof(RULE RULE BANNER RULE HEADING MAJOR MINOR OUTER INNER "\n\n\n\n" "\n"
	DECLARE A1_TO_A9 A11_TO_A25 A27_TO_A32 A34 CLOSE) + 8 * NUMBER_ROOM <= TEXT_ROOM,
	"TEXT_ROOM holds the widest declaration file");

static void put(Text *text, const char *s)
{
	size_t n = strlen(s);

	memcpy(text->bytes + text->length, s, n);
	text->length += n;
}

/*
 * The one line that declares the quartic, shared by the file and the
 * console so that both carry the same tokens.  Only the four computed
 * coefficients are formatted; the fixed 0, 1 and 2 are literal text.
 * There are no commas: vectors of the 1.0 scene language have none.
 */
void write_declaration_line(Text *text, const QuarticTerms &t, number_writer number)
{
	put(text, DECLARE A1_TO_A9);
	number(text, t.a[TERM_X2], COEFFICIENT_DECIMALS);
	put(text, A11_TO_A25);
	number(text, t.a[TERM_Y2], COEFFICIENT_DECIMALS);
	put(text, A27_TO_A32);
	number(text, t.a[TERM_Z2], COEFFICIENT_DECIMALS);
	put(text, A34);
	number(text, t.a[TERM_CONSTANT], COEFFICIENT_DECIMALS);
	put(text, CLOSE);
}

static void write_radius_line(Text *text, const char *label, double v)
{
	put(text, label);
	write_trimmed_number(text, v, RADIUS_DECIMALS);
	put(text, "\n");
}

void write_declaration_file(Text *text, const TorusSpecs &s, const QuarticTerms &terms)
{
	put(text, RULE BANNER RULE HEADING);
	write_radius_line(text, MAJOR, s.majorradius);
	write_radius_line(text, MINOR, s.minorradius);
	write_radius_line(text, OUTER, s.outerradius);
	write_radius_line(text, INNER, s.innerradius);
	put(text, RULE "\n");
	write_declaration_line(text, terms, write_trimmed_number);
}
