#ifndef QDL_MESSAGES_H
#define QDL_MESSAGES_H

#include "../output/banner.h"

/*
 * Every message the tool prints, each in one place.  Scripts match on
 * them.  The declaration file's own text is output/declaration.cpp's.
 */

#define USAGE_TEXT \
	"QDL:    " QDL_PRODUCT "\n" \
	"        Writes a Persistence of Vision Raytracer 1.0 quartic torus declaration\n" \
	"Syntax: QDL innerradius outerradius [output_filename]\n" \
	"        inner radius must be less than outerradius\n"

#define MSG_WRONG_ORDER "ERROR: inner radius value must be smaller than outer radius value\n"
#define MSG_NOT_POSITIVE "ERROR: inner radius value must be greater than zero\n"
#define MSG_CANNOT_CREATE "ERROR: Unable to create output file\n"
#define MSG_CANNOT_WRITE_FILE "ERROR: Unable to write output file\n"
#define MSG_SUCCESS_BANNER "QDL: " QDL_PRODUCT "\n"
#define MSG_SUCCESS_FILE "     output file generated as: %s\n"

/* On standard error: standard output itself is what failed. */
#define MSG_CANNOT_WRITE_OUTPUT "ERROR: Unable to write output\n"

/* The arithmetic fault report, on standard error. */
#define MSG_FAULT "Floating point error: %s.\n"
#define MSG_ABNORMAL_END "Abnormal program termination\n"
#define FAULT_DOMAIN "Domain"
#define FAULT_OVERFLOW "Overflow"

#define DEFAULT_OUTPUT_NAME "TORUSDEF.QDL"

enum {
	STATUS_SUCCESS = 0,
	STATUS_FAILURE = 1,
	STATUS_FAULT = 3
};

#endif
