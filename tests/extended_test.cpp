/*
 * Checks that soft_extended, arithmetic done in software, gives the same doubles as a long double
 * with a 64-bit significand. Operands are widened from double, combined, narrowed once at the end
 * and compared by their bits. Tables of worked results test the software on every machine, and the
 * hardware too where it has that format. Two further tests feed both with pseudo-random input,
 * first through the torus formulas and then through bare sums of products, and are skipped where
 * there is no such hardware.
 */
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "../geometry/torus_math.h"

namespace {

// LDBL_MANT_DIG counts the leading bit: 64 on the x87, but 53 where long double is just double,
// which would round differently.
const bool HARDWARE_IS_EXTENDED = LDBL_MANT_DIG == 64;

uint64_t bits_of(double d)
{
	// Copying the bytes reads the bits without breaking the aliasing rules, as a pointer cast
	// would.
	uint64_t b;
	memcpy(&b, &d, sizeof b);
	return b;
}

/* Bit for bit, but any not-a-number matches any other: no output shows the payload. */
bool same(double a, double b)
{
	// Plain == would take -0.0 for +0.0 and would never match two NaNs, so bits are compared and
	// NaNs handled apart.
	return (isnan(a) && isnan(b)) || bits_of(a) == bits_of(b);
}

/* narrow(x0 op0 x1 op1 x2 ...), folded from the left. */
struct OpCase {
	const char *what;
	// One character a step, so n steps use n + 1 operands and x has room for three steps.
	const char *ops;
	double x[4];
	double expected;
};

template <typename X>
X apply(X x, char op, X y)
{
	// Any character but '+' and '-' multiplies.
	return op == '+' ? x + y : op == '-' ? x - y : x * y;
}

template <typename X>
double evaluate(const OpCase &c)
{
	// The value stays in X between steps, so lost or kept low bits show up in the result. For "+-"
	// on 1, 2^-64, 1: the sum is halfway between 1 and 1 + 2^-63, goes to the even 1, and
	// subtracting 1 leaves 0.
	X v = widen<X>(c.x[0]);
	for (int i = 0; c.ops[i]; i++)
		v = apply(v, c.ops[i], widen<X>(c.x[i + 1]));
	return narrow(v);
}

const double TINY = DBL_TRUE_MIN;

// Some rows depend on rounding twice. DBL_MAX + 0x1.fffffffffffffp969 lies just below the overflow
// tie at DBL_MAX + 2^970; rounding to 64 bits lands on the tie, and narrowing then goes to
// infinity. With 0x1.ff8p969 the sum is 2^960 below the tie, one whole 64-bit step, so it stays
// there and narrows to DBL_MAX.
const OpCase op_cases[] = {
	/* rounding to the 64-bit significand, seen through a later exact step */
	{"tie at 64 bits goes to even", "+-", {1, 0x1p-64, 1}, 0},
	{"above the tie rounds up", "+-", {1, 0x1.0000000000001p-64, 1}, 0x1p-63},
	{"product tie goes to even", "*-", {0x1.00000001p0, 0x1.00000001p0, 1}, 0x1p-31},
	{"low bits far below a 64-bit tie decide it", "--", {1, 0x1.0000000000001p-65, 1}, -0x1p-64},
	{"bits past 128 decide a 64-bit tie", "+-+", {0x1p-65, 0x1p-128, 1, 1}, 0x1p-64},
	{"cancellation is exact", "-", {0x1.fffffffffffffp0, 0x1.ffffffffffffep0}, 0x1p-52},
	{"a carry renormalises", "+", {0x1.fffffffffffffp0, 0x1.fffffffffffffp0}, 0x1.fffffffffffffp1},
	{"a difference rounding up into a power of two raises the exponent", "-", {1, 0x1p-70}, 1},
	{"a product rounding up into a power of two raises the exponent", "*-",
	 {1 + 0x1p-33, 1 - 0x1p-33, 1}, 0},
	{"huge gap leaves only a sticky bit", "+", {1, 0x1p-200}, 1},
	/* rounding to double: ties, subnormals, underflow, overflow */
	{"double tie goes to even", "+", {1, 0x1p-53}, 1},
	{"double tie goes up to even", "+", {0x1.0000000000001p0, 0x1p-53}, 0x1.0000000000002p0},
	{"the 64-bit step drops what would break the double tie", "++", {1, 0x1.0000000000001p-53, 0x1p-118}, 1},
	{"half the smallest subnormal is +0", "*", {TINY, 0.5}, 0.0},
	{"and -0 when negative", "*", {-TINY, 0.5}, -0.0},
	{"three quarters of a quantum rounds up", "*", {TINY, 0.75}, TINY},
	{"a quantum and a half goes to even", "*", {TINY, 1.5}, 2 * TINY},
	{"two and a half quanta go to even", "*", {TINY, 2.5}, 2 * TINY},
	{"far below the subnormals is a signed zero", "*", {-0x1p-600, 0x1p-600}, -0.0},
	{"subnormal result of normal operands", "*", {0x1.8p-540, 0x1p-530}, 0x0.0000000000018p-1022},
	{"rounds up into the normal range", "*-", {TINY, 0.25, DBL_MIN}, -DBL_MIN},
	{"largest subnormal stays subnormal", "-", {DBL_MIN, TINY}, 0x0.fffffffffffffp-1022},
	{"overflow at the tie above DBL_MAX", "+", {DBL_MAX, 0x1p970}, INFINITY},
	{"just below that tie rounds onto it in 64 bits, then up", "+", {DBL_MAX, 0x1.fffffffffffffp969}, INFINITY},
	{"a 64-bit step below that tie stays finite", "+", {DBL_MAX, 0x1.ff8p969}, DBL_MAX},
	{"a square past the range", "*", {0x1p600, -0x1p600}, -INFINITY},
	/* zeros, infinities and not-a-number */
	{"x - x is +0", "-", {3, 3}, 0.0},
	{"-0 + -0 is -0", "+", {-0.0, -0.0}, -0.0},
	{"+0 + -0 is +0", "+", {0.0, -0.0}, 0.0},
	{"-0 times 5 is -0", "*", {-0.0, 5}, -0.0},
	{"infinity minus infinity", "-", {INFINITY, INFINITY}, NAN},
	{"infinity times zero", "*", {INFINITY, 0.0}, NAN},
	{"infinity plus a number", "+", {-INFINITY, 1e300}, -INFINITY},
	{"infinity times a negative", "*", {INFINITY, -2}, -INFINITY},
	{"not-a-number propagates", "+", {NAN, 1}, NAN},
	{"not-a-number on the right of a sum", "+", {1, NAN}, NAN},
	{"not-a-number on the right of a product", "*", {2, NAN}, NAN},
	{"subnormal operands are exact", "+", {0x0.0000000000003p-1022, 0x0.0000000000004p-1022}, 0x0.0000000000007p-1022},
};

TEST(SoftExtended, ComputesTheTableOfCases)
{
	for (const OpCase &c : op_cases) {
		EXPECT_TRUE(same(evaluate<soft_extended>(c), c.expected))
			<< c.what << ": got " << evaluate<soft_extended>(c) << ", want " << c.expected;
		// Running the hardware on the same rows checks the expected values themselves, not only
		// the software.
		if (HARDWARE_IS_EXTENDED) {
			EXPECT_TRUE(same(evaluate<long double>(c), c.expected))
				<< c.what << " (hardware): got " << evaluate<long double>(c);
		}
	}
}

/*
 * Not-a-number bit for bit, sign included: the x87 makes its default NaN
 * negative, and passes a NaN operand through with its sign.
 */
struct NanCase {
	const char *what;
	char op;
	double x[2];
	uint64_t bits;
};

// Both are quiet NaNs that differ only in the sign bit.
const uint64_t NEGATIVE_NAN = 0xfff8000000000000, POSITIVE_NAN = 0x7ff8000000000000;

// The subtrahend rows rule out subtracting by flipping the sign and adding: 1 - (-NAN) would then
// come out positive.
const NanCase nan_cases[] = {
	{"infinity minus infinity is the default NaN", '-', {INFINITY, INFINITY}, NEGATIVE_NAN},
	{"infinity plus minus infinity", '+', {INFINITY, -INFINITY}, NEGATIVE_NAN},
	{"zero times infinity", '*', {0.0, -INFINITY}, NEGATIVE_NAN},
	{"a positive NaN passes through a sum", '+', {NAN, -1}, POSITIVE_NAN},
	{"a negative NaN passes through a sum", '+', {-NAN, 1}, NEGATIVE_NAN},
	{"and through a difference", '-', {-NAN, 1}, NEGATIVE_NAN},
	{"a negative NaN on the right of a product", '*', {2, -NAN}, NEGATIVE_NAN},
	{"a subtrahend NaN keeps its sign", '-', {1, -NAN}, NEGATIVE_NAN},
	{"and a positive one too", '-', {1, NAN}, POSITIVE_NAN},
};

TEST(SoftExtended, GivesTheHardwaresNotANumberBits)
{
	for (const NanCase &c : nan_cases) {
		double soft = narrow(apply(widen<soft_extended>(c.x[0]), c.op, widen<soft_extended>(c.x[1])));
		// Compared as integers, because same() accepts any pair of NaNs and would hide a wrong
		// sign.
		EXPECT_EQ(bits_of(soft), c.bits) << std::hex << c.what << ": got " << bits_of(soft);
		if (HARDWARE_IS_EXTENDED) {
			double hard = narrow(apply(widen<long double>(c.x[0]), c.op, widen<long double>(c.x[1])));
			EXPECT_EQ(bits_of(hard), c.bits) << std::hex << c.what << " (hardware): got " << bits_of(hard);
		}
	}
}

/* splitmix64: a fixed, portable sequence, so a failure can be replayed. */
uint64_t next_random(uint64_t *state)
{
	// Only this addition changes the state, wrapping modulo 2^64; the mixing below works on a
	// copy.
	uint64_t z = (*state += 0x9e3779b97f4a7c15);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
	z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
	return z ^ (z >> 31);
}

double uniform(uint64_t *state)
{
	// The top 53 bits fit a double exactly, so the result is a multiple of 2^-53 from 0 up to 1 -
	// 2^-53, never 1.
	return (next_random(state) >> 11) * 0x1p-53;
}

/* A positive finite double with random bits, from subnormal to huge. */
double any_positive(uint64_t *state)
{
	double d;
	do {
		// The mask clears the sign bit. Random exponent bits spread the values evenly over the
		// binary exponents, and the loop draws again on infinity, NaN or zero.
		uint64_t b = next_random(state) & 0x7fffffffffffffff;
		memcpy(&d, &b, sizeof d);
	} while (!isfinite(d) || d == 0);
	return d;
}

/* Radii as users give them, over the whole range, and thin tori. */
void random_radii(uint64_t *state, double *inner, double *outer)
{
	switch (next_random(state) % 4) {
	// Two unrelated magnitudes, in either order; the swap at the end sorts them.
	case 0:
		*inner = any_positive(state);
		*outer = any_positive(state);
		break;
	// The inner radius lies between 2^-100 and 2^100, and the outer is at most about 101 times as
	// large.
	case 1:
		*inner = ldexp(1 + uniform(state), (int)(next_random(state) % 200) - 100);
		*outer = *inner * (1 + 100 * uniform(state));
		break;
	case 2:	/* thin: the difference of squares cancels */
		*inner = ldexp(1 + uniform(state), (int)(next_random(state) % 200) - 100);
		*outer = nextafter(*inner, INFINITY);
		// With the step above, outer ends 1 to 40 representable doubles beyond inner.
		for (uint64_t k = next_random(state) % 40; k > 0; k--)
			*outer = nextafter(*outer, INFINITY);
		break;
	// Hundredths from 0.00 to 99.99 for the inner radius and for the gap, so a zero inner radius
	// and equal radii occur too.
	default:
		*inner = floor(uniform(state) * 1e4) / 100;
		*outer = *inner + floor(uniform(state) * 1e4) / 100;
		break;
	}
	if (*inner > *outer) {
		double t = *inner;
		*inner = *outer;
		*outer = t;
	}
}

template <typename X>
void stored_values(double inner, double outer, double v[6])
{
	// The terms are computed from these specs, so an error in a radius can carry into them as
	// well. The index in v is the value number that a failure prints.
	TorusSpecs s = torus_specs_over<X>(inner, outer);
	QuarticTerms t = quartic_terms_over<X>(s);
	v[0] = s.minorradius;
	v[1] = s.majorradius;
	v[2] = t.a[TERM_X2];
	v[3] = t.a[TERM_Y2];
	v[4] = t.a[TERM_Z2];
	v[5] = t.a[TERM_CONSTANT];
}

const int DIFFERENTIAL_RADII = 1200000;

TEST(SoftExtended, MatchesTheHardwareOnRandomRadii)
{
	if (!HARDWARE_IS_EXTENDED)
		GTEST_SKIP() << "long double here has no 64-bit significand to compare with";
	uint64_t state = 20261222;
	int differed = 0;
	for (int i = 0; i < DIFFERENTIAL_RADII; i++) {
		double inner, outer, hard[6], soft[6];
		random_radii(&state, &inner, &outer);
		stored_values<long double>(inner, outer, hard);
		stored_values<soft_extended>(inner, outer, soft);
		for (int k = 0; k < 6; k++)
			if (!same(hard[k], soft[k])) {
				// Counts every pair of radii that differs but prints only the first five; the
				// break below keeps one pair from counting more than once.
				if (++differed <= 5)
					ADD_FAILURE() << "radii " << std::hexfloat << inner << " " << outer
						<< ": value " << k << " is " << hard[k] << " in hardware, "
						<< soft[k] << " in software";
				break;
			}
	}
	printf("compared %d random radii, %d differed\n", DIFFERENTIAL_RADII, differed);
	EXPECT_EQ(differed, 0);
}

/* Sums of products of any doubles: every alignment gap and sign. */
TEST(SoftExtended, MatchesTheHardwareOnRandomOperations)
{
	if (!HARDWARE_IS_EXTENDED)
		GTEST_SKIP() << "long double here has no 64-bit significand to compare with";
	uint64_t state = 1;
	int differed = 0;
	for (int i = 0; i < 1000000; i++) {
		double a = any_positive(&state), b = any_positive(&state);
		double c = any_positive(&state), d = any_positive(&state);
		// Flipping one factor of the second product is enough to make the sum an addition or a
		// subtraction.
		if (next_random(&state) & 1)
			c = -c;
		// Each side rounds four times: both products, their sum, and the narrowing. Products
		// beyond the range of double still fit the x87 exponent, so they can cancel or turn
		// infinite only at the end.
		double hard = narrow(widen<long double>(a) * widen<long double>(b) +
			widen<long double>(c) * widen<long double>(d));
		double soft = narrow(widen<soft_extended>(a) * widen<soft_extended>(b) +
			widen<soft_extended>(c) * widen<soft_extended>(d));
		// The counter moves only on a mismatch, since && stops at equal results.
		if (!same(hard, soft) && ++differed <= 5)
			ADD_FAILURE() << std::hexfloat << a << "*" << b << " + " << c << "*" << d
				<< ": " << hard << " in hardware, " << soft << " in software";
	}
	EXPECT_EQ(differed, 0);
}

}
