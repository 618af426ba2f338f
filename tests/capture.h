#ifndef QDL_TEST_CAPTURE_H
#define QDL_TEST_CAPTURE_H

#include <string>

#include "../output/number.h"

/* Runs write(text) on an empty Text and returns what it rendered. */
template <typename Write>
std::string capture(Write write)
{
	Text text;
	text.length = 0;
	write(&text);
	return std::string(text.bytes, text.length);
}

#endif
