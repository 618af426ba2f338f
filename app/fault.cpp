#include "fault.h"

#include <math.h>
#include <stddef.h>

#include "messages.h"

/*
 * The arithmetic faults are found from the values, not from traps or the
 * floating-point status flags, so that the outcome is the same however the
 * compiler schedules the arithmetic.  The two are equivalent here: the
 * extended intermediates cannot leave their range, so a stored value that
 * is infinite while its operands are finite overflowed when it was rounded
 * to double, and a stored value that is not a number came from an invalid
 * operation (infinity minus infinity, for an infinite outer radius).
 */
static const char *classify(double stored, bool operands_finite)
{
	if (isnan(stored))
		return FAULT_DOMAIN;
	if (isinf(stored) && operands_finite)
		return FAULT_OVERFLOW;
	return NULL;
}

/* A radius that is not a number would trap at the first comparison. */
const char *find_radius_fault(double innerradius, double outerradius)
{
	if (isnan(innerradius) || isnan(outerradius))
		return FAULT_DOMAIN;
	return NULL;
}

/*
 * Only x^2 (z^2 is the same double) and the constant can fault; the radii
 * given have passed the checks, so that 0 < inner < outer and inner is
 * finite:
 *  - R and r lie between 0 and outer, so they are finite wherever the
 *    outer radius is, and never not-a-number; where it is infinite, so
 *    are they, and the constant reports it.
 *  - y^2 is 2(R^2 - r^2) and |x^2| is 2(R^2 + r^2), no smaller, each
 *    rounded once: y^2 overflows only where x^2 does.  Where it is not a
 *    number (an infinite outer radius), so is the constant, (R^2 - r^2)^2,
 *    for the same "Domain" report.
 * x^2 overflows alone where R and r are one double (radii 1 and 1e160),
 * and the constant alone for a wide hole (1e77 and 3e77).
 */
const char *find_arithmetic_fault(const TorusSpecs &radii, const QuarticTerms &terms)
{
	bool Rr_finite = isfinite(radii.majorradius) && isfinite(radii.minorradius);
	const char *fault;

	if ((fault = classify(terms.a[TERM_X2], Rr_finite)) ||
	    (fault = classify(terms.a[TERM_CONSTANT], Rr_finite)))
		return fault;
	return NULL;
}
