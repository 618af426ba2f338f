#include "generator.h"

#include <stdio.h>

#include "console.h"
#include "fault.h"
#include "messages.h"
#include "radius.h"
#include "../output/declaration.h"
#include "../replace/replace_file.h"

/* A run whose report was lost must not look like a success. */
static int finish(int status)
{
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fputs(MSG_CANNOT_WRITE_OUTPUT, stderr);
		return STATUS_FAILURE;
	}
	return status;
}

static int fail(const char *message)
{
	fputs(message, stdout);
	return finish(STATUS_FAILURE);
}

static int report_fault(const char *fault)
{
	fprintf(stderr, MSG_FAULT, fault);
	fputs(MSG_ABNORMAL_END, stderr);
	return STATUS_FAULT;
}

/*
 * The text is rendered, and the file opened, only after every value has
 * been derived and checked, so no error or fault can create, empty or cut
 * short a file.  A failed write, sync, close or rename (a full disk) is
 * reported; what is then left of the file is replace_file's to say.
 */
static int write_output_file(const char *name, const TorusSpecs &radii, const QuarticTerms &terms)
{
	Text text;

	text.length = 0;
	write_declaration_file(&text, radii, terms);
	switch (replace_file(name, text.bytes, text.length)) {
	case FILE_REFUSED:
		return fail(MSG_CANNOT_CREATE);
	case FILE_FAILED:
		return fail(MSG_CANNOT_WRITE_FILE);
	case FILE_WRITTEN:
		break;
	}
	fputs(MSG_SUCCESS_BANNER, stdout);
	printf(MSG_SUCCESS_FILE, name);
	return finish(STATUS_SUCCESS);
}

/*
 * argv[1] and argv[2] are the radii; a third argument names the file; any
 * more select console mode, and their text is never read.
 */
int run_generator(int argc, char **argv)
{
	double inner, outer;
	const char *fault;
	TorusSpecs radii;
	QuarticTerms terms;

	if (argc < 3) {
		print_usage();
		return finish(STATUS_FAILURE);
	}
	inner = parse_radius(argv[1]);
	outer = parse_radius(argv[2]);
	if ((fault = find_radius_fault(inner, outer)))
		return report_fault(fault);
	if (!(inner < outer))
		return fail(MSG_WRONG_ORDER);
	if (!(inner > 0))
		return fail(MSG_NOT_POSITIVE);

	radii = compute_torus_specs(inner, outer);
	terms = compute_quartic_terms(radii);
	if ((fault = find_arithmetic_fault(radii, terms)))
		return report_fault(fault);

	if (argc > 4) {
		print_declaration(terms);
		return finish(STATUS_SUCCESS);
	}
	return write_output_file(argc == 4 ? argv[3] : DEFAULT_OUTPUT_NAME, radii, terms);
}
