#include "file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

/*
 * The signals that end a run by default, and that first remove its
 * temporary; the real-time signals are left out, as each handler costs
 * start-up.
 */
static const int CLEANUP_SIGNALS[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
	SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
};

/* The temporary that a signal must remove, while it exists. */
static int pending_dir = -1;
static char pending_name[NAME_MAX + 1];
static volatile sig_atomic_t pending_exists;

/* Removes the temporary, then lets the signal end the run as it would have. */
static void remove_pending_and_die(int sig)
{
	struct sigaction action;

	if (pending_exists)
		unlinkat(pending_dir, pending_name, 0);
	memset(&action, 0, sizeof action);
	action.sa_handler = SIG_DFL;
	sigaction(sig, &action, NULL);
	raise(sig);
}

static void fill_cleanup_set(sigset_t *set)
{
	sigemptyset(set);
	for (int sig : CLEANUP_SIGNALS)
		sigaddset(set, sig);
}

/*
 * A signal that is ignored (nohup), or that the host program handles, is
 * left so: the old action is put back.  The caller has them blocked, so
 * that none arrives between the two.
 */
static void catch_signals(void)
{
	static bool caught;
	struct sigaction action, old;

	if (caught)
		return;
	caught = true;
	memset(&action, 0, sizeof action);
	action.sa_handler = remove_pending_and_die;
	fill_cleanup_set(&action.sa_mask);
	for (int sig : CLEANUP_SIGNALS)
		if (sigaction(sig, &action, &old) == 0 && old.sa_handler != SIG_DFL)
			sigaction(sig, &old, NULL);
}

/* Creating, renaming and removing the temporary must not be split by a signal. */
static void block_signals(sigset_t *saved)
{
	sigset_t set;

	fill_cleanup_set(&set);
	sigprocmask(SIG_BLOCK, &set, saved);
}

static void restore_signals(const sigset_t *saved)
{
	sigprocmask(SIG_SETMASK, saved, NULL);
}

int open_existing_file(const char *name)
{
	return open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int open_file_in_place(const char *name)
{
	return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
}

bool is_an_entry(const char *name)
{
	struct stat st;

	return lstat(name, &st) == 0;
}

static bool same_file(const struct stat *a, const struct stat *b)
{
	return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

bool is_standard_output(int fd)
{
	struct stat file, standard;

	return fstat(fd, &file) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
		S_ISREG(standard.st_mode) && same_file(&file, &standard);
}

bool is_replaceable(int fd)
{
	struct stat st;

	return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool empty_file(int fd)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		return false;
	return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

int sync_file(int fd)
{
	return fsync(fd);
}

/* "dir/base" into the directory, held open, and base; "base" is in ".". */
static bool split_and_open(const char *path, Directory *dir, char base[NAME_MAX + 1])
{
	const char *slash = strrchr(path, '/');
	const char *name = slash ? slash + 1 : path;
	size_t dir_len = slash ? (size_t)(slash - path) : 0;

	dir->fd = -1;
	if (*name == '\0' || strlen(name) > NAME_MAX || dir_len >= sizeof dir->path)
		return false;
	strcpy(base, name);
	if (!slash)
		strcpy(dir->path, ".");
	else if (dir_len == 0)
		strcpy(dir->path, "/");
	else {
		memcpy(dir->path, path, dir_len);
		dir->path[dir_len] = '\0';
	}
	dir->fd = open(dir->path, O_PATH | O_DIRECTORY | O_CLOEXEC);
	return dir->fd >= 0;
}

/*
 * A link is followed only now that the kernel has opened what it leads
 * to; the entry found must be that very file, or nothing is replaced.
 */
bool find_entry(const char *name, int fd, Directory *dir, char base[NAME_MAX + 1])
{
	struct stat link;
	char resolved[PATH_MAX];
	const char *path = name;

	if (lstat(name, &link) != 0)
		return false;
	if (S_ISLNK(link.st_mode)) {
		if (realpath(name, resolved) == NULL)
			return false;
		path = resolved;
	}
	if (!split_and_open(path, dir, base))
		return false;
	return entry_is_file(dir, base, fd);
}

bool find_new_entry(const char *name, Directory *dir, char base[NAME_MAX + 1])
{
	return split_and_open(name, dir, base);
}

bool entry_is_file(const Directory *dir, const char *base, int fd)
{
	struct stat entry, file;

	return fstatat(dir->fd, base, &entry, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &file) == 0 &&
		same_file(&entry, &file);
}

void close_directory(Directory *dir)
{
	if (dir->fd >= 0)
		close(dir->fd);
	dir->fd = -1;
}

/*
 * A temporary that will replace a file is its owner's alone until it has
 * the file's identity; a new file's gets 0666 less the umask (and the
 * directory's default ACL), as fopen gives it.
 */
int create_temporary(const Directory *dir, const char *name, bool owner_only)
{
	sigset_t saved;
	int fd, error;

	block_signals(&saved);
	catch_signals();
	fd = openat(dir->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
		owner_only ? 0600 : 0666);
	error = errno;
	if (fd >= 0) {
		pending_dir = dir->fd;
		strcpy(pending_name, name);
		pending_exists = 1;
	}
	restore_signals(&saved);
	errno = error;
	return fd;
}

void remove_temporary(const Directory *dir, const char *name)
{
	sigset_t saved;

	block_signals(&saved);
	unlinkat(dir->fd, name, 0);
	pending_exists = 0;
	restore_signals(&saved);
}

/* A renamed temporary is the file now: no signal may remove it. */
static bool rename_pending(const Directory *dir, const char *temporary, const char *base, bool replace)
{
	sigset_t saved;
	int r, error;

	block_signals(&saved);
	if (replace) {
		r = renameat(dir->fd, temporary, dir->fd, base);
	} else {
#ifdef RENAME_NOREPLACE
		r = renameat2(dir->fd, temporary, dir->fd, base, RENAME_NOREPLACE);
		if (r != 0 && (errno == EINVAL || errno == ENOSYS))
#endif
		{
			/* a filesystem without it: a link fails where the name exists */
			r = linkat(dir->fd, temporary, dir->fd, base, 0);
			if (r == 0)
				unlinkat(dir->fd, temporary, 0);
		}
	}
	error = errno;
	if (r == 0)
		pending_exists = 0;
	restore_signals(&saved);
	errno = error;
	return r == 0;
}

bool replace_entry(const Directory *dir, const char *temporary, const char *base, int *)
{
	return rename_pending(dir, temporary, base, true);
}

bool add_entry(const Directory *dir, const char *temporary, const char *base)
{
	return rename_pending(dir, temporary, base, false);
}

#ifdef __linux__

/*
 * Extended attributes, which hold the ACL (system.posix_acl_access) too.
 * At most 64 KiB of names and 64 KiB a value, the kernel's own limits;
 * static, since the tool keeps nothing on the heap.
 */
enum { XATTR_ROOM = 65536 };
static char names_a[XATTR_ROOM], names_b[XATTR_ROOM], value_a[XATTR_ROOM], value_b[XATTR_ROOM];

/* The names' total length, 0 where the filesystem has none; -1 on failure. */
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

static bool same_attributes(int a, int b)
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

/*
 * Inode flags (chattr) and the project ID, each read where the filesystem
 * (or an emulator) has the call: where the file has none, neither has
 * its temporary.
 */
static bool read_flags(int fd, int *flags)
{
	return ioctl(fd, FS_IOC_GETFLAGS, flags) == 0;
}

static bool read_project(int fd, struct fsxattr *fsx)
{
	return ioctl(fd, FS_IOC_FSGETXATTR, fsx) == 0;
}

static bool copy_flags(int from, int to)
{
	int from_flags, to_flags;
	struct fsxattr from_fsx, to_fsx;

	if (read_flags(from, &from_flags)) {
		if (!read_flags(to, &to_flags))
			return false;
		if (from_flags != to_flags && ioctl(to, FS_IOC_SETFLAGS, &from_flags) != 0)
			return false;
	}
	if (read_project(from, &from_fsx)) {
		if (!read_project(to, &to_fsx))
			return false;
		if (from_fsx.fsx_projid != to_fsx.fsx_projid) {
			to_fsx.fsx_projid = from_fsx.fsx_projid;
			if (ioctl(to, FS_IOC_FSSETXATTR, &to_fsx) != 0)
				return false;
		}
	}
	return true;
}

static bool same_flags(int a, int b)
{
	int a_flags, b_flags;
	struct fsxattr a_fsx, b_fsx;
	bool a_has = read_flags(a, &a_flags), b_has = read_flags(b, &b_flags);

	if (a_has != b_has || (a_has && a_flags != b_flags))
		return false;
	a_has = read_project(a, &a_fsx);
	b_has = read_project(b, &b_fsx);
	return a_has == b_has && (!a_has || a_fsx.fsx_projid == b_fsx.fsx_projid);
}

#else

static bool copy_attributes(int, int) { return true; }
static bool same_attributes(int, int) { return true; }
static bool copy_flags(int, int) { return true; }
static bool same_flags(int, int) { return true; }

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

bool same_identity(int a, int b)
{
	struct stat sa, sb;

	if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0)
		return false;
	if (sa.st_uid != sb.st_uid || sa.st_gid != sb.st_gid || (sa.st_mode & 07777) != (sb.st_mode & 07777))
		return false;
	return same_attributes(a, b) && same_flags(a, b);
}
