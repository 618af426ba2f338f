#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include "../geometry/torus.h"
#include "../output/number.h"
#include "capture.h"

namespace {

std::string trimmed(double v, int decimals)
{
	return capture([&](FILE *f) { write_trimmed_number(f, v, decimals); });
}

/* Radii and the values as the file writes them. */
struct WrittenCase {
	double inner, outer;
	const char *major, *minor, *x2, *y2, *constant;
};

/*
 * From the first row of the second block on, intermediates in plain double
 * would change the digit marked (constant, x^2 or y^2), and from the
 * 12.496 row a constant formed as (inner*outer)^2 would too.
 */
const WrittenCase written_cases[] = {
	{1, 3, "2", "1", "-10", "6", "9"},
	{0.5, 1, "0.75", "0.25", "-1.25", "1", "0.25"},
	{2, 4, "3", "1", "-20", "16", "64"},
	{0.1, 0.3, "0.2", "0.1", "-0.1", "0.06", "0.0009"},
	{0.7, 1.3, "1", "0.3", "-2.18", "1.82", "0.8281"},
	{1.1, 2.3, "1.7", "0.6", "-6.5", "5.06", "6.4009"},

	{8.9, 26.5, "17.7", "8.8", "-781.46", "471.7", "55625.22249999998"},
	{13.5, 16.772, "15.136", "1.636", "-463.549984", "452.844", "51266.92208399999"},
	{12.496, 19.731, "16.1135", "3.6175", "-545.462377", "493.117152", "60791.1313991478"},
	{3.467570195980461, 12.621419175343279, "8.044494686", "4.57692449",
	 "-171.32426506378", "87.53131392679", "1915.43272943771"},
	{7.442463741374693, 26.201366816047617, "16.821915279", "9.379451537",
	 "-741.90188957076", "390.00544500579", "38026.06178354011"},
};
/* Where the second block begins: {8.9, 26.5, ...}. */
const size_t FIRST_PRECISION_ROW = 6;

TEST(Geometry, WritesTheDigitsOfTheTableOfCases)
{
	for (const WrittenCase &c : written_cases) {
		TorusSpecs s = compute_torus_specs(c.inner, c.outer);
		QuarticTerms t = compute_quartic_terms(s);
		SCOPED_TRACE(testing::Message() << "radii " << c.inner << " " << c.outer);
		EXPECT_EQ(trimmed(s.majorradius, RADIUS_DECIMALS), c.major);
		EXPECT_EQ(trimmed(s.minorradius, RADIUS_DECIMALS), c.minor);
		EXPECT_EQ(trimmed(t.a[TERM_X2], COEFFICIENT_DECIMALS), c.x2);
		EXPECT_EQ(trimmed(t.a[TERM_Z2], COEFFICIENT_DECIMALS), c.x2);
		EXPECT_EQ(trimmed(t.a[TERM_Y2], COEFFICIENT_DECIMALS), c.y2);
		EXPECT_EQ(trimmed(t.a[TERM_CONSTANT], COEFFICIENT_DECIMALS), c.constant);
	}
}

/* Radii and the stored doubles, bit for bit. */
struct StoredCase {
	double inner, outer, major, minor, x2, y2, constant;
};

const StoredCase stored_cases[] = {
	/* the mean (inner+outer)/2 would give another major radius here */
	{0x1.96bc09297ff37p-12, 0x1.9bff760b8f7a0p+8, 0x1.9bff8f77500c9p+7, 0x1.9bff5c9fcee76p+7,
	 -0x1.4b8721fac1573p+17, 0x1.474ae1c7e5880p-2, 0x1.a27062b3fb132p-6},
	{0x1.94400a74e5755p-29, 0x1.e39a7c2c856d8p+14, 0x1.e39a7c2c85a00p+13, 0x1.e39a7c2c853afp+13,
	 -0x1.c8c826e4d0a36p+29, 0x1.7dd4580000000p-13, 0x1.1cc0df08ef200p-27},
	{0x1.bbd9571629029p+1, 0x1.93e2aa77669d1p+3, 0x1.016c801e786eep+3, 0x1.24ec54b1dc5c7p+2,
	 -0x1.56a60612084c5p+7, 0x1.5e2010c20df24p+6, 0x1.dedbb1d6cfbebp+10},
	/* large, with a constant near 1e281 */
	{1e70, 3e70, 0x1.72ebad6ddc73cp+233, 0x1.72ebad6ddc73cp+232,
	 -0x1.4fe4d06de5056p+468, 0x1.931293b712d34p+467, 0x1.3d51bf35c01fcp+933},
	/* subnormal radii: the squares underflow quietly, x^2 to -0 */
	{0x0.0000000000007p-1022, 0x0.00000000003e9p-1022, 0x0.00000000001f8p-1022,
	 0x0.00000000001f1p-1022, -0.0, 0.0, 0.0},
	{1e-160, 3e-160, 0x1.67e9c127b6e74p-531, 0x1.67e9c127b6e74p-532,
	 -0x0.0000000004f10p-1022, 0x0.0000000002f70p-1022, 0.0},
	/* R^2 + r^2 is normal only in the extended type: rounding it to double first would move x^2 one step */
	{2.7837642152022441e-161, 2.7985202176648497e-161, 0x1.91d3d49e2d99ap-534, 0x1.0feabfa08498p-542,
	 -0x0.000000000013bp-1022, 0x0.000000000013bp-1022, 0.0},
	/* so large a ratio that R and r are the same double: D cancels to 0 */
	{1, 1e154, 0x1.7dddf6b095ff1p+510, 0x1.7dddf6b095ff1p+510, -0x1.1ccf385ebc8a0p+1023, 0, 0},
};

TEST(Geometry, StoresTheTableOfCasesBitForBit)
{
	for (const StoredCase &c : stored_cases) {
		TorusSpecs s = compute_torus_specs(c.inner, c.outer);
		QuarticTerms t = compute_quartic_terms(s);
		SCOPED_TRACE(testing::Message() << "radii " << c.inner << " " << c.outer);
		EXPECT_EQ(s.innerradius, c.inner);
		EXPECT_EQ(s.outerradius, c.outer);
		EXPECT_EQ(s.majorradius, c.major);
		EXPECT_EQ(s.minorradius, c.minor);
		EXPECT_EQ(t.a[TERM_X2], c.x2);
		EXPECT_EQ(signbit(t.a[TERM_X2]), signbit(c.x2));
		EXPECT_EQ(t.a[TERM_Z2], c.x2);
		EXPECT_EQ(t.a[TERM_Y2], c.y2);
		EXPECT_EQ(t.a[TERM_CONSTANT], c.constant);
	}
}

/*
 * The table must keep its power to catch lost precision: each row of the
 * second block must print differently when every step rounds to double.
 */
TEST(Geometry, PrecisionRowsWouldChangeInPlainDouble)
{
	ASSERT_EQ(written_cases[FIRST_PRECISION_ROW].inner, 8.9) << "the second block has moved";
	for (size_t i = FIRST_PRECISION_ROW; i < sizeof written_cases / sizeof written_cases[0]; i++) {
		const WrittenCase &c = written_cases[i];
		volatile double d = c.outer - c.inner;
		double r = d / 2, R = c.inner + d / 2;
		volatile double RR = R * R, rr = r * r;
		volatile double S = RR + rr, D = RR - rr;
		bool differs = trimmed(S * -2, COEFFICIENT_DECIMALS) != c.x2 ||
			trimmed(D * 2, COEFFICIENT_DECIMALS) != c.y2 ||
			trimmed(D * D, COEFFICIENT_DECIMALS) != c.constant;
		EXPECT_TRUE(differs) << "radii " << c.inner << " " << c.outer;
	}
}

/*
 * The y^2 coefficient 2(R^2 - r^2) equals 2 * inner * outer before R and r
 * are rounded to doubles; rounded, it strays from the double nearest to
 * that product by more the thinner the hole (outer/inner large), and the
 * manual says by how much.  2 * (inner * outer), rounded once, is that
 * nearest double.
 */
double units_in_the_last_place(double v, double reference)
{
	return fabs(v - reference) / (nextafter(reference, INFINITY) - reference);
}

TEST(Geometry, StraysFromTheNearestProductByAtMostOnePlusTwiceOuterOverInnerUnits)
{
	TorusSpecs example = compute_torus_specs(92.429, 480.279);
	EXPECT_EQ(capture([&](FILE *f) { fprintf(f, "%.11f", compute_quartic_terms(example).a[TERM_Y2]); }),
		"88783.41538199998");
	EXPECT_EQ(capture([&](FILE *f) { fprintf(f, "%.11f", 2 * (double)(92.429 * 480.279)); }),
		"88783.41538200001");

	uint64_t state = 20261223;
	double worst = 0;
	for (int k = 0; k < 1000000; k++) {
		state = state * 6364136223846793005u + 1442695040888963407u;
		double u = (double)(state >> 11) * 0x1p-53;
		state = state * 6364136223846793005u + 1442695040888963407u;
		double v = (double)(state >> 11) * 0x1p-53;
		double inner = ldexp(1 + u, k % 40 - 20), outer = inner * (1 + pow(10, 6 * v - 1));
		double y2 = compute_quartic_terms(compute_torus_specs(inner, outer)).a[TERM_Y2];
		double units = units_in_the_last_place(y2, 2 * (double)(inner * outer));
		worst = fmax(worst, (units - 1) / (outer / inner));
		if (units > 1 + 2 * outer / inner)
			ADD_FAILURE() << std::hexfloat << inner << " " << outer << ": " << units << " units";
	}
	printf("at most 1 + %.2f times outer/inner units in the last place\n", worst);
}

}
