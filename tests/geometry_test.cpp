#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "../geometry/torus.h"
#include "../output/number.h"
#include "capture.h"

namespace {

std::string trimmed(double v, int decimals)
{
	return capture([&](Text *f) { write_trimmed_number(f, v, decimals); });
}

/* Radii and the values as the file writes them. */
struct WrittenCase {
	double inner, outer;
	const char *major, *minor, *x2, *y2, *constant;
};

const WrittenCase written_cases[] = {
	{1, 3, "2", "1", "-10", "6", "9"},
	{0.5, 1, "0.75", "0.25", "-1.25", "1", "0.25"},
	{2, 4, "3", "1", "-20", "16", "64"},
	{0.1, 0.3, "0.2", "0.1", "-0.1", "0.06", "0.0009"},
	{0.7, 1.3, "1", "0.3", "-2.18", "1.82", "0.8281"},
	{1.1, 2.3, "1.7", "0.6", "-6.5", "5.06", "6.4009"},
};

/*
 * Rows whose digits intermediates in plain double would change (the
 * constant, x^2 or y^2), and from the 12.496 row a constant formed as
 * (inner*outer)^2 too.
 */
const WrittenCase precision_cases[] = {
	{8.9, 26.5, "17.7", "8.8", "-781.46", "471.7", "55625.22249999998"},
	{13.5, 16.772, "15.136", "1.636", "-463.549984", "452.844", "51266.92208399999"},
	{12.496, 19.731, "16.1135", "3.6175", "-545.462377", "493.117152", "60791.1313991478"},
	{3.467570195980461, 12.621419175343279, "8.044494686", "4.57692449",
	 "-171.32426506378", "87.53131392679", "1915.43272943771"},
	{7.442463741374693, 26.201366816047617, "16.821915279", "9.379451537",
	 "-741.90188957076", "390.00544500579", "38026.06178354011"},
};

TEST(Geometry, WritesTheDigitsOfTheTablesOfCases)
{
	std::vector<WrittenCase> cases(std::begin(written_cases), std::end(written_cases));
	cases.insert(cases.end(), std::begin(precision_cases), std::end(precision_cases));
	for (const WrittenCase &c : cases) {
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
 * The precision rows must keep their power to catch lost precision: each
 * must print differently when every step rounds to double.
 */
TEST(Geometry, PrecisionRowsWouldChangeInPlainDouble)
{
	for (const WrittenCase &c : precision_cases) {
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
 * A nonnegative number held exactly, limbs * 2^exponent: the exact sums,
 * products and squares of doubles that the coefficients approximate.  No
 * floating type holds them (the square of a product needs 212 bits), and
 * the doubles nearest to them are the references for the error bounds.
 */
struct Exact {
	std::vector<uint32_t> limbs;	/* least significant first */
	int exponent;
};

Exact exact(double d)
{
	int e;
	uint64_t m = (uint64_t)ldexp(frexp(fabs(d), &e), 53);
	return {{(uint32_t)m, (uint32_t)(m >> 32)}, e - 53};
}

Exact operator*(const Exact &a, const Exact &b)
{
	Exact p{std::vector<uint32_t>(a.limbs.size() + b.limbs.size()), a.exponent + b.exponent};
	for (size_t i = 0; i < a.limbs.size(); i++) {
		uint64_t carry = 0;
		for (size_t j = 0; j < b.limbs.size(); j++) {
			uint64_t t = (uint64_t)a.limbs[i] * b.limbs[j] + p.limbs[i + j] + carry;
			p.limbs[i + j] = (uint32_t)t;
			carry = t >> 32;
		}
		p.limbs[i + b.limbs.size()] = (uint32_t)carry;
	}
	return p;
}

Exact shifted_left(const Exact &a, int bits)
{
	Exact s{std::vector<uint32_t>(a.limbs.size() + bits / 32 + 1), a.exponent - bits};
	for (size_t i = 0; i < a.limbs.size(); i++) {
		uint64_t t = (uint64_t)a.limbs[i] << (bits % 32);
		s.limbs[i + bits / 32] |= (uint32_t)t;
		s.limbs[i + bits / 32 + 1] |= (uint32_t)(t >> 32);
	}
	return s;
}

Exact operator+(const Exact &a, const Exact &b)
{
	if (a.exponent < b.exponent)
		return a + shifted_left(b, b.exponent - a.exponent);
	if (b.exponent < a.exponent)
		return shifted_left(a, a.exponent - b.exponent) + b;
	Exact s{std::vector<uint32_t>(std::max(a.limbs.size(), b.limbs.size()) + 1), a.exponent};
	uint64_t carry = 0;
	for (size_t i = 0; i < s.limbs.size(); i++) {
		carry += (uint64_t)(i < a.limbs.size() ? a.limbs[i] : 0) + (i < b.limbs.size() ? b.limbs[i] : 0);
		s.limbs[i] = (uint32_t)carry;
		carry >>= 32;
	}
	return s;
}

bool bit(const Exact &a, long n)
{
	return n >= 0 && (a.limbs[n / 32] >> (n % 32) & 1);
}

bool any_bit_below(const Exact &a, long n)
{
	for (long l = 0; l < n / 32; l++)
		if (a.limbs[l] != 0)
			return true;
	return n > 0 && (a.limbs[n / 32] & ((1u << (n % 32)) - 1)) != 0;
}

/* To nearest, ties to even; the references are normal doubles, for which ldexp is exact. */
double nearest_double(const Exact &a)
{
	size_t used = a.limbs.size();
	while (used > 0 && a.limbs[used - 1] == 0)
		used--;
	if (used == 0)
		return 0;
	long top = (long)used * 32 - 1 - std::countl_zero(a.limbs[used - 1]);
	uint64_t m = 0;
	for (long n = top; n > top - 53; n--)
		m = m << 1 | bit(a, n);
	if (bit(a, top - 53) && (any_bit_below(a, top - 53) || (m & 1)))
		m++;
	return ldexp((double)m, a.exponent + (int)top - 52);
}

/* Ties, which short radii such as 0.75 give, go to even; a bit far below the halfway one breaks them. */
TEST(Geometry, ExactValuesRoundToTheNearestDoubleTiesToEven)
{
	EXPECT_EQ(nearest_double(exact(0x1p53) + exact(1)), 0x1p53);
	EXPECT_EQ(nearest_double(exact(0x1p53) + exact(3)), 0x1p53 + 4);
	EXPECT_EQ(nearest_double(exact(0x1p53) + exact(1) + exact(0x1p-80)), 0x1p53 + 2);
	EXPECT_EQ(nearest_double(exact(3) * exact(0x1.0000000000001p0)), 0x1.8000000000002p1);
}

/* The doubles nearest to each coefficient's exact value for the radii given. */
double nearest_x2(double inner, double outer)
{
	return -nearest_double(exact(inner) * exact(inner) + exact(outer) * exact(outer));
}

double nearest_y2(double inner, double outer)
{
	return 2 * nearest_double(exact(inner) * exact(outer));
}

double nearest_constant(double inner, double outer)
{
	Exact product = exact(inner) * exact(outer);
	return nearest_double(product * product);
}

/* In units of the magnitude's last place, the one above it at a power of two. */
double units_in_the_last_place(double v, double reference)
{
	double magnitude = fabs(reference);
	return fabs(v - reference) / (nextafter(magnitude, INFINITY) - magnitude);
}

/*
 * How much R^2 - r^2 = inner * outer, as it cancels, magnifies the errors
 * of R and r: outer/inner + inner/outer = 2(R^2 + r^2) / (R^2 - r^2),
 * at least 2, and about outer/inner once the hole is small.
 */
constexpr double magnification(double inner, double outer)
{
	return outer / inner + inner / outer;
}

/*
 * The bounds, in units in the last place of the nearest double, with
 * K = magnification(inner, outer).  R and r are each rounded once, by at
 * most half a unit, a relative 2^-53, and a unit of a double is more than
 * 2^-53 of it.  Before R and r are rounded, 2(R^2 + r^2) is exactly
 * inner^2 + outer^2 and R^2 - r^2 exactly inner * outer.
 *
 * x^2 = -2(R^2 + r^2) cancels nothing: before its last rounding it is out
 * by 4(R dR + r dr), at most 2^-52 of itself, under 2 units.  Its
 * rounding adds half a unit, and the nearest double is half a unit from
 * the exact value: fewer than 3, and the two doubles lie whole units
 * apart.  Where it rounds up past a power of two its rounding can add a
 * whole unit, and 3 would need more than 1.5 units before it: no search
 * found more than 1.42, as R and r are seldom both half a unit out.
 *
 * y^2 = 2(R^2 - r^2) is out by 4(R dR - r dr), at most
 * 2^-51 (R^2 + r^2) = 2^-53 K y^2: K units, 1 + K after the roundings.
 *
 * The constant (R^2 - r^2)^2 is out by twice the relative error of
 * R^2 - r^2, 2^-53 K, plus its square: 2K + K^2/2^53 units, and
 * 1 + 2K + K^2/2^53 after the roundings.  The square counts only where
 * outer/inner is above about 10^13.
 *
 * The 64-bit intermediates round too: the difference and the sum that R
 * and r are rounded from put them up to 2^-63 of themselves further out,
 * and R * R, r * r and each step after them round by up to 2^-64 of
 * themselves, which the cancellation magnifies like the rest.  That adds
 * under K/1024 + 1/2048 units to y^2 and under twice that to the
 * constant, which the factors 1.001 and 1.002 hold; a row below needs
 * them.
 */
double bound_x2(double)
{
	return 2;
}

double bound_y2(double K)
{
	return 1.001 * (1 + K);
}

double bound_constant(double K)
{
	return 1.002 * (1 + 2 * K + K * K * 0x1p-53);
}

struct Coefficient {
	const char *name;	/* as the manual names it */
	int term;
	double (*nearest)(double inner, double outer);
	double (*bound)(double K);
	const char *stated;	/* bound, as the manual's table writes it */
	bool magnified;		/* the worst case is reported as 1 + w K units, else as w units */
};

const Coefficient coefficients[] = {
	{"x^2", TERM_X2, nearest_x2, bound_x2, "2", false},
	{"z^2", TERM_Z2, nearest_x2, bound_x2, "2", false},
	{"y^2", TERM_Y2, nearest_y2, bound_y2, "1.001(1 + K)", true},
	{"constant", TERM_CONSTANT, nearest_constant, bound_constant, "1.002(1 + 2K + K^2/2^53)", true},
};

/* The manual's source. */
std::string manual()
{
	std::string text;
	FILE *f = fopen(QDL_MANUAL, "rb");
	if (f == nullptr)
		return text;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		text.append(buf, n);
	fclose(f);
	return text;
}

/* A line of the manual's source as its reader sees it: font changes dropped, \(S2 as ^2, \(ha as ^. */
std::string as_read(const std::string &line)
{
	const struct {
		const char *escape, *read;
	} escapes[] = {{"\\fI", ""}, {"\\fR", ""}, {"\\(S2", "^2"}, {"\\(ha", "^"}};
	std::string read = line;
	for (const auto &e : escapes)
		for (size_t at; (at = read.find(e.escape)) != std::string::npos;)
			read.replace(at, strlen(e.escape), e.read);
	return read;
}

/*
 * The manual's table of bounds, in its PRECISION section between ".ta"
 * and ".fi": each coefficient it names ("x^2 and z^2") and the bound
 * written after the tab.
 */
std::map<std::string, std::string> manual_bounds(const std::string &text)
{
	std::map<std::string, std::string> bounds;
	size_t at = text.find(".ta ", text.find("\n.SH PRECISION\n"));
	if (at == std::string::npos)
		return bounds;
	for (at = text.find('\n', at) + 1; at < text.size() && text.compare(at, 4, ".fi\n") != 0;) {
		size_t end = text.find('\n', at);
		std::string row = as_read(text.substr(at, end - at)), names = row.substr(0, row.find('\t'));
		std::string bound = row.find('\t') == std::string::npos ? "" : row.substr(row.find('\t') + 1);
		for (size_t start = 0, and_at;; start = and_at + 5) {
			and_at = names.find(" and ", start);
			bounds[names.substr(start, and_at - start)] = bound;
			if (and_at == std::string::npos)
				break;
		}
		at = end == std::string::npos ? text.size() : end + 1;
	}
	return bounds;
}

/* The manual's table states each bound that the tests hold the coefficients to, as they write it. */
TEST(Geometry, TheManualStatesEachBound)
{
	std::map<std::string, std::string> stated = manual_bounds(manual());
	ASSERT_FALSE(stated.empty()) << "no table of bounds in " << QDL_MANUAL;
	EXPECT_EQ(stated.size(), sizeof coefficients / sizeof coefficients[0]) << "a bound for what has none here";
	for (const Coefficient &co : coefficients) {
		ASSERT_EQ(stated.count(co.name), 1u) << "the manual states no bound for " << co.name;
		EXPECT_EQ(stated[co.name], co.stated) << co.name;
	}
}

/*
 * Random tori from a thin tube (outer/inner 1.00001; the constant's
 * counterexample below has 1.0002) to a pinhole (100001), over 40 binades.
 */
TEST(Geometry, EachCoefficientStraysFromItsNearestDoubleByAtMostItsBound)
{
	const size_t count = sizeof coefficients / sizeof coefficients[0];
	double worst[count] = {};
	long beyond[count] = {};
	long wrong_references = 0;
	uint64_t state = 20261223;
	for (int k = 0; k < 1000000; k++) {
		state = state * 6364136223846793005u + 1442695040888963407u;
		double u = (double)(state >> 11) * 0x1p-53;
		state = state * 6364136223846793005u + 1442695040888963407u;
		double v = (double)(state >> 11) * 0x1p-53;
		/*
		 * Each value stored before it is used: the x87 (i686) keeps excess
		 * precision in its registers, which g++ 12 does not round away in C++.
		 */
		volatile double stored_outer = ldexp(1 + u, k % 40 - 20) * (1 + pow(10, 10 * v - 5));
		double inner = ldexp(1 + u, k % 40 - 20), outer = stored_outer;
		QuarticTerms t = compute_quartic_terms(compute_torus_specs(inner, outer));
		double K = magnification(inner, outer);
		/*
		 * 2 * (inner * outer) is rounded once, so it is that nearest double
		 * too, where a product of doubles is rounded once: not on the x87
		 * (i686), which rounds it to 64 bits first.
		 */
#if FLT_EVAL_METHOD == 0
		if (nearest_y2(inner, outer) != 2 * (inner * outer))
			wrong_references++;
#endif
		for (size_t c = 0; c < count; c++) {
			const Coefficient &co = coefficients[c];
			double units = units_in_the_last_place(t.a[co.term], co.nearest(inner, outer));
			worst[c] = fmax(worst[c], co.magnified ? (units - 1) / K : units);
			if (units > co.bound(K) && beyond[c]++ < 5)
				ADD_FAILURE() << co.name << " of " << std::hexfloat << inner << " " << outer
					<< std::defaultfloat << ": " << units << " units, K " << K;
		}
	}
	EXPECT_EQ(wrong_references, 0);
	std::map<std::string, std::string> stated = manual_bounds(manual());
	for (size_t c = 0; c < count; c++) {
		const Coefficient &co = coefficients[c];
		EXPECT_EQ(beyond[c], 0) << co.name;
		if (co.magnified)
			printf("%s: at most 1 + %.4f K units in the last place, ", co.name, worst[c]);
		else
			printf("%s: at most %g units in the last place, ", co.name, worst[c]);
		printf("where %s are allowed\n", stated[co.name].c_str());
	}
}

/*
 * The manual's two examples of a coefficient that is not the double
 * nearest to its exact value, read from its PRECISION section: the radii,
 * the digits written, the nearest double's, and how many units apart the
 * constant's are.
 */
TEST(Geometry, TheManualsExamplesAreWrittenAsItSays)
{
	std::string text = manual();
	size_t at = text.find("For the radii ", text.find("\n.SH PRECISION\n"));
	ASSERT_NE(at, std::string::npos) << "no examples in the PRECISION section of " << QDL_MANUAL;
	double y2_inner, y2_outer, inner, outer;
	char y2_written[32] = "", y2_nearest[32] = "", written[32] = "", nearest[32] = "";
	int units = 0, read = 0;
	sscanf(text.c_str() + at,
		"For the radii %lf and %lf the y\\(S2 coefficient is written %31[0-9.], where its exact value is "
		"nearer %31[0-9.]; for %lf and %lf the constant is written %31[0-9.], %d units in the last place "
		"from the nearest double, %31[0-9.]%n",
		&y2_inner, &y2_outer, y2_written, y2_nearest, &inner, &outer, written, &units, nearest, &read);
	/* the sentence's full stop ends the last number */
	size_t last = strlen(nearest);
	ASSERT_TRUE(read > 0 && last > 1 && nearest[last - 1] == '.')
		<< "the examples are not as this test reads them:\n" << text.substr(at, 400);
	nearest[last - 1] = '\0';

	QuarticTerms y2_example = compute_quartic_terms(compute_torus_specs(y2_inner, y2_outer));
	EXPECT_EQ(trimmed(y2_example.a[TERM_Y2], COEFFICIENT_DECIMALS), y2_written);
	EXPECT_EQ(trimmed(nearest_y2(y2_inner, y2_outer), COEFFICIENT_DECIMALS), y2_nearest);
	QuarticTerms constant_example = compute_quartic_terms(compute_torus_specs(inner, outer));
	double constant = constant_example.a[TERM_CONSTANT], exact = nearest_constant(inner, outer);
	EXPECT_EQ(trimmed(constant, COEFFICIENT_DECIMALS), written);
	EXPECT_EQ(trimmed(exact, COEFFICIENT_DECIMALS), nearest);
	EXPECT_EQ(units_in_the_last_place(constant, exact), units);
}

/*
 * Radii where a coefficient comes within a unit of its bound or breaks a
 * tighter statement, with the double nearest to its exact value, worked
 * out apart with exact rationals.
 */
struct StrayCase {
	double inner, outer;
	int term;
	double nearest;
	double tighter;		/* a bound the coefficient exceeds here */
};

const StrayCase stray_cases[] = {
	/* the statement before: 1 + 2 outer/inner units, for y^2; the constant was taken to keep it */
	{9696.5, 9698.76, TERM_CONSTANT, 0x1.f6bd3258c1296p+52, 1 + 2 * (9698.76 / 9696.5)},
	/* each bound less one unit */
	{0.05, 0.1, TERM_X2, -0x1.999999999999ap-7, bound_x2(magnification(0.05, 0.1)) - 1},
	{0.75, 1.26, TERM_Y2, 0x1.e3d70a3d70a3ep+0, bound_y2(magnification(0.75, 1.26)) - 1},
	{0.81, 1.22, TERM_CONSTANT, 0x1.f3fcf3861f137p-1, bound_constant(magnification(0.81, 1.22)) - 1},
	/*
	 * the bounds without their margins: R and r each half a unit out, in
	 * opposite directions, and R * R rounded to 64 bits for 1024 units
	 * more, 1019 beyond 1 + K
	 */
	{0x1.ffffeff8p-23, 0x1.000001fffffp+1, TERM_Y2, 0x1.fffff3f7ffbffp-21,
	 1 + magnification(0x1.ffffeff8p-23, 0x1.000001fffffp+1)},
	/* and without the square of the error of R^2 - r^2, a pinhole of outer/inner 5e13 */
	{0x1.6ap-45, 0x1.000000000005bp+1, TERM_CONSTANT, 0x1.ffe400000016cp-88,
	 1.002 * (1 + 2 * magnification(0x1.6ap-45, 0x1.000000000005bp+1))},
};

TEST(Geometry, ChosenRadiiComeNearTheBoundsAndBreakTighterOnes)
{
	for (const StrayCase &c : stray_cases) {
		const Coefficient *co = nullptr;
		for (const Coefficient &each : coefficients)
			if (each.term == c.term)
				co = &each;
		ASSERT_NE(co, nullptr);
		SCOPED_TRACE(testing::Message() << co->name << " of " << c.inner << " " << c.outer);
		EXPECT_EQ(co->nearest(c.inner, c.outer), c.nearest);
		QuarticTerms t = compute_quartic_terms(compute_torus_specs(c.inner, c.outer));
		double units = units_in_the_last_place(t.a[c.term], c.nearest);
		EXPECT_LE(units, co->bound(magnification(c.inner, c.outer)));
		EXPECT_GT(units, c.tighter);
	}
}

}
