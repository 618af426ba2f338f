#include "soft_extended.h"

#include <string.h>

/*
 * The count of leading zero bits of a value that is never zero here.  The
 * builtin needs no C++ header, which the static musl build has none of.
 */
static int leading_zeros(uint64_t x)
{
	return __builtin_clzll(x);
}

static const uint64_t TOP_BIT = (uint64_t)1 << 63;
static const uint64_t DOUBLE_HIDDEN_BIT = (uint64_t)1 << 52;
static const uint64_t DOUBLE_INFINITY_BITS = (uint64_t)0x7ff << 52;
static const uint64_t DOUBLE_NAN_BITS = (uint64_t)0x7ff8 << 48;

static soft_extended special(unsigned char kind, bool negative)
{
	soft_extended x = {0, 0, negative, kind};
	return x;
}

static soft_extended finite(bool negative, uint64_t significand, int32_t exponent)
{
	soft_extended x = {significand, exponent, negative, SOFT_FINITE};
	return x;
}

static double double_from_bits(uint64_t bits)
{
	double d;
	memcpy(&d, &bits, sizeof d);
	return d;
}

soft_extended soft_from_double(double d)
{
	uint64_t bits, fraction;
	int field;
	bool negative;

	memcpy(&bits, &d, sizeof bits);
	negative = bits >> 63;
	field = (int)(bits >> 52) & 0x7ff;
	fraction = bits & (DOUBLE_HIDDEN_BIT - 1);
	if (field == 0x7ff)
		return special(fraction ? SOFT_NAN : SOFT_INFINITE, negative);
	if (field == 0 && fraction == 0)
		return special(SOFT_ZERO, negative);
	if (field == 0) {	/* subnormal: fraction * 2^-1074 */
		int shift = leading_zeros(fraction);
		return finite(negative, fraction << shift, -1011 - shift);
	}
	return finite(negative, (DOUBLE_HIDDEN_BIT | fraction) << 11, field - 1023);
}

/*
 * Rounds once, to nearest and to even on ties, from the extended value to
 * a double: to 53 bits for normal results, to the fixed quantum 2^-1074
 * below them (subnormals, and a signed zero when nothing is left), and to
 * an infinity past the largest double.
 */
double soft_to_double(soft_extended x)
{
	uint64_t sign = (uint64_t)x.negative << 63;
	uint64_t kept, dropped, half, bits;
	int32_t quantum;
	int shift;

	if (x.kind == SOFT_NAN)
		return double_from_bits(sign | DOUBLE_NAN_BITS);
	if (x.kind == SOFT_INFINITE || (x.kind == SOFT_FINITE && x.exponent > 1023))
		return double_from_bits(sign | DOUBLE_INFINITY_BITS);
	if (x.kind == SOFT_ZERO)
		return double_from_bits(sign);

	quantum = x.exponent - 52 < -1074 ? -1074 : x.exponent - 52;
	shift = quantum - (x.exponent - 63);	/* 11 or more */
	if (shift < 64) {
		kept = x.significand >> shift;
		dropped = x.significand & (((uint64_t)1 << shift) - 1);
		half = (uint64_t)1 << (shift - 1);
	} else {
		kept = 0;
		dropped = shift == 64 ? x.significand : 1;
		half = TOP_BIT;
	}
	if (dropped > half || (dropped == half && (kept & 1)))
		kept++;
	/*
	 * kept is now the count of quanta: below 2^52 a subnormal, whose bits
	 * are kept itself; from 2^52 on a normal number, where a carry to
	 * 2^53 moves into the exponent field on its own.
	 */
	bits = ((uint64_t)(quantum + 1075) << 52) + kept - DOUBLE_HIDDEN_BIT;
	if (bits >= DOUBLE_INFINITY_BITS)
		bits = DOUBLE_INFINITY_BITS;
	return double_from_bits(sign | bits);
}

/*
 * A magnitude of 128 bits, hi:lo, worth (hi:lo) * 2^(exponent - 127),
 * normalised and rounded to 64 bits.  Any bits lost before it came here
 * are folded into the lowest bit of lo, far below the rounding bit.
 */
static soft_extended round_wide(bool negative, uint64_t hi, uint64_t lo, int32_t exponent)
{
	int shift;

	if (hi == 0) {
		hi = lo;
		lo = 0;
		exponent -= 64;
	}
	shift = leading_zeros(hi);
	if (shift > 0) {
		hi = hi << shift | lo >> (64 - shift);
		lo <<= shift;
		exponent -= shift;
	}
	if ((lo & TOP_BIT) && ((lo << 1) != 0 || (hi & 1))) {
		if (++hi == 0) {
			hi = TOP_BIT;
			exponent++;
		}
	}
	return finite(negative, hi, exponent);
}

static bool magnitude_below(soft_extended a, soft_extended b)
{
	return a.exponent < b.exponent ||
		(a.exponent == b.exponent && a.significand < b.significand);
}

/* A NaN operand is the result, its sign kept, as the x87 passes it on. */
static soft_extended nan_operand(soft_extended a, soft_extended b)
{
	return a.kind == SOFT_NAN ? a : b;
}

soft_extended soft_add(soft_extended a, soft_extended b)
{
	uint64_t bhi, blo, hi, lo;
	int32_t gap;

	if (a.kind == SOFT_NAN || b.kind == SOFT_NAN)
		return nan_operand(a, b);
	if (a.kind == SOFT_INFINITE) {
		if (b.kind == SOFT_INFINITE && a.negative != b.negative)
			return special(SOFT_NAN, true);
		return a;
	}
	if (b.kind == SOFT_INFINITE)
		return b;
	if (a.kind == SOFT_ZERO)
		return b.kind == SOFT_ZERO ? special(SOFT_ZERO, a.negative && b.negative) : b;
	if (b.kind == SOFT_ZERO)
		return a;

	if (magnitude_below(a, b)) {
		soft_extended t = a;
		a = b;
		b = t;
	}
	/* b aligned below a in 128 bits; what falls off is kept as a sticky bit */
	gap = a.exponent - b.exponent;
	if (gap == 0) {
		bhi = b.significand;
		blo = 0;
	} else if (gap < 64) {
		bhi = b.significand >> gap;
		blo = b.significand << (64 - gap);
	} else if (gap == 64) {
		bhi = 0;
		blo = b.significand;
	} else if (gap < 128) {
		bhi = 0;
		blo = b.significand >> (gap - 64);
		blo |= (b.significand << (128 - gap)) != 0;
	} else {
		bhi = 0;
		blo = 1;
	}

	if (a.negative == b.negative) {
		lo = blo;
		hi = a.significand + bhi;
		if (hi < bhi) {
			/* a carry needs a gap below 64, so lo's last bit is 0: nothing is lost */
			lo = lo >> 1 | hi << 63;
			hi = hi >> 1 | TOP_BIT;
			return round_wide(a.negative, hi, lo, a.exponent + 1);
		}
		return round_wide(a.negative, hi, lo, a.exponent);
	}
	lo = 0 - blo;
	hi = a.significand - bhi - (blo != 0);
	if (hi == 0 && lo == 0)
		return special(SOFT_ZERO, false);
	return round_wide(a.negative, hi, lo, a.exponent);
}

soft_extended soft_sub(soft_extended a, soft_extended b)
{
	if (a.kind == SOFT_NAN || b.kind == SOFT_NAN)
		return nan_operand(a, b);
	b.negative = !b.negative;
	return soft_add(a, b);
}

/* The full 128-bit product of two 64-bit integers, in 32-bit halves. */
static void multiply_wide(uint64_t a, uint64_t b, uint64_t *hi, uint64_t *lo)
{
	uint64_t a0 = a & 0xffffffff, a1 = a >> 32;
	uint64_t b0 = b & 0xffffffff, b1 = b >> 32;
	uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
	uint64_t middle = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);

	*lo = middle << 32 | (p00 & 0xffffffff);
	*hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

soft_extended soft_mul(soft_extended a, soft_extended b)
{
	bool negative = a.negative != b.negative;
	uint64_t hi, lo;

	if (a.kind == SOFT_NAN || b.kind == SOFT_NAN)
		return nan_operand(a, b);
	if (a.kind == SOFT_INFINITE || b.kind == SOFT_INFINITE) {
		if (a.kind == SOFT_ZERO || b.kind == SOFT_ZERO)
			return special(SOFT_NAN, true);
		return special(SOFT_INFINITE, negative);
	}
	if (a.kind == SOFT_ZERO || b.kind == SOFT_ZERO)
		return special(SOFT_ZERO, negative);
	multiply_wide(a.significand, b.significand, &hi, &lo);
	return round_wide(negative, hi, lo, a.exponent + b.exponent + 1);
}

soft_extended soft_half(soft_extended x)
{
	if (x.kind == SOFT_FINITE)
		x.exponent--;
	return x;
}
