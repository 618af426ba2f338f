#ifndef QDL_OUTPUT_FILE_H
#define QDL_OUTPUT_FILE_H

#include <limits.h>
#include <stdio.h>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

/* How the declaration reaches the path the user named. */
enum OutputWay {
	OUTPUT_REPLACE,		/* a temporary beside the target, renamed over it */
	OUTPUT_IN_PLACE,	/* the path itself, opened for writing and emptied */
	OUTPUT_STANDARD		/* the path is the regular file standard output writes */
};

struct OutputFile {
	FILE *stream;
	OutputWay way;
	bool durable;			/* an existing file is replaced: sync before the rename */
	char target[PATH_MAX];		/* what the rename replaces: the path, or where its link leads */
	char temporary[PATH_MAX];
};

bool open_output_file(OutputFile *out, const char *name);
bool close_output_file(OutputFile *out);

#endif
