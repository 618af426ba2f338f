/*
 * libFuzzer target: the whole run, in-process, on a fuzzed argument vector.
 * The input is split at NUL bytes into 0 to 6 arguments.  The run happens in
 * a scratch directory, and a fuzzed output name is first made a plain file
 * name inside it, so that a fuzzer running as root writes nowhere else.
 * After each run it checks what must always hold and aborts otherwise.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../../app/generator.h"
#include "../../app/messages.h"

// MAX_ARGS leaves out the program name, so an argument vector needs two more slots, for that name
// and the closing NULL.
enum { MAX_ARGS = 6, MAX_NAME = 200, CAPTURE_SIZE = 1 << 16 };

// Must be a writable array, since mkdtemp puts the chosen name over the X's.
static char scratch[] = "/tmp/qdl-fuzz-XXXXXX";
static int out_fd, err_fd, saved_out, saved_err;

static char out[CAPTURE_SIZE], err[CAPTURE_SIZE];

static void fail(const char *why)
{
	dup2(saved_err, 2);
	fprintf(stderr, "invariant broken: %s\nstdout: [%s]\nstderr: [%s]\n", why, out, err);
	abort();
}

static void remove_scratch(void)
{
	if (chdir("/") == 0)
		rmdir(scratch);
}

static void setup(void)
{
	char path[64];

	if (mkdtemp(scratch) == NULL || chdir(scratch) != 0)
		fail("no scratch directory");
	atexit(remove_scratch);
	snprintf(path, sizeof path, "/tmp/qdl-fuzz-out-%d", (int)getpid());
	out_fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
	// The open descriptor keeps the file alive, so it disappears with the process however that
	// ends.
	unlink(path);
	snprintf(path, sizeof path, "/tmp/qdl-fuzz-err-%d", (int)getpid());
	err_fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
	unlink(path);
	saved_out = dup(1);
	saved_err = dup(2);
	if (out_fd < 0 || err_fd < 0 || saved_out < 0 || saved_err < 0)
		fail("no capture files");
}

/* Any bytes to a plain, non-empty name in the scratch directory. */
static void plain_name(const char *arg, char *name)
{
	size_t n = 0;

	// The leading letter keeps the name from being empty, "." or "..": "../x" becomes "f.._x".
	name[n++] = 'f';
	// The cast keeps bytes from 0x80 up, which a signed char would make negative and so less than
	// a space.
	for (const char *p = arg; *p && n < MAX_NAME; p++)
		name[n++] = (strchr("/\\", *p) || (unsigned char)*p < ' ') ? '_' : *p;
	name[n] = '\0';
}

// Leaves the capture empty for the next run. The descriptor dup2 made shares its offset with fd,
// so without the seek the next run would write past the start and leave a gap of NULs.
static size_t read_capture(int fd, char *buf)
{
	ssize_t n = pread(fd, buf, CAPTURE_SIZE - 1, 0);
	if (n < 0)
		fail("capture unreadable");
	buf[n] = '\0';
	if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
		fail("capture not reset");
	return (size_t)n;
}

/* Removes what the run left; returns how many entries there were. */
static int clear_scratch(const char *expected)
{
	DIR *d = opendir(".");
	struct dirent *e;
	int count = 0;

	if (d == NULL)
		fail("scratch unlistable");
	while ((e = readdir(d)) != NULL) {
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
			continue;
		// With a null expected name no entry is allowed, so the count returned is 0 or 1.
		if (expected == NULL || strcmp(e->d_name, expected) != 0)
			fail("a file other than the output file exists");
		unlink(e->d_name);
		count++;
	}
	closedir(d);
	return count;
}

static bool starts_with(const char *s, const char *prefix)
{
	return strncmp(s, prefix, strlen(prefix)) == 0;
}

static bool ends_with(const char *s, size_t len, const char *suffix)
{
	size_t n = strlen(suffix);
	return len >= n && memcmp(s + len - n, suffix, n) == 0;
}

// Whole strings are compared, so a second message or any text after the first does not pass.
static bool is_error_message(const char *out)
{
	return !strcmp(out, MSG_WRONG_ORDER) || !strcmp(out, MSG_NOT_POSITIVE) ||
		!strcmp(out, MSG_CANNOT_CREATE) || !strcmp(out, MSG_CANNOT_WRITE_FILE);
}

static bool is_fault_report(const char *err)
{
	return !strcmp(err, "Floating point error: " FAULT_DOMAIN ".\n" MSG_ABNORMAL_END) ||
		!strcmp(err, "Floating point error: " FAULT_OVERFLOW ".\n" MSG_ABNORMAL_END);
}

// Needs the file still in place, so it must run before clear_scratch. The newline before #declare
// in the pattern means the declaration starts a line of its own, after at least one other.
static void check_declaration_file(const char *name)
{
	static char text[CAPTURE_SIZE];
	int fd = open(name, O_RDONLY);
	ssize_t n;
	int lines = 0;

	if (fd < 0)
		fail("reported file is missing");
	n = read(fd, text, sizeof text - 1);
	close(fd);
	if (n <= 0)
		fail("reported file is empty");
	text[n] = '\0';
	for (ssize_t i = 0; i < n; i++)
		lines += text[i] == '\n';
	if (lines != 11 || !strstr(text, "\n#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 ") ||
	    !ends_with(text, (size_t)n, " > }\n"))
		fail("written file is not a declaration");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready;
	char *argv[MAX_ARGS + 2];
	char name[MAX_NAME + 2];
	char *buf;
	int argc, status, files;
	size_t out_len;

	if (!ready) {
		setup();
		ready = true;
	}

	/* split at NUL bytes: k NULs give k+1 arguments; empty input, none */
	buf = (char *)malloc(size + 1);
	memcpy(buf, data, size);
	buf[size] = '\0';
	argc = 0;
	argv[argc++] = (char *)"qdl";
	if (size > 0) {
		char *p = buf;
		// The bytes 1, NUL, 3 give "1" and "3"; a NUL at the very end gives a last empty argument,
		// read from the added terminator. Whatever follows the sixth argument is dropped.
		while (argc < MAX_ARGS + 1) {
			argv[argc++] = p;
			size_t len = strlen(p);
			if (p + len >= buf + size)
				break;
			p += len + 1;
		}
	}
	if (argc == 4) {
		plain_name(argv[3], name);
		argv[3] = name;
	}
	argv[argc] = NULL;

	// Text buffered earlier would otherwise land in the capture.
	fflush(stdout);
	dup2(out_fd, 1);
	dup2(err_fd, 2);
	status = run_generator(argc, argv);
	// Flushed while descriptor 1 is still the capture, or the run's text would go to the real
	// standard output. An error flag the run set on stdout would stay for the next one, as all
	// share the process.
	fflush(stdout);
	clearerr(stdout);
	dup2(saved_out, 1);
	dup2(saved_err, 2);

	out_len = read_capture(out_fd, out);
	read_capture(err_fd, err);

	const char *file = argc == 4 ? name : DEFAULT_OUTPUT_NAME;
	if (status == STATUS_SUCCESS && argc <= 4) {
		char report[MAX_NAME + 128];
		snprintf(report, sizeof report, MSG_SUCCESS_BANNER MSG_SUCCESS_FILE, file);
		if (strcmp(out, report) || err[0])
			fail("file run without its report");
		check_declaration_file(file);
	}
	// Comes after the file's check, because it deletes the file. Every other kind of run passes
	// NULL and must have left the directory empty.
	files = clear_scratch(status == STATUS_SUCCESS && argc <= 4 ? file : NULL);

	if (status == STATUS_SUCCESS) {
		// The first newline must be the last byte, which makes the output exactly one line.
		if (argc > 4 && (!starts_with(out, "#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 ") ||
				 !ends_with(out, out_len, " > }\n") || strchr(out, '\n') != out + out_len - 1 ||
				 err[0] || files != 0))
			fail("console run without its one line");
		if (argc <= 4 && files != 1)
			fail("file run without its file");
	} else if (status == STATUS_FAILURE) {
		// Fewer than two arguments may fail only with the usage text, two or more only with an
		// error message.
		bool usage = argc < 3 && !strcmp(out, USAGE_TEXT);
		bool error = argc >= 3 && is_error_message(out);
		if (!(usage || error) || err[0])
			fail("failure without exactly one message");
	} else if (status == STATUS_FAULT) {
		if (out[0] || !is_fault_report(err))
			fail("fault without its report");
	} else {
		fail("undocumented exit status");
	}
	if (status != STATUS_SUCCESS && files != 0)
		fail("a failed run left a file");
	free(buf);
	return 0;
}
