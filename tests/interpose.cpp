/*
 * Test-only preload library: makes the tool meet, deterministically, what
 * a run can meet while it writes its file.  Each is asked for by its
 * environment variable, and touches only streams other than standard
 * output and standard error:
 *  - QDL_TEST_RAISE=N: signal N is raised at the first write; with
 *    QDL_TEST_RAISE_AT=fdopen, when the file's stream is made instead,
 *    right after a new file's temporary is created.
 *  - QDL_TEST_FAIL=fsync or fclose: that call fails with EIO (a close that
 *    reports a lost write, as NFS and FUSE do; fclose closes first).
 *  - QDL_TEST_HOLD=PATH: after each fsync (or with QDL_TEST_HOLD_AT=write,
 *    at the first write), PATH.held is created and the run waits until
 *    PATH.go exists, so that a test can act in between.
 *  - QDL_TEST_PLANT=TARGET: the first dot file that openat may create finds
 *    a symbolic link to TARGET already at its name; the link is removed
 *    again when the run exits.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

template <typename F>
static F next_definition(const char *name)
{
	return (F)dlsym(RTLD_NEXT, name);
}

static bool asked(const char *variable, const char *value)
{
	const char *v = getenv(variable);
	return v != NULL && strcmp(v, value) == 0;
}

static void hold(void);

static void raise_if_output_file(FILE *f)
{
	const char *sig = getenv("QDL_TEST_RAISE");
	static bool held;

	if (f == stdout || f == stderr)
		return;
	if (sig != NULL && getenv("QDL_TEST_RAISE_AT") == NULL)
		raise(atoi(sig));
	if (asked("QDL_TEST_HOLD_AT", "write") && !held) {
		held = true;
		hold();
	}
}

extern "C" FILE *fdopen(int fd, const char *mode)
{
	const char *sig = getenv("QDL_TEST_RAISE");

	if (sig != NULL && asked("QDL_TEST_RAISE_AT", "fdopen"))
		raise(atoi(sig));
	return next_definition<FILE *(*)(int, const char *)>("fdopen")(fd, mode);
}

extern "C" size_t fwrite(const void *p, size_t size, size_t n, FILE *f)
{
	raise_if_output_file(f);
	return next_definition<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite")(p, size, n, f);
}

extern "C" int fputs(const char *s, FILE *f)
{
	raise_if_output_file(f);
	return next_definition<int (*)(const char *, FILE *)>("fputs")(s, f);
}

extern "C" int fputc(int c, FILE *f)
{
	raise_if_output_file(f);
	return next_definition<int (*)(int, FILE *)>("fputc")(c, f);
}

static void hold(void)
{
	const char *path = getenv("QDL_TEST_HOLD");
	if (path == NULL)
		return;
	std::string held = std::string(path) + ".held", go = std::string(path) + ".go";
	close(open(held.c_str(), O_WRONLY | O_CREAT, 0644));
	while (access(go.c_str(), F_OK) != 0)
		usleep(1000);
}

extern "C" int fsync(int fd)
{
	if (asked("QDL_TEST_FAIL", "fsync")) {
		errno = EIO;
		return -1;
	}
	int r = next_definition<int (*)(int)>("fsync")(fd);
	if (getenv("QDL_TEST_HOLD_AT") == NULL)
		hold();
	return r;
}

extern "C" int fclose(FILE *f)
{
	int r = next_definition<int (*)(FILE *)>("fclose")(f);
	if (f != stdout && f != stderr && asked("QDL_TEST_FAIL", "fclose")) {
		errno = EIO;
		return EOF;
	}
	return r;
}

static int planted_dir = -1;
static std::string planted_name;

static void remove_planted(void)
{
	unlinkat(planted_dir, planted_name.c_str(), 0);
}

static void plant(int dir, const char *name, int flags)
{
	const char *target = getenv("QDL_TEST_PLANT");
	if (target == NULL || !(flags & O_CREAT) || name[0] != '.' || planted_dir != -1)
		return;
	planted_dir = dup(dir);
	planted_name = name;
	symlinkat(target, dir, name);
	atexit(remove_planted);
}

extern "C" int openat(int dir, const char *name, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = (mode_t)va_arg(ap, int);
	va_end(ap);
	plant(dir, name, flags);
	return next_definition<int (*)(int, const char *, int, ...)>("openat")(dir, name, flags, mode);
}

/*
 * Callers built with 64-bit file offsets on a 32-bit system call openat64;
 * it is openat here, whose files (the tool's, of a few hundred bytes) need
 * no large-file flag.
 */
extern "C" int openat64(int dir, const char *name, int flags, ...) __attribute__((alias("openat")));
