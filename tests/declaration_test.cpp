#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../output/declaration.h"
#include "capture.h"

namespace {

std::string file_for(double inner, double outer)
{
	TorusSpecs s = compute_torus_specs(inner, outer);
	return capture([&](Text *f) { write_declaration_file(f, s, compute_quartic_terms(s)); });
}

#define RULE "// --------------------------------------------------------------------------\n"

TEST(DeclarationFile, WritesTheElevenLines)
{
	EXPECT_EQ(file_for(1, 3),
		RULE
		"// QDL: Quendrel 1.2 (Lite)\n"
		RULE
		"// Torus specs:\n"
		"//    Major radius: 2\n"
		"//    Minor radius: 1\n"
		"//    Outer radius: 3\n"
		"//    Inner radius: 1\n"
		RULE
		"\n"
		"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10 0 0 0 0 0 0 0 0 0 0 "
		"1 0 0 2 0 6 0 0 0 0 1 0 -10 0 9 > }\n");
}

TEST(DeclarationFile, TrimsRadiiToNineAndCoefficientsToElevenDecimals)
{
	std::string text = file_for(0.1, 0.3);
	EXPECT_NE(text.find("//    Major radius: 0.2\n//    Minor radius: 0.1\n"
			"//    Outer radius: 0.3\n//    Inner radius: 0.1\n"), std::string::npos) << text;
	EXPECT_NE(text.find("< 1 0 0 0 2 0 0 2 0 -0.1 0 0 0 0 0 0 0 0 0 0 1 0 0 2 0 0.06 "
			"0 0 0 0 1 0 -0.1 0 0.0009 > }\n"), std::string::npos) << text;
}

TEST(DeclarationLine, ConsoleFormKeepsElevenDecimals)
{
	TorusSpecs s = compute_torus_specs(1, 3);
	std::string line = capture([&](Text *f) {
		write_declaration_line(f, compute_quartic_terms(s), write_fixed_number);
	});
	EXPECT_EQ(line, "#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10.00000000000 "
		"0 0 0 0 0 0 0 0 0 0 1 0 0 2 0 6.00000000000 0 0 0 0 1 0 "
		"-10.00000000000 0 9.00000000000 > }\n");
}

/* The 35 numbers between "< " and " >" of a declaration line. */
std::vector<double> coefficients_of(const std::string &text)
{
	std::vector<double> v;
	size_t open = text.find("< "), close = text.find(" >");
	if (open == std::string::npos || close == std::string::npos)
		return v;
	std::string body = text.substr(open + 2, close - open - 2);
	const char *p = body.c_str();
	char *end;
	for (double d = strtod(p, &end); end != p; d = strtod(p, &end)) {
		v.push_back(d);
		p = end;
	}
	return v;
}

/* The quartic's terms x^a y^b z^c: falling power of x, then of y, then of z. */
double evaluate(const std::vector<double> &a, double x, double y, double z)
{
	double sum = 0;
	size_t k = 0;
	for (int i = 4; i >= 0; i--)
		for (int j = 4 - i; j >= 0; j--)
			for (int l = 4 - i - j; l >= 0; l--)
				sum += a.at(k++) * pow(x, i) * pow(y, j) * pow(z, l);
	return sum;
}

/*
 * Read back as a polynomial, the written line must vanish on the torus
 * about the y axis and nowhere near its centre: this checks the literal
 * coefficients and the places of the computed ones, not just their digits.
 */
TEST(DeclarationLine, DescribesTheTorusAboutTheYAxis)
{
	const double radii[][2] = {{1, 3}, {0.5, 1}, {1.9, 2.1}, {10, 250}};
	for (const auto &rad : radii) {
		std::string text = file_for(rad[0], rad[1]);
		std::vector<double> a = coefficients_of(text.substr(text.find("#declare")));
		ASSERT_EQ(a.size(), 35u) << text;
		/* the literal tokens and the record hold the same coefficients */
		QuarticTerms terms = compute_quartic_terms(compute_torus_specs(rad[0], rad[1]));
		for (size_t k = 0; k < a.size(); k++)
			EXPECT_NEAR(a[k], terms.a[k], 1e-11) << "term A" << k + 1;
		double R = (rad[0] + rad[1]) / 2, r = (rad[1] - rad[0]) / 2;
		double scale = pow(R + r, 4);
		for (double theta = 0; theta < 6.28; theta += 0.7)
			for (double phi = 0; phi < 6.28; phi += 0.9) {
				double w = R + r * cos(theta);
				EXPECT_NEAR(evaluate(a, w * cos(phi), r * sin(theta), w * sin(phi)) / scale, 0, 1e-9)
					<< "radii " << rad[0] << " " << rad[1] << " at " << theta << " " << phi;
			}
		/* inside the tube and in the hole the polynomial has opposite signs */
		EXPECT_LT(evaluate(a, R, 0, 0), 0);
		EXPECT_GT(evaluate(a, 0, 0, 0), 0);
		EXPECT_GT(evaluate(a, 0, R, 0), 0);
	}
}

}
