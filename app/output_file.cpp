#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

/*
 * A file is replaced whole or not at all: the declaration goes into a new
 * temporary file beside the target, which is renamed over the target only
 * once every byte is written, synced and closed.  A reader, a concurrent
 * run or a crash then sees the whole old file or the whole new one, never
 * a mixture; of two runs, the last rename wins.  A temporary is named for
 * its target, ".ring.inc.Xq3T9b" beside "ring.inc"; only a run killed by
 * SIGKILL or a crash leaves one behind.
 */

enum { TEMPORARY_TRIES = 100, SUFFIX_LENGTH = 6, BASE_ROOM = 200 };

/* The temporary that a signal must remove, while it exists. */
static char pending[PATH_MAX];
static volatile sig_atomic_t pending_exists;

/* Removes the temporary, then lets the signal end the run as it would have. */
static void remove_pending_and_die(int sig)
{
	if (pending_exists)
		unlink(pending);
	signal(sig, SIG_DFL);
	raise(sig);
}

/*
 * What the platform offers: POSIX, or on Windows its nearest.  Windows has
 * no links to follow here, no owners or modes to carry over, no signal
 * masks, no inode to tell a file by, and a rename that will not replace;
 * MoveFileEx does.
 */
#ifdef _WIN32

#define lstat stat
#define S_ISLNK(mode) false
#define O_NOCTTY 0
#define O_CLOEXEC _O_NOINHERIT

typedef int signal_mask;

static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM};

static void catch_signals(void)
{
	for (int sig : CLEANUP_SIGNALS)
		signal(sig, remove_pending_and_die);
}

static void block_signals(signal_mask *) {}
static void restore_signals(const signal_mask *) {}

static char *realpath(const char *, char *)
{
	return NULL;
}

static bool copy_owner_and_mode(int, const struct stat *)
{
	return true;
}

static bool writes_standard_output(const struct stat *)
{
	return false;
}

static int sync_file(int fd)
{
	return _commit(fd);
}

/*
 * A file that another process is replacing, or has open without sharing
 * its deletion, refuses to be replaced until that ends: two runs on one
 * file fail each other this way about one time in ten.  So a refusal is
 * retried for about a second, as Git for Windows does with its renames.
 */
static int replace_path(const char *from, const char *to)
{
	for (DWORD wait = 1; wait <= 512; wait *= 2) {
		if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
			return 0;
		if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION)
			return -1;
		Sleep(wait);
	}
	return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

/* The end of the directory part: a slash, a backslash, or the colon of "C:ring.inc". */
static const char *last_separator(const char *path)
{
	const char *last = NULL;

	for (const char *p = path; *p; p++)
		if (*p == '/' || *p == '\\' || *p == ':')
			last = p;
	return last;
}

#else

typedef sigset_t signal_mask;

/* The signals that end a run, and that first remove its temporary. */
static const int CLEANUP_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

/* A signal that is ignored, or that the host program handles, is left so. */
static void catch_signals(void)
{
	struct sigaction action, old;

	memset(&action, 0, sizeof action);
	action.sa_handler = remove_pending_and_die;
	sigemptyset(&action.sa_mask);
	for (int sig : CLEANUP_SIGNALS)
		sigaddset(&action.sa_mask, sig);
	for (int sig : CLEANUP_SIGNALS)
		if (sigaction(sig, NULL, &old) == 0 && old.sa_handler == SIG_DFL)
			sigaction(sig, &action, NULL);
}

/* Creating and renaming the temporary must not be split by a signal. */
static void block_signals(signal_mask *saved)
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : CLEANUP_SIGNALS)
		sigaddset(&set, sig);
	sigprocmask(SIG_BLOCK, &set, saved);
}

static void restore_signals(const signal_mask *saved)
{
	sigprocmask(SIG_SETMASK, saved, NULL);
}

/*
 * The replaced file's permission bits, and its owner and group where the
 * process may set them (root, or the owner keeping a group it is in).
 * chown comes first since it clears the set-ID bits that chmod restores.
 */
static bool copy_owner_and_mode(int fd, const struct stat *st)
{
	uid_t me = geteuid();

	if (me == 0 || me == st->st_uid) {
		if (fchown(fd, me == 0 ? st->st_uid : (uid_t)-1, st->st_gid) != 0) {
			/* not in that group: the file keeps ours, as a new file would */
		}
	}
	return fchmod(fd, st->st_mode & 07777) == 0;
}

/* The regular file that standard output is writing. */
static bool writes_standard_output(const struct stat *st)
{
	struct stat standard;

	return fstat(STDOUT_FILENO, &standard) == 0 && S_ISREG(standard.st_mode) &&
		st->st_dev == standard.st_dev && st->st_ino == standard.st_ino;
}

static int sync_file(int fd)
{
	return fsync(fd);
}

static int replace_path(const char *from, const char *to)
{
	return rename(from, to);
}

static const char *last_separator(const char *path)
{
	return strrchr(path, '/');
}

#endif

static uint64_t next_random(uint64_t *state)
{
	uint64_t z = (*state += 0x9e3779b97f4a7c15);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
	z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
	return z ^ (z >> 31);
}

/*
 * "dir/.base.XXXXXX" for "dir/base", the base cut to BASE_ROOM bytes so
 * that the name fits where the target's does.  The suffix only has to
 * differ between runs; O_EXCL makes a clash a retry, not a shared file.
 */
static bool name_temporary(char *temporary, const char *target)
{
	static const char LETTERS[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	static uint64_t state;
	const char *slash = last_separator(target);
	size_t dir_len = slash ? (size_t)(slash + 1 - target) : 0;
	size_t base_len = strlen(target + dir_len);
	char *p = temporary;

	if (base_len > BASE_ROOM)
		base_len = BASE_ROOM;
	if (dir_len + 1 + base_len + 1 + SUFFIX_LENGTH >= PATH_MAX)
		return false;
	if (state == 0)
		state = (uint64_t)getpid() << 32 ^ (uint64_t)time(NULL) ^ (uint64_t)(uintptr_t)&p;
	memcpy(p, target, dir_len);
	p += dir_len;
	*p++ = '.';
	memcpy(p, target + dir_len, base_len);
	p += base_len;
	*p++ = '.';
	for (int i = 0; i < SUFFIX_LENGTH; i++)
		*p++ = LETTERS[next_random(&state) % (sizeof LETTERS - 1)];
	*p = '\0';
	return true;
}

static void discard_temporary(OutputFile *out)
{
	signal_mask saved;

	block_signals(&saved);
	unlink(out->temporary);
	pending_exists = 0;
	restore_signals(&saved);
}

/*
 * A new file gets 0666 less the umask, as fopen gives it; a replacement,
 * the mode and owner of the file it replaces (existing).
 */
static bool open_temporary(OutputFile *out, const struct stat *existing)
{
	signal_mask saved;
	int fd = -1, error;

	catch_signals();
	block_signals(&saved);
	for (int i = 0; i < TEMPORARY_TRIES && fd < 0; i++) {
		if (!name_temporary(out->temporary, out->target)) {
			errno = ENAMETOOLONG;
			break;
		}
		fd = open(out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
		if (fd < 0 && errno != EEXIST)
			break;
	}
	if (fd >= 0) {
		memcpy(pending, out->temporary, sizeof pending);
		pending_exists = 1;
	}
	error = errno;
	restore_signals(&saved);
	if (fd < 0) {
		errno = error;
		return false;
	}
	if ((existing == NULL || copy_owner_and_mode(fd, existing)) &&
	    (out->stream = fdopen(fd, "w")) != NULL)
		return true;
	error = errno;
	close(fd);
	discard_temporary(out);
	errno = error;
	return false;
}

/*
 * A rename replaces a directory entry, not a file, so it is used only
 * where the two are the same thing: a regular file with one name, or no
 * file yet.  A symbolic link to a regular file stays a link; the file it
 * leads to is replaced, from a temporary in that file's own directory.
 * Everything else is written in place, as fopen writes it:
 *  - a file with several hard links, which a rename would split;
 *  - anything but a regular file (a device, a named pipe, a terminal),
 *    which a rename would turn into a plain file;
 *  - a link that leads nowhere, for which fopen creates the file;
 *  - a path that cannot be looked at, which fopen then reports on.
 * The regular file that standard output is writing (qdl 1 3 /dev/stdout
 * >ring.inc) is written through standard output itself, at its offset.
 * A writable file in a directory that will not take the temporary falls
 * back to in place later, when the temporary cannot be created.
 */
static OutputWay choose_way(OutputFile *out, const char *name, struct stat *st)
{
	struct stat link;
	size_t len = strlen(name);

	out->durable = false;
	if (len == 0 || len >= sizeof out->target || name[len - 1] == '/')
		return OUTPUT_IN_PLACE;
	memcpy(out->target, name, len + 1);
	if (lstat(name, &link) != 0)
		return errno == ENOENT ? OUTPUT_REPLACE : OUTPUT_IN_PLACE;
	if (S_ISLNK(link.st_mode) && realpath(name, out->target) == NULL)
		return OUTPUT_IN_PLACE;
	if (stat(out->target, st) != 0)
		return OUTPUT_IN_PLACE;
	if (writes_standard_output(st))
		return OUTPUT_STANDARD;
	if (!S_ISREG(st->st_mode) || st->st_nlink > 1)
		return OUTPUT_IN_PLACE;
	out->durable = true;
	return OUTPUT_REPLACE;
}

/* False where the file cannot be created, as fopen would fail to. */
bool open_output_file(OutputFile *out, const char *name)
{
	struct stat st;

	out->stream = NULL;
	out->way = choose_way(out, name, &st);
	if (out->way == OUTPUT_STANDARD) {
		out->stream = stdout;
		return true;
	}
	if (out->way == OUTPUT_REPLACE) {
		/* a file that cannot be written is not replaced either */
		if (out->durable && access(out->target, W_OK) != 0)
			return false;
		if (open_temporary(out, out->durable ? &st : NULL))
			return true;
		if (!out->durable || (errno != EACCES && errno != EPERM))
			return false;
		out->way = OUTPUT_IN_PLACE;
		out->durable = false;
	}
	out->stream = fopen(name, "w");
	return out->stream != NULL;
}

/*
 * Checks every write, the sync and the close; only then does the rename
 * put the new file in place.  False, with the target as it was and no
 * temporary left, where any of them failed.
 */
bool close_output_file(OutputFile *out)
{
	FILE *f = out->stream;
	bool ok = fflush(f) == 0 && ferror(f) == 0;
	signal_mask saved;

	if (out->way == OUTPUT_STANDARD)
		return ok;
	if (ok && out->durable && sync_file(fileno(f)) != 0)
		ok = false;
	if (fclose(f) != 0)
		ok = false;
	if (out->way == OUTPUT_IN_PLACE)
		return ok;
	if (ok) {
		block_signals(&saved);
		ok = replace_path(out->temporary, out->target) == 0;
		if (ok)
			pending_exists = 0;
		restore_signals(&saved);
	}
	if (!ok)
		discard_temporary(out);
	return ok;
}
