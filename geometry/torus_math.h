#ifndef QDL_TORUS_MATH_H
#define QDL_TORUS_MATH_H

#include "extended.h"
#include "torus.h"

/*
 * The geometry over an extended type X (extended.h).  Every value is
 * rounded to double exactly once, by the narrow() that stores it.  The
 * order of operations is part of the output format: the major radius is
 * the inner radius plus half the difference (not the mean), and the
 * coefficients are built from R and r (not from the shorter equivalents
 * inner*outer and (inner^2+outer^2)/2), because those variants differ in
 * the last bit for some radii and that bit can reach the written digits.
 */
template <typename X>
TorusSpecs torus_specs_over(double innerradius, double outerradius)
{
	X inner = widen<X>(innerradius), outer = widen<X>(outerradius);
	X half_width = half(outer - inner);
	TorusSpecs s;

	s.innerradius = innerradius;
	s.outerradius = outerradius;
	s.minorradius = narrow(half_width);
	s.majorradius = narrow(inner + half_width);
	return s;
}

/* The surface (x^2 + y^2 + z^2 + R^2 - r^2)^2 - 4 R^2 (x^2 + z^2) = 0. */
template <typename X>
QuarticTerms quartic_terms_over(const TorusSpecs &s)
{
	static const QuarticTerms fixed = {{
		1, 0, 0, 0, 2, 0, 0, 2, 0, 0,	/* A1..A10 */
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0,	/* A11..A20 */
		1, 0, 0, 2, 0, 0, 0, 0, 0, 0,	/* A21..A30 */
		1, 0, 0, 0, 0			/* A31..A35 */
	}};
	X R = widen<X>(s.majorradius), r = widen<X>(s.minorradius);
	X sum_of_squares = R * R + r * r;
	X difference_of_squares = R * R - r * r;
	QuarticTerms t = fixed;

	t.a[TERM_X2] = narrow(sum_of_squares * widen<X>(-2));
	t.a[TERM_Z2] = t.a[TERM_X2];	/* the same expression, so the same double */
	t.a[TERM_Y2] = narrow(difference_of_squares * widen<X>(2));
	t.a[TERM_CONSTANT] = narrow(difference_of_squares * difference_of_squares);
	return t;
}

#endif
