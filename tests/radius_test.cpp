#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../app/radius.h"

namespace {

/*
 * Half the smallest subnormal, 2^-1075, exactly: 752 significant digits,
 * the digit 2 before the point.  It ties to even, so it reads as 0; any
 * non-zero digit after it tips it up to the smallest subnormal.
 */
const std::string HALF_TINY_DIGITS =
	"247032822920623272088284396434110686182529901307162382212792841250337753"
	"635104375932649918180817996189898282347722858865463328355177969898199387"
	"398005390939063150356595155702263922908583924491051844359318028499365361"
	"525003193704576782492193656236698636584807570015857692699037063119282795"
	"585513329278343384093519780155312465972635795746227664652728272200563740"
	"064854999770965994704540208281662262378573934507363390079677619305775067"
	"401763246736009689513405355374585166611342237666786041621596804619144672"
	"918403005300575308490487653917113865916462395249126236538818796362393732"
	"804238910186723484976682350898633885879256283027559956575244555072551893"
	"136908362547791869486679949683240497058210285131854513962138377228261454"
	"37693412532098591327667236328125";
/* The pieces one after the other (operator+ chains trip a false -Wrestrict in g++ 12). */
std::string joined(std::initializer_list<std::string> pieces)
{
	std::string text;
	for (const std::string &p : pieces)
		text.append(p);
	return text;
}

const std::string HALF_TINY_POINTED = joined({HALF_TINY_DIGITS.substr(0, 1), ".", HALF_TINY_DIGITS.substr(1)});
const std::string HALF_TINY = joined({HALF_TINY_POINTED, "e-324"});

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

/* Texts whose length, exponent or digits past the reduction's cut decide the value. */
struct LongCase {
	const char *what;
	std::string text;
	double value;
};

TEST(Radius, ReadsLongTextsToTheDoubleOfTheWholeText)
{
	const std::string zeros = std::string(20000, '0');
	const std::string below_half_tiny = joined({HALF_TINY_POINTED.substr(0, HALF_TINY_POINTED.size() - 1),
		"4", std::string(100, '9'), "e-324"});
	const LongCase cases[] = {
		/* an exponent beyond 19999 with as many digits to balance it */
		{"1 with 20000 zeros after the point", joined({"0.", zeros, "1e20001"}), 1},
		{"3 with 20000 zeros after the point", joined({"0.", zeros, "3e20001"}), 3},
		{"-1 with 20000 zeros after the point", joined({"-0.", zeros, "1e20001"}), -1},
		{"1e5 as 1 and 20010 zeros", joined({"1", std::string(20010, '0'), "e-20005"}), 1e5},
		{"1 as 1 and 400 zeros", joined({"1", std::string(400, '0'), "e-400"}), 1},
		/* the deciding digit past the cut of 800 digits */
		{"half the smallest subnormal ties to even", HALF_TINY, 0},
		{"a 1 past the cut tips the tie up",
		 joined({HALF_TINY_POINTED, std::string(100, '0'), "1e-324"}), DBL_TRUE_MIN},
		{"nines past the cut stay below the tie", below_half_tiny, 0},
		{"a 1 past the cut tips the tie up though zeros follow it",
		 joined({HALF_TINY_POINTED, std::string(100, '0'), "10e-324"}), DBL_TRUE_MIN},
		{"a 1 after 1000 zeros tips the tie above 1", joined({HALFWAY_ABOVE_ONE, std::string(1000, '0'), "1"}), ABOVE_ONE},
		{"nines below the tie above 1", joined({"1.00000000000000011102230246251565404236316680908203124",
		 std::string(1000, '9')}), 1},
		{"nines past the cut in the integer part", joined({std::string(900, '9'), "e-900"}), 1},
		/* exponents that no integer holds */
		{"a huge exponent", "1e99999999999999999999999", INFINITY},
		{"a huge negative exponent", "1e-99999999999999999999999", 0},
		{"a huge exponent of zero", "0e99999999999999999999999", 0},
		{"an exponent one past the largest long long", "1e9223372036854775808", INFINITY},
		{"a negative exponent two past it", "1e-9223372036854775809", 0},
		{"an exponent that wraps a 64-bit integer round to 1", "1e18446744073709551617", INFINITY},
		{"digits and an exponent that cancel far out", joined({"0.", zeros, "25e19999"}), 2.5e-2},
	};
	for (const LongCase &c : cases) {
		double v = parse_radius(c.text.c_str());
		EXPECT_EQ(v, c.value) << c.what;
		EXPECT_EQ(signbit(v), signbit(c.value)) << "sign: " << c.what;
	}
}

/*
 * A reduced text has an optional minus sign, at most REDUCED_DIGITS digits
 * and a sticky one, no point, and an optional exponent of at most four
 * digits: what every strtod reads.
 */
bool is_short(const char *text)
{
	const char *p = text + (*text == '-');
	size_t digits = strspn(p, "0123456789");
	if (digits == 0 || digits > REDUCED_DIGITS + 1)
		return false;
	p += digits;
	if (*p == '\0')
		return true;
	if (*p++ != 'e')
		return false;
	p += *p == '-';
	size_t exponent = strspn(p, "0123456789");
	return exponent > 0 && exponent <= 4 && p[exponent] == '\0';
}

/* What strtod is given: a short text of the radius's value, read here by strtod. */
TEST(Radius, ReducesToAShortTextOfTheSameValue)
{
	const struct {
		std::string text;
		double value;
	} cases[] = {
		{"12.5e1", 125},
		{" +007", 7},
		{"0.00120", 0.0012},
		{"-.5e-3x", -0.0005},
		{"1e", 1},
		{"-0.000e7", -0.0},
		{"0x10", 0},
		{"1e99999999999999999999", INFINITY},
		{"1e-99999999999999999999", 0},
		/* digits of the integer part past the cut, brought back to about 1 by the exponent */
		{joined({"1", std::string(799, '0'), "53e-801"}), 1},
		{joined({"1", std::string(799, '0'), "00e-801"}), 1},
		{joined({HALFWAY_ABOVE_ONE, std::string(1000, '0'), "1"}), ABOVE_ONE},
		{joined({"0.", std::string(30000, '0'), "7e30005"}), 7e4},
		/* the longest reduced text: a sign, every kept digit, the sticky digit, a four-digit exponent */
		{joined({"-", std::string(801, '1'), "e-5000"}), -0.0},
	};
	char reduced[REDUCED_RADIUS_SIZE];
	for (const auto &c : cases) {
		const char *r = reduce_radius_text(c.text.c_str(), reduced);
		ASSERT_NE(r, nullptr) << c.text.substr(0, 40);
		EXPECT_TRUE(is_short(r)) << c.text.substr(0, 40) << " is reduced to " << std::string(r).substr(0, 40);
		double v = strtod(r, nullptr);
		EXPECT_EQ(v, c.value) << c.text.substr(0, 40) << " is reduced to " << std::string(r).substr(0, 40) << ", "
				      << std::hexfloat << v;
		EXPECT_EQ(signbit(v), signbit(c.value)) << "sign: " << c.text.substr(0, 40);
	}
	for (const char *word : {"inf", "-nan", "", "-", ".", "e5", "abc"})
		EXPECT_EQ(reduce_radius_text(word, reduced), nullptr) << word;
}

}
