#include "file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <string.h>
#include <windows.h>

/*
 * Windows has no links to follow here, no owners or modes to carry over
 * and no descriptor for a directory: entries are named by path.  A file
 * is told by its volume's serial number and its index on the volume.
 * Every file is opened sharing its deletion, which lets another run
 * rename over a file this one holds where Windows allows it at all.
 */

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/* A refusal that another run's replacement makes for a moment is waited out this long, in all. */
static const DWORD PATIENCE_MS = 5000;

static void set_errno(DWORD error)
{
	switch (error) {
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS:
		errno = EEXIST;
		break;
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
		errno = ENOENT;
		break;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
		errno = EACCES;
		break;
	case ERROR_FILENAME_EXCED_RANGE:
		errno = ENAMETOOLONG;
		break;
	case ERROR_INVALID_NAME:
		errno = EINVAL;
		break;
	default:
		errno = EIO;
	}
}

/*
 * While another run replaces the file, its entry refuses to be opened or
 * replaced for a moment: a refusal of a file that is not read-only (or a
 * directory) is retried until the other run is done.
 */
static bool refused_for_now(const char *path, DWORD error)
{
	DWORD attributes;

	if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
		return false;
	attributes = GetFileAttributesA(path);
	return attributes == INVALID_FILE_ATTRIBUTES ||
		!(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

/* Waits a little longer each time; false once the patience is spent. */
static bool wait_more(DWORD *waited)
{
	DWORD step = *waited < 64 ? *waited + 1 : 64;

	if (*waited >= PATIENCE_MS)
		return false;
	Sleep(step);
	*waited += step;
	return true;
}

static int open_path(const char *path, DWORD disposition)
{
	for (DWORD waited = 0;;) {
		HANDLE h = CreateFileA(path, GENERIC_WRITE, SHARE_ALL, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
		if (h != INVALID_HANDLE_VALUE) {
			int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_TEXT);
			if (fd < 0)
				CloseHandle(h);
			return fd;
		}
		DWORD error = GetLastError();
		if (!refused_for_now(path, error) || !wait_more(&waited)) {
			set_errno(error);
			return -1;
		}
	}
}

int open_for_writing(const char *path, bool exclusive)
{
	return open_path(path, exclusive ? CREATE_NEW : OPEN_ALWAYS);
}

static bool describe(HANDLE h, FileFacts *facts)
{
	BY_HANDLE_FILE_INFORMATION info;

	memset(facts, 0, sizeof *facts);
	facts->links = 1;
	facts->kind = FILE_OTHER;
	if (GetFileType(h) != FILE_TYPE_DISK)
		return true;
	if (!GetFileInformationByHandle(h, &info)) {
		set_errno(GetLastError());
		return false;
	}
	facts->device = info.dwVolumeSerialNumber;
	facts->inode = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
	facts->links = info.nNumberOfLinks;
	if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		facts->kind = FILE_REGULAR;
	/* what MoveFileEx would not carry over to the temporary */
	facts->has_flags = true;
	facts->flags = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
	return true;
}

bool file_facts(int fd, FileFacts *facts)
{
	HANDLE h = (HANDLE)_get_osfhandle(fd);

	if (h == INVALID_HANDLE_VALUE) {
		errno = EBADF;
		return false;
	}
	return describe(h, facts);
}

static bool facts_of(const char *path, DWORD flags, FileFacts *facts)
{
	HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, SHARE_ALL, NULL, OPEN_EXISTING,
		FILE_FLAG_BACKUP_SEMANTICS | flags, NULL);

	if (h == INVALID_HANDLE_VALUE) {
		set_errno(GetLastError());
		return false;
	}
	bool described = describe(h, facts);
	CloseHandle(h);
	return described;
}

bool path_facts(const char *path, FileFacts *facts)
{
	return facts_of(path, 0, facts);
}

/* The entry's path: the directory's, then the name. */
static bool entry_path(char *path, const Directory *dir, const char *name)
{
	size_t dir_len = strlen(dir->path), len = strlen(name);

	if (dir_len + len >= PATH_MAX) {
		errno = ENAMETOOLONG;
		return false;
	}
	memcpy(path, dir->path, dir_len);
	memcpy(path + dir_len, name, len + 1);
	return true;
}

bool entry_facts(const Directory *dir, const char *name, FileFacts *facts)
{
	char path[PATH_MAX];

	return entry_path(path, dir, name) && facts_of(path, FILE_FLAG_OPEN_REPARSE_POINT, facts);
}

/* Standard output cannot be told from the output file here: the file is written by its name. */
bool standard_output_facts(FileFacts *)
{
	return false;
}

bool standard_output_appends(void)
{
	return false;
}

bool cut_standard_output(void)
{
	return false;
}

void current_directory(Directory *dir)
{
	dir->fd = -1;
	dir->path[0] = '\0';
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

bool open_entry_directory(const char *path, Directory *dir, char name[NAME_MAX + 1])
{
	const char *separator = last_separator(path);
	size_t dir_len = separator ? (size_t)(separator + 1 - path) : 0;

	current_directory(dir);
	if (strlen(path + dir_len) == 0 || strlen(path + dir_len) > NAME_MAX || dir_len >= sizeof dir->path) {
		errno = ENAMETOOLONG;
		return false;
	}
	memcpy(dir->path, path, dir_len);
	dir->path[dir_len] = '\0';
	strcpy(name, path + dir_len);
	return true;
}

void close_directory(Directory *) {}

/* Windows directories have no such flag. */
bool directory_is_append_only(const Directory *)
{
	return false;
}

int create_in_directory(const Directory *dir, const char *name, unsigned)
{
	char path[PATH_MAX];

	return entry_path(path, dir, name) ? open_path(path, CREATE_NEW) : -1;
}

static bool move_file(const char *source, const char *target)
{
	for (DWORD waited = 0;;) {
		if (MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING))
			return true;
		DWORD error = GetLastError();
		if (!refused_for_now(target, error) || !wait_more(&waited)) {
			set_errno(error);
			return false;
		}
	}
}

bool rename_in_directory(const Directory *dir, const char *from, const char *to, int *fd)
{
	char source[PATH_MAX], target[PATH_MAX];

	if (!entry_path(source, dir, from) || !entry_path(target, dir, to))
		return false;
	_close(*fd);
	*fd = -1;
	if (move_file(source, target))
		return true;
	int error = errno;
	*fd = open_path(target, OPEN_EXISTING);
	errno = error;
	return false;
}

bool move_in_directory(const Directory *dir, const char *from, const char *to)
{
	char source[PATH_MAX], target[PATH_MAX];

	if (!entry_path(source, dir, from) || !entry_path(target, dir, to))
		return false;
	if (MoveFileExA(source, target, 0))
		return true;
	set_errno(GetLastError());
	return false;
}

size_t directory_length(const char *path)
{
	const char *separator = last_separator(path);

	return separator ? (size_t)(separator + 1 - path) : 0;
}

bool remove_from_directory(const Directory *dir, const char *name)
{
	char path[PATH_MAX];

	if (!entry_path(path, dir, name))
		return false;
	if (DeleteFileA(path))
		return true;
	set_errno(GetLastError());
	return false;
}

bool truncate_file(int fd)
{
	return _chsize(fd, 0) == 0;
}

int sync_file(int fd)
{
	return _commit(fd);
}

/* Nothing here is carried over: a file with what MoveFileEx drops differs from its temporary. */
bool copy_identity(int, int)
{
	return true;
}

/*
 * Alternate data streams: a rename would leave them behind.  A file has
 * the same as its temporary only where it has none but its data, or where
 * its file system lists no streams at all (ERROR_INVALID_FUNCTION: FAT,
 * or wine's view of a POSIX file system), and so keeps none.
 */
bool same_attributes(int a, int)
{
	union {
		FILE_STREAM_INFO info;
		char room[4096];
	} streams;
	HANDLE h = (HANDLE)_get_osfhandle(a);

	if (h == INVALID_HANDLE_VALUE)
		return false;
	if (!GetFileInformationByHandleEx(h, FileStreamInfo, &streams, sizeof streams))
		return GetLastError() == ERROR_INVALID_FUNCTION;
	return streams.info.NextEntryOffset == 0;
}

/*
 * SIGINT arrives on a thread of its own, and there is no mask to block it
 * with: while blocked, a signal is only noted, and taken when the block
 * ends.
 */
static const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGBREAK};

static void (*cleanup_on_signal)(void);
static volatile sig_atomic_t blocked, pending;

static void clean_up_and_die(int sig)
{
	if (blocked) {
		pending = sig;
		signal(sig, clean_up_and_die);
		return;
	}
	cleanup_on_signal();
	signal(sig, SIG_DFL);
	raise(sig);
}

void catch_ending_signals(void (*cleanup)(void))
{
	cleanup_on_signal = cleanup;
	for (int sig : ENDING_SIGNALS) {
		void (*old)(int) = signal(sig, clean_up_and_die);
		if (old != SIG_DFL && old != SIG_ERR)
			signal(sig, old);
	}
}

void block_ending_signals(SignalMask *saved)
{
	*saved = blocked;
	blocked = 1;
}

void restore_ending_signals(const SignalMask *saved)
{
	blocked = *saved;
	if (!blocked && pending) {
		int sig = pending;
		pending = 0;
		clean_up_and_die(sig);
	}
}
