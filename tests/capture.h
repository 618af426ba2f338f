#ifndef QDL_TEST_CAPTURE_H
#define QDL_TEST_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

/* Runs write(f) on an in-memory stream and returns the bytes written. */
template <typename Write>
std::string capture(Write write)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	if (f == nullptr)
		return "<open_memstream failed>";
	write(f);
	fclose(f);
	std::string text(buf, len);
	free(buf);
	return text;
}

#endif
