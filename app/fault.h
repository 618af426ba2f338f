/*
 * Finds arithmetic faults by value, null meaning none; check radii before terms.
 */
#ifndef QDL_FAULT_H
#define QDL_FAULT_H

#include "../geometry/torus.h"

const char *find_radius_fault(double innerradius, double outerradius);
const char *find_arithmetic_fault(const TorusSpecs &radii, const QuarticTerms &terms);

#endif
