#include "file_system.h"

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

/*
 * An opened file takes the lowest free number, which may be a closed
 * standard stream's: it is moved above them, so that what the tool prints
 * never lands in it.  Where no number is free above them, standard input
 * may keep it (nothing reads standard input); for standard output or
 * error the open fails.
 */
static int above_standard(int fd)
{
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1), error = errno;
	if (moved < 0 && fd == STDIN_FILENO)
		return fd;
	close(fd);
	errno = error;
	return moved;
}

/* An entry just created where nothing was: removed again if its descriptor must go. */
static int created_above_standard(int fd, int dir, const char *name)
{
	int moved = above_standard(fd), error = errno;

	if (fd >= 0 && moved < 0) {
		unlinkat(dir, name, 0);
		errno = error;
	}
	return moved;
}

int open_for_writing(const char *path, bool exclusive)
{
	int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (exclusive ? O_EXCL : 0);
	int fd = open(path, flags, 0666);

	return exclusive ? created_above_standard(fd, AT_FDCWD, path) : above_standard(fd);
}

static void describe(const struct stat &st, FileFacts *facts)
{
	facts->device = st.st_dev;
	facts->inode = st.st_ino;
	facts->links = st.st_nlink;
	facts->kind = S_ISREG(st.st_mode) ? FILE_REGULAR : FILE_OTHER;
	facts->owner = st.st_uid;
	facts->group = st.st_gid;
	facts->mode = st.st_mode & 07777;
	facts->has_flags = false;
	facts->flags = 0;
	facts->has_project = false;
	facts->project = 0;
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

bool path_facts(const char *path, FileFacts *facts)
{
	struct stat st;

	if (stat(path, &st) != 0)
		return false;
	describe(st, facts);
	return true;
}

bool entry_facts(const Directory *dir, const char *name, FileFacts *facts)
{
	struct stat st;

	if (fstatat(dir->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
		return false;
	describe(st, facts);
	return true;
}

bool standard_output_facts(FileFacts *facts)
{
	int flags = fcntl(STDOUT_FILENO, F_GETFL);
	struct stat st;

	if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(STDOUT_FILENO, &st) != 0)
		return false;
	describe(st, facts);
	return true;
}

bool standard_output_appends(void)
{
	int flags = fcntl(STDOUT_FILENO, F_GETFL);

	return flags >= 0 && (flags & O_APPEND);
}

bool cut_standard_output(void)
{
	off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);

	return end >= 0 && ftruncate(STDOUT_FILENO, end) == 0;
}

void current_directory(Directory *dir)
{
	dir->fd = AT_FDCWD;
}

/* "dir/base" into the directory, held open, and base; "base" is in ".". */
static bool split_and_open(const char *path, Directory *dir, char name[NAME_MAX + 1])
{
	const char *slash = strrchr(path, '/');
	const char *base = slash ? slash + 1 : path;
	size_t dir_len = slash ? (size_t)(slash - path) : 0;

	dir->fd = -1;
	if (*base == '\0' || strlen(base) > NAME_MAX || dir_len >= sizeof dir->path)
		return false;
	strcpy(name, base);
	if (!slash)
		strcpy(dir->path, ".");
	else if (dir_len == 0)
		strcpy(dir->path, "/");
	else {
		memcpy(dir->path, path, dir_len);
		dir->path[dir_len] = '\0';
	}
	dir->fd = above_standard(open(dir->path, O_PATH | O_DIRECTORY | O_CLOEXEC));
	return dir->fd >= 0;
}

/* A link at the end is followed only now that the kernel has opened what it leads to. */
bool open_entry_directory(const char *path, Directory *dir, char name[NAME_MAX + 1])
{
	struct stat link;
	char resolved[PATH_MAX];

	dir->fd = -1;
	if (lstat(path, &link) != 0)
		return false;
	if (!S_ISLNK(link.st_mode))
		return split_and_open(path, dir, name);
	return realpath(path, resolved) != NULL && split_and_open(resolved, dir, name);
}

void close_directory(Directory *dir)
{
	if (dir->fd >= 0)
		close(dir->fd);
	dir->fd = -1;
}

#if defined(__linux__) && defined(SYS_statx)

/* statx reads the flag through a descriptor that can only search the directory. */
bool directory_is_append_only(const Directory *dir)
{
	struct statx stx;

	if (syscall(SYS_statx, dir->fd, "", AT_EMPTY_PATH, 0, &stx) != 0)
		return true;
	return (stx.stx_attributes_mask & STATX_ATTR_APPEND) && (stx.stx_attributes & STATX_ATTR_APPEND);
}

#else

bool directory_is_append_only(const Directory *)
{
	return true;
}

#endif

int create_in_directory(const Directory *dir, const char *name, unsigned mode)
{
	int fd = openat(dir->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);

	return created_above_standard(fd, dir->fd, name);
}

bool rename_in_directory(const Directory *dir, const char *from, const char *to, int *)
{
	return renameat(dir->fd, from, dir->fd, to) == 0;
}

/* renameat2 through its system call: a C library may lack the function (musl 1.2.3). */
bool move_in_directory(const Directory *dir, const char *from, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
	if (syscall(SYS_renameat2, dir->fd, from, dir->fd, to, RENAME_NOREPLACE) == 0)
		return true;
	if (errno != EINVAL && errno != ENOSYS)
		return false;
#endif
	/* a file system without it: a link fails where the name exists */
	if (linkat(dir->fd, from, dir->fd, to, 0) != 0)
		return false;
	unlinkat(dir->fd, from, 0);
	return true;
}

size_t directory_length(const char *path)
{
	const char *slash = strrchr(path, '/');

	return slash ? (size_t)(slash + 1 - path) : 0;
}

bool remove_from_directory(const Directory *dir, const char *name)
{
	return unlinkat(dir->fd, name, 0) == 0;
}

bool truncate_file(int fd)
{
	return ftruncate(fd, 0) == 0;
}

int sync_file(int fd)
{
	return fsync(fd);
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

/*
 * chown comes first, since it clears the set-ID bits; chmod last, since
 * setting an ACL sets the permission bits too.
 */
bool copy_identity(int from, int to)
{
	struct stat st;

	if (fstat(from, &st) != 0 || fchown(to, st.st_uid, st.st_gid) != 0)
		return false;
	return copy_attributes(from, to) && copy_flags(from, to) && fchmod(to, st.st_mode & 07777) == 0;
}

/*
 * The signals that end a run by default, and that first remove its
 * entries; the real-time signals are left out, as each handler costs
 * start-up.
 */
static const int ENDING_SIGNALS[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
	SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
};

static void (*cleanup_on_signal)(void);

static void clean_up_and_die(int sig)
{
	struct sigaction action;

	cleanup_on_signal();
	memset(&action, 0, sizeof action);
	action.sa_handler = SIG_DFL;
	sigaction(sig, &action, NULL);
	raise(sig);
}

static void fill_ending_set(sigset_t *set)
{
	sigemptyset(set);
	for (int sig : ENDING_SIGNALS)
		sigaddset(set, sig);
}

/*
 * A signal that is ignored (nohup), or that the host program handles, is
 * left so: the old action is put back.  The caller has them blocked, so
 * that none arrives between the two.
 */
void catch_ending_signals(void (*cleanup)(void))
{
	struct sigaction action, old;

	cleanup_on_signal = cleanup;
	memset(&action, 0, sizeof action);
	action.sa_handler = clean_up_and_die;
	fill_ending_set(&action.sa_mask);
	for (int sig : ENDING_SIGNALS)
		if (sigaction(sig, &action, &old) == 0 && old.sa_handler != SIG_DFL)
			sigaction(sig, &old, NULL);
}

void block_ending_signals(SignalMask *saved)
{
	sigset_t set;

	fill_ending_set(&set);
	sigprocmask(SIG_BLOCK, &set, saved);
}

void restore_ending_signals(const SignalMask *saved)
{
	sigprocmask(SIG_SETMASK, saved, NULL);
}
