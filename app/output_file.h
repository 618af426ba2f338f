#ifndef QDL_OUTPUT_FILE_H
#define QDL_OUTPUT_FILE_H

#include <stdio.h>

#include "file_system.h"

/* How the declaration reaches the path the user named. */
enum OutputWay {
	OUTPUT_REPLACE,		/* a temporary renamed over the existing file */
	OUTPUT_CREATE,		/* a temporary renamed to the new name */
	OUTPUT_IN_PLACE,	/* the file itself, emptied and written, as fopen writes it */
	OUTPUT_STANDARD		/* the path is the regular file standard output writes */
};

/* How closing ended. */
enum OutputEnd {
	OUTPUT_WRITTEN,
	OUTPUT_FAILED,
	OUTPUT_WRITE_AGAIN	/* the stream is open anew: write the declaration again */
};

struct OutputFile {
	const char *name;	/* as the user gave it */
	FILE *stream;
	OutputWay way;
	int target;		/* the existing file, open for writing; -1 for none */
	Directory dir;		/* where the entry and the temporary are */
	char base[NAME_MAX + 1];
	char temporary[NAME_MAX + 1];
	int attempts;
};

bool open_output_file(OutputFile *out, const char *name);
OutputEnd close_output_file(OutputFile *out);

#endif
