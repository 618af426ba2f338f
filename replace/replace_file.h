#ifndef QDL_REPLACE_FILE_H
#define QDL_REPLACE_FILE_H

#include <stddef.h>

enum Replaced {
	FILE_WRITTEN,		/* the file at the name holds the text, and nothing else */
	FILE_REFUSED,		/* the name cannot be opened for writing, as fopen would fail */
	FILE_FAILED		/* the text did not reach the file at the name */
};

/* Puts the text into the file at the name, whole; replace_file.cpp has the rules. */
Replaced replace_file(const char *name, const char *text, size_t length);

#endif
