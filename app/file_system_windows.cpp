#include "file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

/*
 * Windows has no links to follow here, no owners or modes to carry over,
 * no inode to tell a file by, no descriptor for a directory, and a rename
 * that will not replace; MoveFileEx does.  Entries are named by path.
 */

static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM};

static char pending[PATH_MAX];
static volatile sig_atomic_t pending_exists;

static void remove_pending_and_die(int sig)
{
	if (pending_exists)
		_unlink(pending);
	signal(sig, SIG_DFL);
	raise(sig);
}

static void catch_signals(void)
{
	for (int sig : CLEANUP_SIGNALS)
		signal(sig, remove_pending_and_die);
}

/* The entry's path: the directory's, then the name. */
static bool entry_path(char *path, const Directory *dir, const char *name)
{
	size_t dir_len = strlen(dir->path), len = strlen(name);

	if (dir_len + len >= PATH_MAX)
		return false;
	memcpy(path, dir->path, dir_len);
	memcpy(path + dir_len, name, len + 1);
	return true;
}

/*
 * While another run replaces the file, its old entry refuses to be opened
 * for a moment (its deletion is pending), as a replacement refuses while
 * the file is held: a refusal of a file that is not read-only is retried
 * like a refused replacement, below.
 */
static bool refused_for_now(const char *name)
{
	DWORD error = GetLastError(), attributes;

	if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
		return false;
	attributes = GetFileAttributesA(name);
	return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
		!(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int open_existing_file(const char *name)
{
	for (DWORD wait = 1;; wait *= 2) {
		int fd = _open(name, _O_WRONLY | _O_NOINHERIT);
		if (fd >= 0 || wait > 512 || !refused_for_now(name))
			return fd;
		Sleep(wait);
	}
}

int open_file_in_place(const char *name)
{
	return _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool is_an_entry(const char *name)
{
	struct _stat st;

	return _stat(name, &st) == 0;
}

bool is_standard_output(int)
{
	return false;
}

bool is_replaceable(int fd)
{
	struct _stat st;

	return _fstat(fd, &st) == 0 && (st.st_mode & _S_IFREG) && st.st_nlink <= 1;
}

bool empty_file(int fd)
{
	struct _stat st;

	if (_fstat(fd, &st) != 0)
		return false;
	return !(st.st_mode & _S_IFREG) || _chsize(fd, 0) == 0;
}

int sync_file(int fd)
{
	return _commit(fd);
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

bool find_new_entry(const char *name, Directory *dir, char base[NAME_MAX + 1])
{
	const char *separator = last_separator(name);
	size_t dir_len = separator ? (size_t)(separator + 1 - name) : 0;

	dir->fd = -1;
	if (strlen(name + dir_len) == 0 || strlen(name + dir_len) > NAME_MAX || dir_len >= sizeof dir->path)
		return false;
	memcpy(dir->path, name, dir_len);
	dir->path[dir_len] = '\0';
	strcpy(base, name + dir_len);
	return true;
}

bool find_entry(const char *name, int, Directory *dir, char base[NAME_MAX + 1])
{
	return find_new_entry(name, dir, base);
}

/* No inode to compare: the name is the file. */
bool entry_is_file(const Directory *, const char *, int)
{
	return true;
}

void close_directory(Directory *) {}

int create_temporary(const Directory *dir, const char *name, bool)
{
	char path[PATH_MAX];
	int fd;

	if (!entry_path(path, dir, name)) {
		errno = ENAMETOOLONG;
		return -1;
	}
	catch_signals();
	fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
	if (fd >= 0) {
		strcpy(pending, path);
		pending_exists = 1;
	}
	return fd;
}

void remove_temporary(const Directory *dir, const char *name)
{
	char path[PATH_MAX];

	if (entry_path(path, dir, name))
		_unlink(path);
	pending_exists = 0;
}

/*
 * A file that another process is replacing, or has open without sharing
 * its deletion, refuses to be replaced until that ends: two runs on one
 * file fail each other this way about one time in ten.  So a refusal is
 * retried for about a second, as Git for Windows does with its renames.
 * The target's own descriptor is such a holder, and is closed first.
 */
static bool move_file(const char *from, const char *to, DWORD flags)
{
	for (DWORD wait = 1; wait <= 512; wait *= 2) {
		if (MoveFileExA(from, to, flags))
			return true;
		if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION)
			return false;
		Sleep(wait);
	}
	return MoveFileExA(from, to, flags) != 0;
}

bool replace_entry(const Directory *dir, const char *temporary, const char *base, int *target)
{
	char from[PATH_MAX], to[PATH_MAX];

	if (!entry_path(from, dir, temporary) || !entry_path(to, dir, base))
		return false;
	_close(*target);
	*target = -1;
	if (move_file(from, to, MOVEFILE_REPLACE_EXISTING)) {
		pending_exists = 0;
		return true;
	}
	*target = open_existing_file(to);
	return false;
}

bool add_entry(const Directory *dir, const char *temporary, const char *base)
{
	char from[PATH_MAX], to[PATH_MAX];

	if (!entry_path(from, dir, temporary) || !entry_path(to, dir, base))
		return false;
	if (move_file(from, to, 0)) {
		pending_exists = 0;
		return true;
	}
	if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
		errno = EEXIST;
	return false;
}

bool copy_identity(int, int)
{
	return true;
}

bool same_identity(int, int)
{
	return true;
}
