/*
 * The texts the tool must print and write, as the tests expect them: each
 * once, for every test that runs the built tool.
 */
#ifndef QDL_TESTS_EXPECTED_H
#define QDL_TESTS_EXPECTED_H

#include <stdio.h>

#include <string>

namespace expected {

/* Gives the exact text of the tool's output files and messages, so that a test can compare a whole
   file or stream with one constant. Lines end in a plain newline here, and the end-to-end tests
   turn that into CR LF for a Windows tool. The macros only join literals and are undefined at the
   end, so they do not reach the including file. */
#define QDL_RULE "// --------------------------------------------------------------------------\n"
#define QDL_HEADER QDL_RULE "// QDL: Quendrel 1.2 (Lite)\n" QDL_RULE "// Torus specs:\n"

/* Radii 1 and 3 give major (1 + 3) / 2 = 2 and minor (3 - 1) / 2 = 1. The terms follow from these:
   -2 * (4 + 1) = -10 twice, 2 * (4 - 1) = 6, and (4 - 1) squared = 9. */
const std::string FILE_1_3 = QDL_HEADER
	"//    Major radius: 2\n//    Minor radius: 1\n//    Outer radius: 3\n//    Inner radius: 1\n"
	QDL_RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6 0 0 0 0 1 0 -10 0 9 > }\n";

/* 1.5 * 2 equals 1 * 3, so 6 and 9 are the same as in FILE_1_3; among the terms only -(2.25 + 4) =
   -6.25 tells the two apart. */
const std::string FILE_15_2 = QDL_HEADER
	"//    Major radius: 1.75\n//    Minor radius: 0.25\n//    Outer radius: 2\n//    Inner radius: 1.5\n"
	QDL_RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -6.25 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6 0 0 0 0 1 0 -6.25 0 9 > }\n";

/* Radii with more decimals than the header keeps. */
const std::string FILE_0123_1 = QDL_HEADER
	"//    Major radius: 0.561728395\n//    Minor radius: 0.438271605\n"
	"//    Outer radius: 1\n//    Inner radius: 0.123456789\n"
	QDL_RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -1.01524157878 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 0.24691357825 0 0 0 0 1 0 -1.01524157878 0 0.01524157878 > }\n";

const std::string FILE_05_1 = QDL_HEADER
	"//    Major radius: 0.75\n//    Minor radius: 0.25\n//    Outer radius: 1\n//    Inner radius: 0.5\n"
	QDL_RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -1.25 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 1 0 0 0 0 1 0 -1.25 0 0.25 > }\n";

/* The exact integer a double is, as the C library writes it with no decimals. */
inline std::string integer_text(double v)
{
	char text[400];
	snprintf(text, sizeof text, "%.0f", v);
	return text;
}

/*
 * Radii 5e76 and 1e77, whose constant has 308 digits: a file of 1,544
 * bytes, far wider than the fixed text.  Each number is an integer, the
 * double nearest the exact value of R, r, outer and inner, and of
 * -2(R^2 + r^2), 2(R^2 - r^2) and (R^2 - r^2)^2 for the doubles R and r;
 * written out here by the C library, not by the tool.
 */
const std::string FILE_5E76_1E77 = [] {
	const double R = 0x1.4ba0fdca07f84p+255, r = 0x1.ba2bfd0d5ff5bp+253, outer = 0x1.ba2bfd0d5ff5bp+255;
	const double inner = 0x1.ba2bfd0d5ff5bp+254, x2 = -0x1.dd55745cbb7ecp+511, y2 = 0x1.7dddf6b095ff0p+511;
	const double constant = 0x1.1ccf385ebc89fp+1021;
	std::string x2_text = integer_text(x2);
	return QDL_HEADER "//    Major radius: " + integer_text(R) + "\n//    Minor radius: " + integer_text(r) +
		"\n//    Outer radius: " + integer_text(outer) + "\n//    Inner radius: " + integer_text(inner) + "\n"
		QDL_RULE "\n#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 " + x2_text + " 0 0 0 0 0 0 0 0 0 0 "
		"1 0 0 2 0 " + integer_text(y2) + " 0 0 0 0 1 0 " + x2_text + " 0 " + integer_text(constant) + " > }\n";
}();

/* The torus of FILE_1_3 without the header, and with all eleven decimals kept where the file form
   drops trailing zeros. */
const std::string CONSOLE_1_3 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10.00000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6.00000000000 0 0 0 0 1 0 -10.00000000000 0 9.00000000000 > }\n";

const std::string USAGE =
	"QDL:    Quendrel 1.2 (Lite)\n"
	"        Writes a Persistence of Vision Raytracer 1.0 quartic torus declaration\n"
	"Syntax: QDL innerradius outerradius [output_filename]\n"
	"        inner radius must be less than outerradius\n";
const std::string WRONG_ORDER = "ERROR: inner radius value must be smaller than outer radius value\n";
const std::string NOT_POSITIVE = "ERROR: inner radius value must be greater than zero\n";
const std::string CANNOT_CREATE = "ERROR: Unable to create output file\n";
const std::string CANNOT_WRITE_FILE = "ERROR: Unable to write output file\n";
const std::string CANNOT_WRITE_OUTPUT = "ERROR: Unable to write output\n";
const std::string DOMAIN = "Floating point error: Domain.\nAbnormal program termination\n";
const std::string OVERFLOW = "Floating point error: Overflow.\nAbnormal program termination\n";

/* The name goes in unchanged, with no directory added. */
inline std::string success(const std::string &name)
{
	return "QDL: Quendrel 1.2 (Lite)\n     output file generated as: " + name + "\n";
}

/* What a user had before a run, and must still have after a failed one. */
const std::string PRECIOUS_TEXT = "precious scene\n";

#undef QDL_HEADER
#undef QDL_RULE

}

#endif
