#ifndef QDL_REPLACE_FILE_H
#define QDL_REPLACE_FILE_H

#include <stddef.h>

enum Replaced {
	/*
	 * The file opened at the name holds the text, and nothing else; or
	 * another run replaced it meanwhile, and the text is superseded
	 */
	FILE_WRITTEN,
	FILE_REFUSED,		/* the name cannot be opened for writing, as fopen would fail */
	/* a step failed: a file being replaced is as it was, one written in place may be emptied or cut short */
	FILE_FAILED
};

/* Puts the text into the file at the name, whole; replace_file.cpp has the rules. */
Replaced replace_file(const char *name, const char *text, size_t length);

#endif
