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

/* In the order the values are stored: the radii, then x^2, y^2, constant. */
const char *find_arithmetic_fault(const TorusSpecs &radii)
{
	bool given_finite = isfinite(radii.innerradius) && isfinite(radii.outerradius);
	bool Rr_finite = isfinite(radii.majorradius) && isfinite(radii.minorradius);
	QuarticTerms t = compute_quartic_terms(radii);
	const char *fault;

	if ((fault = classify(radii.minorradius, given_finite)) ||
	    (fault = classify(radii.majorradius, given_finite)) ||
	    (fault = classify(t.a[TERM_X2], Rr_finite)) ||
	    (fault = classify(t.a[TERM_Y2], Rr_finite)) ||
	    (fault = classify(t.a[TERM_CONSTANT], Rr_finite)))
		return fault;
	return NULL;
}
