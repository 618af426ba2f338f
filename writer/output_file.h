#ifndef QDL_OUTPUT_FILE_H
#define QDL_OUTPUT_FILE_H

#include <stdio.h>

#include "file_system.h"
#include "temporary.h"

/* How the text reaches the path the user named. */
enum OutputWay {
	OUTPUT_REPLACE,		/* a temporary, renamed over the file at the name */
	OUTPUT_IN_PLACE,	/* the file itself, emptied and written, as fopen writes it */
	OUTPUT_STANDARD		/* the path is the regular file that standard output writes */
};

enum OutputEnd {
	OUTPUT_WRITE,		/* a stream is open: write the text into it, then close it */
	OUTPUT_WRITTEN,
	OUTPUT_REFUSED,		/* the path cannot be opened for writing, as fopen would fail */
	OUTPUT_FAILED		/* the text did not reach the file; it is as it was */
};

struct OutputFile {
	const char *name;	/* as the user gave it */
	FILE *stream;
	OutputWay way;
	int file;		/* the file at the name, open for writing; -1 once given to the stream */
	FileFacts facts;	/* of that file, when it was opened */
	Directory cwd;
	Directory dir;		/* where the file's entry and the temporary are */
	char base[NAME_MAX + 1];
	char temporary_name[NAME_MAX + 1];
	char aside[PATH_MAX];	/* where a claimed name is moved to be removed */
	const char *claim_aside;	/* aside, or NULL where it cannot be named */
	MadeEntry claim;	/* the name, where this run created it */
	MadeEntry temporary;
	int starts;
};

/* OUTPUT_WRITE, OUTPUT_REFUSED or OUTPUT_FAILED. */
OutputEnd open_output_file(OutputFile *out, const char *name);
/* OUTPUT_WRITTEN, OUTPUT_FAILED, or OUTPUT_WRITE where the text must be written again. */
OutputEnd close_output_file(OutputFile *out);

#endif
