/*
 * Test-only preload library: raises the signal named by QDL_TEST_RAISE at
 * the first write to a stream other than standard output and standard
 * error, so that a run is interrupted in the middle of writing its file,
 * deterministically.
 */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static void raise_if_output_file(FILE *f)
{
	const char *sig = getenv("QDL_TEST_RAISE");

	if (sig != NULL && f != stdout && f != stderr)
		raise(atoi(sig));
}

template <typename F>
static F next_definition(const char *name)
{
	return (F)dlsym(RTLD_NEXT, name);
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
