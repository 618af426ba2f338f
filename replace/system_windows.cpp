#include "system.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>

/*
 * Windows has no owners or modes to carry over and no descriptor for a
 * directory: entries are named by path, a directory by its path with the
 * separator.  A file is told by its volume's serial number and its index
 * on the volume.  Every file is opened sharing its deletion, which lets
 * another run rename over a file this one holds where Windows allows it
 * at all.
 */

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/* A refusal that another run's replacement makes for a moment is waited out this long, in all. */
static const DWORD PATIENCE_MS = 5000;

/* The rules tell only an existing entry from any other failure. */
static void set_errno(DWORD error)
{
	errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EIO;
}

/*
 * While another run replaces the file, its entry refuses to be opened or
 * replaced for a moment: a refusal of a file that is not read-only (or a
 * directory) is retried, a little longer each time, until the other run
 * is done or the patience is spent.
 */
static bool wait_if_refused_for_now(const char *path, DWORD error, DWORD *waited)
{
	DWORD attributes, step = *waited < 64 ? *waited + 1 : 64;

	if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
		return false;
	attributes = GetFileAttributesA(path);
	if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
		return false;
	if (*waited >= PATIENCE_MS)
		return false;
	Sleep(step);
	*waited += step;
	return true;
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

void current_directory(Directory *dir)
{
	dir->path[0] = '\0';
}

/* The directory part ends at a slash, a backslash, or the colon of "C:ring.inc". */
bool split_path(const char *path, size_t *directory_length, char name[NAME_MAX + 1])
{
	const char *base = path;

	for (const char *p = path; *p; p++)
		if (*p == '/' || *p == '\\' || *p == ':')
			base = p + 1;
	*directory_length = (size_t)(base - path);
	if (*base == '\0' || strlen(base) > NAME_MAX) {
		errno = ENAMETOOLONG;
		return false;
	}
	strcpy(name, base);
	return true;
}

bool open_directory(const char *path, size_t length, Directory *dir)
{
	current_directory(dir);
	if (length >= sizeof dir->path) {
		errno = ENAMETOOLONG;
		return false;
	}
	memcpy(dir->path, path, length);
	dir->path[length] = '\0';
	return true;
}

void close_directory(Directory *) {}

/* Links are not followed here: the file's entry is beside its name, or unknown. */
bool resolve_path(const char *, char *)
{
	errno = ENOSYS;
	return false;
}

/* Windows directories have no such flag. */
bool directory_facts(const Directory *, bool *append_only)
{
	*append_only = false;
	return true;
}

/* A descriptor of the handle, which it then owns; the handle is closed where none can be had. */
static int descriptor_of(HANDLE h, int flags)
{
	int fd = _open_osfhandle((intptr_t)h, flags);

	if (fd < 0)
		CloseHandle(h);
	return fd;
}

static int open_path(const char *path, DWORD disposition, DWORD flags)
{
	for (DWORD waited = 0;;) {
		HANDLE h = CreateFileA(path, GENERIC_WRITE, SHARE_ALL, NULL, disposition, flags, NULL);
		if (h != INVALID_HANDLE_VALUE)
			return descriptor_of(h, _O_WRONLY | _O_TEXT);
		DWORD error = GetLastError();
		if (!wait_if_refused_for_now(path, error, &waited)) {
			set_errno(error);
			return -1;
		}
	}
}

int open_file(const Directory *dir, const char *name, OpenWay way, unsigned)
{
	char path[PATH_MAX];

	if (!entry_path(path, dir, name))
		return -1;
	if (way == OPEN_NEW)
		return open_path(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
	return open_path(path, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

static bool describe(HANDLE h, FileFacts *facts)
{
	BY_HANDLE_FILE_INFORMATION info;

	memset(facts, 0, sizeof *facts);
	facts->links = 1;
	if (GetFileType(h) != FILE_TYPE_DISK)
		return true;
	if (!GetFileInformationByHandle(h, &info)) {
		set_errno(GetLastError());
		return false;
	}
	facts->device = info.dwVolumeSerialNumber;
	facts->inode = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
	facts->links = info.nNumberOfLinks;
	facts->regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
	/* the attributes a user sets, which MoveFileEx does not carry over to the temporary */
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

bool entry_facts(const Directory *dir, const char *name, bool follow, FileFacts *facts)
{
	char path[PATH_MAX];
	DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);

	if (!entry_path(path, dir, name))
		return false;
	HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, SHARE_ALL, NULL, OPEN_EXISTING, flags, NULL);
	if (h == INVALID_HANDLE_VALUE) {
		set_errno(GetLastError());
		return false;
	}
	bool described = describe(h, facts);
	CloseHandle(h);
	return described;
}

/* The descriptor is in text mode: each newline is written as CR LF. */
bool write_file(int fd, const char *bytes, size_t length)
{
	while (length > 0) {
		unsigned chunk = length > 65536 ? 65536 : (unsigned)length;
		int n = _write(fd, bytes, chunk);
		if (n <= 0)
			return false;
		bytes += n;
		length -= (size_t)n;
	}
	return true;
}

bool truncate_file(int fd)
{
	return _chsize(fd, 0) == 0;
}

bool sync_file(int fd)
{
	return _commit(fd) == 0;
}

bool close_file(int fd)
{
	return _close(fd) == 0;
}

/* Nothing here is carried over: a file with what MoveFileEx drops differs from its temporary. */
bool copy_identity(int, int)
{
	return true;
}

/*
 * The named streams besides the data, which a rename leaves behind; 0
 * where the file system lists no streams at all (ERROR_INVALID_FUNCTION:
 * FAT, or wine's view of a POSIX file system), and so keeps none; -1 where
 * they cannot be read.
 */
static int named_streams(int fd)
{
	union {
		FILE_STREAM_INFO info;
		char room[4096];
	} streams;
	HANDLE h = (HANDLE)_get_osfhandle(fd);
	int count = 0;

	if (h == INVALID_HANDLE_VALUE)
		return -1;
	if (!GetFileInformationByHandleEx(h, FileStreamInfo, &streams, sizeof streams))
		return GetLastError() == ERROR_INVALID_FUNCTION ? 0 : -1;
	for (const char *p = streams.room;; p += ((const FILE_STREAM_INFO *)p)->NextEntryOffset) {
		count++;
		if (((const FILE_STREAM_INFO *)p)->NextEntryOffset == 0)
			break;
	}
	return count - 1;
}

bool same_attributes(int a, int b)
{
	int streams = named_streams(a);

	return streams >= 0 && streams == named_streams(b);
}

static bool move_file(const char *source, const char *target)
{
	for (DWORD waited = 0;;) {
		if (MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING))
			return true;
		DWORD error = GetLastError();
		if (!wait_if_refused_for_now(target, error, &waited)) {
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
	*fd = open_path(target, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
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
