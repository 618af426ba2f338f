#ifndef QDL_EXTENDED_H
#define QDL_EXTENDED_H

#include <float.h>

#include "soft_extended.h"

/*
 * The written digits are defined by arithmetic whose intermediates carry a
 * 64-bit significand, rounded to nearest, and are rounded to double once,
 * when stored.  On x86-64 with g++ and clang++ long double is exactly
 * that type.  Where it is not (113 bits on aarch64 Linux, plain double on
 * macOS arm64 and with MSVC), or when QDL_PORTABLE_EXTENDED is set, the
 * same operations run on soft_extended instead, so that every platform
 * writes the same files.
 *
 * The geometry is written once, over a type X, with these operations:
 * widen<X>(d) is d exactly, narrow(x) rounds to double, half(x) halves
 * exactly, and + - * round to the 64-bit significand.
 */
/* LDBL_MANT_DIG is std::numeric_limits<long double>::digits, for the preprocessor */
#if defined(QDL_PORTABLE_EXTENDED) || LDBL_MANT_DIG != 64
typedef soft_extended extended;
#else
typedef long double extended;
#endif

template <typename X> X widen(double d);

template <> inline long double widen<long double>(double d) { return d; }
inline double narrow(long double x) { return (double)x; }
inline long double half(long double x) { return x / 2; }

template <> inline soft_extended widen<soft_extended>(double d) { return soft_from_double(d); }
inline double narrow(soft_extended x) { return soft_to_double(x); }
inline soft_extended half(soft_extended x) { return soft_half(x); }
inline soft_extended operator+(soft_extended a, soft_extended b) { return soft_add(a, b); }
inline soft_extended operator-(soft_extended a, soft_extended b) { return soft_sub(a, b); }
inline soft_extended operator*(soft_extended a, soft_extended b) { return soft_mul(a, b); }

#endif
