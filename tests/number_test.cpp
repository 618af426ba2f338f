#include <gtest/gtest.h>

#include <float.h>

#include "../output/number.h"
#include "capture.h"

namespace {

struct TrimmedCase {
	double value;
	int decimals;
	const char *text;
};

const TrimmedCase trimmed_cases[] = {
	{2, 9, "2"},
	{0.75, 9, "0.75"},
	{123.456, 9, "123.456"},
	{-1.25, 11, "-1.25"},
	{0.0009, 11, "0.0009"},
	{-0.26, 11, "-0.26"},
	{0.00000000000004, 11, "0"},
	{-0.00000000000004, 11, "-0"},
	{-0.0, 11, "-0"},
	{1e-10, 9, "0"},
	{1.25e-7, 9, "0.000000125"},
	/* a count outside 0 to 11 is taken as 11, not as printf's default of 6 */
	{1.23456789, -1, "1.23456789"},
	{1.23456789, 12, "1.23456789"},
	{DBL_TRUE_MIN, 9, "0"},
	/* rounding carries through the point */
	{0.9999999999996, 9, "1"},
	{2.9999999999999996, 11, "3"},
	{-9.9999999999996, 9, "-10"},
	{99.9999999999999, 11, "100"},
	/* exact ties round to even, as the binary value is exactly halfway */
	{0.0009765625, 9, "0.000976562"},
	{0.000244140625, 11, "0.00024414062"},
	{0.000244140625 * 3, 11, "0.00073242188"},
	/* a value just under a tie in decimal is below it in binary too */
	{5e-12, 11, "0"},
	/* large values: the exact decimal expansion, never an exponent */
	{1e18, 9, "1000000000000000000"},
	{18446744073709551616.0, 11, "18446744073709551616"},
	{1e23, 11, "99999999999999991611392"},
	{-1e22, 11, "-10000000000000000000000"},
	{123456789012345678.9, 9, "123456789012345680"},
	{DBL_MAX, 11,
	 "1797693134862315708145274237317043567980705675258449965989174768031572"
	 "6078002853876058955863276687817154045895351438246423432132688946418276"
	 "8467546703537516986049910576551282076245490090389328944075868508455133"
	 "9423045832369032229481658085593321233482747978262041447231687381771809"
	 "19299881250404026184124858368"},
	{-DBL_MAX, 9,
	 "-179769313486231570814527423731704356798070567525844996598917476803157"
	 "2607800285387605895586327668781715404589535143824642343213268894641827"
	 "6846754670353751698604991057655128207624549009038932894407586850845513"
	 "3942304583236903222948165808559332123348274797826204144723168738177180"
	 "919299881250404026184124858368"},
};

TEST(TrimmedNumber, WritesTheTableOfCases)
{
	for (const TrimmedCase &c : trimmed_cases) {
		std::string text = capture([&](FILE *f) {
			write_trimmed_number(f, c.value, c.decimals);
		});
		EXPECT_EQ(text, c.text) << "value " << c.value << " with " << c.decimals << " decimals";
	}
}

TEST(FixedNumber, KeepsEveryDecimal)
{
	const TrimmedCase cases[] = {
		{1, 11, "1.00000000000"},
		{-1.25, 11, "-1.25000000000"},
		{-10, 11, "-10.00000000000"},
		{-0.00000000000004, 11, "-0.00000000000"},
		{0.000244140625, 11, "0.00024414062"},
		{1e23, 11, "99999999999999991611392.00000000000"},
	};
	for (const TrimmedCase &c : cases) {
		std::string text = capture([&](FILE *f) {
			write_fixed_number(f, c.value, c.decimals);
		});
		EXPECT_EQ(text, c.text) << "value " << c.value;
	}
}

}
