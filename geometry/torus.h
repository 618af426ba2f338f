#ifndef QDL_TORUS_H
#define QDL_TORUS_H

/* The four radii of a torus; innerradius and outerradius as the user gave them. */
struct TorusSpecs {
	double innerradius;
	double outerradius;
	double majorradius;
	double minorradius;
};

/*
 * The 35 coefficients of the quartic, in the scene language's term order:
 * monomials x^a y^b z^c with a+b+c <= 4, by falling power of x, then of y,
 * then of z.  Only four entries depend on the torus; these are their indices.
 */
enum {
	QUARTIC_TERM_COUNT = 35,
	TERM_X2 = 9,		/* A10 */
	TERM_Y2 = 25,		/* A26 */
	TERM_Z2 = 32,		/* A33 */
	TERM_CONSTANT = 34	/* A35 */
};

struct QuarticTerms {
	double a[QUARTIC_TERM_COUNT];
};

TorusSpecs compute_torus_specs(double innerradius, double outerradius);
QuarticTerms compute_quartic_terms(const TorusSpecs &radii);

#endif
