#ifndef QDL_EXTENDED_H
#define QDL_EXTENDED_H

#include <limits>

/*
 * The written digits are defined by arithmetic whose intermediates carry a
 * 64-bit significand and are rounded to double once, when stored.  On
 * x86-64 with g++ and clang++ that is exactly long double (the x87
 * extended format).  Anywhere else long double is a different type and the
 * files would differ in their last digits, so refuse to build rather than
 * write them.
 */
typedef long double extended;

static_assert(std::numeric_limits<extended>::digits == 64,
	"qdl needs a floating type with a 64-bit significand");

#endif
