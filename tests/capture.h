#ifndef QDL_TEST_CAPTURE_H
#define QDL_TEST_CAPTURE_H

#include <stdio.h>

#include <string>

/*
 * Runs write(f) on a temporary binary stream and returns the bytes
 * written: a stream, not a string, is what the writers take, and tmpfile
 * is the one every C library has.
 */
template <typename Write>
std::string capture(Write write)
{
	FILE *f = tmpfile();
	if (f == nullptr)
		return "<tmpfile failed>";
	write(f);
	std::string text;
	char buf[4096];
	size_t n;
	rewind(f);
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		text.append(buf, n);
	fclose(f);
	return text;
}

#endif
