#include "system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/stat.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

void current_directory(Directory *dir)
{
	dir->fd = AT_FDCWD;
}

bool split_path(const char *path, size_t *directory_length, char name[NAME_MAX + 1])
{
	const char *slash = strrchr(path, '/');
	const char *base = slash ? slash + 1 : path;

	*directory_length = (size_t)(base - path);
	if (*base == '\0' || strlen(base) > NAME_MAX) {
		errno = ENAMETOOLONG;
		return false;
	}
	strcpy(name, base);
	return true;
}

/* Search permission on the way is all it needs, as an open of a path does. */
bool open_directory(const char *path, size_t length, Directory *dir)
{
	char part[PATH_MAX];

	dir->fd = -1;
	if (length >= sizeof part) {
		errno = ENAMETOOLONG;
		return false;
	}
	memcpy(part, path, length);
	part[length] = '\0';
	dir->fd = open(length > 0 ? part : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
	return dir->fd >= 0;
}

void close_directory(Directory *dir)
{
	if (dir->fd >= 0)
		close(dir->fd);
	dir->fd = -1;
}

bool resolve_path(const char *path, char resolved[PATH_MAX])
{
	return realpath(path, resolved) != NULL;
}

#if defined(__linux__) && defined(SYS_statx)

/* statx reads the flag through a descriptor that can only search the directory. */
bool directory_facts(const Directory *dir, bool *append_only)
{
	struct statx stx;

	if (syscall(SYS_statx, dir->fd, "", AT_EMPTY_PATH, 0, &stx) != 0)
		return false;
	*append_only = stx.stx_attributes & STATX_ATTR_APPEND;
	return (stx.stx_attributes_mask & STATX_ATTR_APPEND) != 0;
}

#else

bool directory_facts(const Directory *, bool *)
{
	errno = ENOSYS;
	return false;
}

#endif

int open_file(const Directory *dir, const char *name, OpenWay way, unsigned mode)
{
	int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;

	if (way == OPEN_NEW)
		flags |= O_EXCL;
	return openat(dir->fd, name, flags, mode);
}

static void describe(const struct stat &st, FileFacts *facts)
{
	memset(facts, 0, sizeof *facts);
	facts->device = st.st_dev;
	facts->inode = st.st_ino;
	facts->links = st.st_nlink;
	facts->regular = S_ISREG(st.st_mode);
	facts->owner = st.st_uid;
	facts->group = st.st_gid;
	facts->mode = st.st_mode & 07777;
}

#ifdef __linux__

/*
 * The inode flags that chattr sets and that a rename would change; the
 * file system's own (extents, inline data) are left as the temporary has
 * them.
 */
static const int USER_FLAGS = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_PROJINHERIT_FL;

/* Flags and project, each read where the file system (or an emulator) has the call. */
static void read_flags(int fd, FileFacts *facts)
{
	int flags;
	struct fsxattr fsx;

	if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
		facts->has_flags = true;
		facts->flags = flags & USER_FLAGS;
	}
	if (ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0) {
		facts->has_project = true;
		facts->project = fsx.fsx_projid;
	}
}

#else

static void read_flags(int, FileFacts *) {}

#endif

bool file_facts(int fd, FileFacts *facts)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		return false;
	describe(st, facts);
	read_flags(fd, facts);
	return true;
}

bool entry_facts(const Directory *dir, const char *name, bool follow, FileFacts *facts)
{
	struct stat st;

	if (fstatat(dir->fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
		return false;
	describe(st, facts);
	return true;
}

bool write_file(int fd, const char *bytes, size_t length)
{
	while (length > 0) {
		ssize_t n = write(fd, bytes, length);
		if (n <= 0)
			return false;
		bytes += n;
		length -= (size_t)n;
	}
	return true;
}

bool truncate_file(int fd)
{
	return ftruncate(fd, 0) == 0;
}

bool sync_file(int fd)
{
	return fsync(fd) == 0;
}

bool close_file(int fd)
{
	return close(fd) == 0;
}

#ifdef __linux__

/*
 * Extended attributes, which hold the ACL (system.posix_acl_access) too.
 * At most 64 KiB of names and 64 KiB a value, the kernel's own limits;
 * static, since the tool keeps nothing on the heap.
 */
enum { XATTR_ROOM = 65536 };
static char names_a[XATTR_ROOM], names_b[XATTR_ROOM], value_a[XATTR_ROOM], value_b[XATTR_ROOM];

/* The names' total length, 0 where the file system has none; -1 on failure. */
static ssize_t list_names(int fd, char *names)
{
	ssize_t n = flistxattr(fd, names, XATTR_ROOM);

	if (n < 0 && (errno == ENOTSUP || errno == ENOSYS))
		return 0;
	return n;
}

static bool has_name(const char *names, ssize_t len, const char *name)
{
	for (const char *p = names; p < names + len; p += strlen(p) + 1)
		if (strcmp(p, name) == 0)
			return true;
	return false;
}

static bool copy_attributes(int from, int to)
{
	ssize_t from_len = list_names(from, names_a), to_len = list_names(to, names_b);

	if (from_len < 0 || to_len < 0)
		return false;
	for (const char *p = names_a; p < names_a + from_len; p += strlen(p) + 1) {
		ssize_t n = fgetxattr(from, p, value_a, XATTR_ROOM);
		if (n < 0 || fsetxattr(to, p, value_a, (size_t)n, 0) != 0)
			return false;
	}
	for (const char *p = names_b; p < names_b + to_len; p += strlen(p) + 1)
		if (!has_name(names_a, from_len, p) && fremovexattr(to, p) != 0)
			return false;
	return true;
}

bool same_attributes(int a, int b)
{
	ssize_t a_len = list_names(a, names_a), b_len = list_names(b, names_b);
	int count_a = 0, count_b = 0;

	if (a_len < 0 || b_len < 0)
		return false;
	for (const char *p = names_b; p < names_b + b_len; p += strlen(p) + 1)
		count_b++;
	for (const char *p = names_a; p < names_a + a_len; p += strlen(p) + 1) {
		ssize_t n = fgetxattr(a, p, value_a, XATTR_ROOM), m = fgetxattr(b, p, value_b, XATTR_ROOM);
		if (n < 0 || n != m || memcmp(value_a, value_b, (size_t)n) != 0)
			return false;
		count_a++;
	}
	return count_a == count_b;
}

/* The user flags of from, over the file system's own flags of to; then the project. */
static bool copy_flags(int from, int to)
{
	int from_flags, to_flags;
	struct fsxattr from_fsx, to_fsx;

	if (ioctl(from, FS_IOC_GETFLAGS, &from_flags) == 0) {
		if (ioctl(to, FS_IOC_GETFLAGS, &to_flags) != 0)
			return false;
		int flags = (to_flags & ~USER_FLAGS) | (from_flags & USER_FLAGS);
		if (flags != to_flags && ioctl(to, FS_IOC_SETFLAGS, &flags) != 0)
			return false;
	}
	if (ioctl(from, FS_IOC_FSGETXATTR, &from_fsx) == 0) {
		if (ioctl(to, FS_IOC_FSGETXATTR, &to_fsx) != 0)
			return false;
		if (from_fsx.fsx_projid != to_fsx.fsx_projid) {
			to_fsx.fsx_projid = from_fsx.fsx_projid;
			if (ioctl(to, FS_IOC_FSSETXATTR, &to_fsx) != 0)
				return false;
		}
	}
	return true;
}

#else

/* Without the Linux calls nothing is known of these, so no file is the same. */
static bool copy_attributes(int, int) { return false; }
bool same_attributes(int, int) { return false; }
static bool copy_flags(int, int) { return false; }

#endif

/* chown comes first, since it clears the set-ID bits that chmod then sets. */
bool copy_identity(int from, int to)
{
	struct stat st;

	if (fstat(from, &st) != 0 || fchown(to, st.st_uid, st.st_gid) != 0)
		return false;
	return copy_attributes(from, to) && copy_flags(from, to) && fchmod(to, st.st_mode & 07777) == 0;
}

bool rename_in_directory(const Directory *dir, const char *from, const char *to, int *)
{
	return renameat(dir->fd, from, dir->fd, to) == 0;
}

/* renameat2 through its system call: a C library may lack the function (musl 1.2.3). */
bool move_in_directory(const Directory *dir, const char *from, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
	return syscall(SYS_renameat2, dir->fd, from, dir->fd, to, RENAME_NOREPLACE) == 0;
#else
	(void)dir, (void)from, (void)to;
	errno = ENOSYS;
	return false;
#endif
}

bool remove_from_directory(const Directory *dir, const char *name)
{
	return unlinkat(dir->fd, name, 0) == 0;
}
