/*
 * Runs the torus templates over the build's extended type.
 */
#include "torus.h"

#include "torus_math.h"

TorusSpecs compute_torus_specs(double innerradius, double outerradius)
{
	return torus_specs_over<extended>(innerradius, outerradius);
}

QuarticTerms compute_quartic_terms(const TorusSpecs &radii)
{
	// R and r enter already rounded to double.
	return quartic_terms_over<extended>(radii);
}
