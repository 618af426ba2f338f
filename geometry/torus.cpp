#include "torus.h"

#include "extended.h"

/*
 * Every expression below is evaluated in extended precision and converted
 * to double exactly once, by the return or the assignment that stores it.
 * The order of operations is part of the output format: the major radius
 * is the inner radius plus half the difference (not the mean), and the
 * coefficients are built from R and r (not from the shorter equivalents
 * inner*outer and (inner^2+outer^2)/2), because those variants differ in
 * the last bit for some radii and that bit can reach the written digits.
 */

static double minor_radius(double inner, double outer)
{
	return ((extended)outer - inner) / 2;
}

static double major_radius(double inner, double outer)
{
	return inner + ((extended)outer - inner) / 2;
}

/* R*R + r*r */
static extended sum_of_squares(double R, double r)
{
	return (extended)R * R + (extended)r * r;
}

/* R*R - r*r */
static extended difference_of_squares(double R, double r)
{
	return (extended)R * R - (extended)r * r;
}

TorusSpecs compute_torus_specs(double innerradius, double outerradius)
{
	TorusSpecs s;

	s.innerradius = innerradius;
	s.outerradius = outerradius;
	s.minorradius = minor_radius(innerradius, outerradius);
	s.majorradius = major_radius(innerradius, outerradius);
	return s;
}

/* The surface (x^2 + y^2 + z^2 + R^2 - r^2)^2 - 4 R^2 (x^2 + z^2) = 0. */
QuarticTerms compute_quartic_terms(const TorusSpecs &s)
{
	static const QuarticTerms fixed = {{
		1, 0, 0, 0, 2, 0, 0, 2, 0, 0,	/* A1..A10 */
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0,	/* A11..A20 */
		1, 0, 0, 2, 0, 0, 0, 0, 0, 0,	/* A21..A30 */
		1, 0, 0, 0, 0			/* A31..A35 */
	}};
	double R = s.majorradius, r = s.minorradius;
	QuarticTerms t = fixed;

	t.a[TERM_X2] = sum_of_squares(R, r) * -2;
	t.a[TERM_Y2] = difference_of_squares(R, r) * 2;
	t.a[TERM_Z2] = sum_of_squares(R, r) * -2;
	t.a[TERM_CONSTANT] = difference_of_squares(R, r) * difference_of_squares(R, r);
	return t;
}
