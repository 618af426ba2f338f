#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "../app/radius.h"

namespace {

struct RadiusCase {
	const char *text;
	double value;
};

/* Halfway between 1 and the next double: ties to even, so it reads as 1. */
#define HALFWAY_ABOVE_ONE "1.00000000000000011102230246251565404236316680908203125"
const double ABOVE_ONE = 1.0000000000000002220446049250313;

const RadiusCase radius_cases[] = {
	{"1", 1},
	{" \t\n\v\f\r3", 3},
	{"+2.5", 2.5},
	{"-.5", -0.5},
	{".5", 0.5},
	{"5.", 5},
	{"007", 7},
	{"1e3", 1000},
	{"1E-2", 0.01},
	{"-2.5e+1", -25},
	/* an exponent counts only when digits follow it */
	{"1e", 1},
	{"1e+", 1},
	{"1e-x", 1},
	{"12e1x", 120},
	/* reading stops at the first character that cannot continue */
	{"1.5xyz", 1.5},
	{"1,5", 1},
	{"1 2", 1},
	{"3..4", 3},
	/* no number at all is 0 */
	{"", 0},
	{"abc", 0},
	{".", 0},
	{"-", 0},
	{"e5", 0},
	{"\xa0" "5", 0},
	/* hexadecimal is not decimal: the 0 before the x is the number */
	{"0x10", 0},
	{"0X1p3", 0},
	{"-0x10", -0.0},
	{"  +0x.8", 0},
	{" \t\n\v\f\r-0x1p3", -0.0},
	/* signed zero survives */
	{"-0", -0.0},
	{"-0.0e5", -0.0},
	/* out of range */
	{"1e400", INFINITY},
	{"-1e400", -INFINITY},
	{"1e-400", 0},
	{"4.9406564584124654e-324", 4.9406564584124654e-324},
	/* every digit counts, far beyond the 17th */
	{HALFWAY_ABOVE_ONE, 1},
	{HALFWAY_ABOVE_ONE "0000000000000000000001", ABOVE_ONE},
	{"0.1000000000000000055511151231257827021181583404541015625", 0.1},
	{"123456789012345678901234567890", 123456789012345678901234567890.0},
	/* the words strtod knows */
	{"inf", INFINITY},
	{"-Infinity", -INFINITY},
	{" +INF", INFINITY},
	{"infinit", INFINITY},
};

TEST(Radius, ReadsTheDecimalGrammar)
{
	for (const RadiusCase &c : radius_cases) {
		double v = parse_radius(c.text);
		EXPECT_EQ(v, c.value) << "text \"" << c.text << "\"";
		EXPECT_EQ(signbit(v), signbit(c.value)) << "sign of \"" << c.text << "\"";
	}
}

TEST(Radius, ReadsNotANumberWords)
{
	for (const char *text : {"nan", "NaN", "-nan", "nan(123)", "  NAN junk"})
		EXPECT_TRUE(isnan(parse_radius(text))) << "text \"" << text << "\"";
}

TEST(Radius, CountsTheLastDigitOfAHugeText)
{
	std::string text = HALFWAY_ABOVE_ONE + std::string(100000, '0');
	EXPECT_EQ(parse_radius(text.c_str()), 1);
	text += "1";
	EXPECT_EQ(parse_radius(text.c_str()), ABOVE_ONE);
}

}
