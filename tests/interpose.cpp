/*
 * Test-only preload library: makes the tool meet, deterministically, what
 * a run can meet while it writes its file.  Each is asked for by its
 * environment variable, and touches only descriptors other than standard
 * output's and standard error's:
 *  - QDL_TEST_RAISE=N: signal N is raised at the first write; with
 *    QDL_TEST_RAISE_AT=create:NAME, right after an exclusive create of
 *    NAME has returned instead (NAME may end in "*", for any name that
 *    begins so).
 *  - QDL_TEST_FAIL=fsync, close or ftruncate: that call fails with EIO (a
 *    close of a file open for writing that reports a lost write, as NFS
 *    and FUSE do; close closes first).  QDL_TEST_FAIL=inode-flags, xattr or
 *    statx: the file system has none of those (the ioctls fail with
 *    ENOTTY, the xattr calls with ENOTSUP; statx succeeds, but reports
 *    no attributes: stx_attributes_mask 0).
 *    QDL_TEST_FAIL=renameat2: the file system cannot rename without
 *    replacing (EINVAL).
 *  - QDL_TEST_REPLACE=NAME: after each fsync, a file holding "replaced\n"
 *    is renamed over NAME, as another run would.
 *  - QDL_TEST_HOLD=FD (a connected socket): at each point of
 *    QDL_TEST_HOLD_AT in turn, each once, a byte is sent down FD and the
 *    run waits for a byte back (or the end of the other side), so that a
 *    test can act in between.  Points, separated by commas: "sync" (after
 *    an fsync, and the one point where none are asked for), "write" (the
 *    first write), "open" (a file has been opened for writing), "truncate"
 *    (a file is about to be emptied), "rename" (a rename is about to be
 *    made), "move:NAME" (NAME is about to be moved without replacing, as
 *    the removal of a claimed name moves it aside and, where it is not the
 *    claim, back), "moved:NAME" (NAME has just been so moved),
 *    "create:NAME" (an exclusive create of NAME has returned), "look:NAME"
 *    (the entry NAME has been looked at, before anything is done with it).
 *  - QDL_TEST_PLANT=TARGET: the first dot file that openat may create finds
 *    a symbolic link to TARGET already at its name; the link is removed
 *    again when the run exits.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/stat.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

static void hold_at(const std::string &point);

static bool is_standard(int fd)
{
	return fd == STDOUT_FILENO || fd == STDERR_FILENO;
}

extern "C" ssize_t write(int fd, const void *p, size_t n)
{
	const char *sig = getenv("QDL_TEST_RAISE");
	static bool written;

	if (!is_standard(fd)) {
		if (sig != NULL && getenv("QDL_TEST_RAISE_AT") == NULL)
			raise(atoi(sig));
		if (!written) {
			written = true;
			hold_at("write");
		}
	}
	return next_definition<ssize_t (*)(int, const void *, size_t)>("write")(fd, p, n);
}

/*
 * Only send and recv, which a signal handler may call: a hold point may be
 * reached in one.  MSG_NOSIGNAL: a test gone is no SIGPIPE for the run.
 */
static void hold(void)
{
	const char *fd = getenv("QDL_TEST_HOLD");
	char byte = 'h';
	if (fd == NULL)
		return;
	int test = atoi(fd);
	if (send(test, &byte, 1, MSG_NOSIGNAL) != 1)
		return;
	while (recv(test, &byte, 1, 0) < 0 && errno == EINTR)
		;
}

static bool matches(const std::string &asked_for, const std::string &point)
{
	if (!asked_for.empty() && asked_for.back() == '*')
		return point.compare(0, asked_for.size() - 1, asked_for, 0, asked_for.size() - 1) == 0;
	return asked_for == point;
}

/* Holds where point is the next of the points asked for. */
static void hold_at(const std::string &point)
{
	static size_t next;
	const char *list = getenv("QDL_TEST_HOLD_AT");
	std::string points = std::string(list ? list : "sync") + ",";
	size_t start = 0;
	for (size_t i = 0; i < next && start < points.size(); i++)
		start = points.find(',', start) + 1;
	if (start >= points.size() || !matches(points.substr(start, points.find(',', start) - start), point))
		return;
	next++;
	hold();
}

static void replace_name(void)
{
	const char *name = getenv("QDL_TEST_REPLACE");
	if (name == NULL)
		return;
	std::string swap = std::string(name) + ".swap";
	int fd = next_definition<int (*)(int, const char *, int, ...)>("openat")(AT_FDCWD, swap.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return;
	next_definition<ssize_t (*)(int, const void *, size_t)>("write")(fd, "replaced\n", 9);
	close(fd);
	rename(swap.c_str(), name);
}

extern "C" int fsync(int fd)
{
	if (asked("QDL_TEST_FAIL", "fsync")) {
		errno = EIO;
		return -1;
	}
	int r = next_definition<int (*)(int)>("fsync")(fd);
	replace_name();
	hold_at("sync");
	return r;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	bool inode_flags = request == FS_IOC_GETFLAGS || request == FS_IOC_SETFLAGS ||
		request == FS_IOC_FSGETXATTR || request == FS_IOC_FSSETXATTR;
	if (inode_flags && asked("QDL_TEST_FAIL", "inode-flags")) {
		errno = ENOTTY;
		return -1;
	}
	return next_definition<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

static bool no_xattrs(void)
{
	if (!asked("QDL_TEST_FAIL", "xattr"))
		return false;
	errno = ENOTSUP;
	return true;
}

extern "C" ssize_t flistxattr(int fd, char *list, size_t size)
{
	if (no_xattrs())
		return -1;
	return next_definition<ssize_t (*)(int, char *, size_t)>("flistxattr")(fd, list, size);
}

extern "C" ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
	if (no_xattrs())
		return -1;
	return next_definition<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr")(fd, name, value, size);
}

extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
	if (no_xattrs())
		return -1;
	return next_definition<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr")(
		fd, name, value, size, flags);
}

extern "C" int ftruncate(int fd, off_t length)
{
	hold_at("truncate");
	if (asked("QDL_TEST_FAIL", "ftruncate")) {
		errno = EIO;
		return -1;
	}
	return next_definition<int (*)(int, off_t)>("ftruncate")(fd, length);
}

extern "C" int close(int fd)
{
	int flags = fcntl(fd, F_GETFL);
	bool writing = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && !is_standard(fd);
	int r = next_definition<int (*)(int)>("close")(fd);
	if (writing && r == 0 && asked("QDL_TEST_FAIL", "close")) {
		errno = EIO;
		return -1;
	}
	return r;
}

extern "C" int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
	hold_at("rename");
	return next_definition<int (*)(int, const char *, int, const char *)>("renameat")(from_dir, from, to_dir, to);
}

/* The tool's looks at an entry: "look:NAME" once the look at NAME is made, before anything is done with it. */
extern "C" int fstatat(int dir, const char *name, struct stat *st, int flags)
{
	int r = next_definition<int (*)(int, const char *, struct stat *, int)>("fstatat")(dir, name, st, flags);
	hold_at(std::string("look:") + name);
	return r;
}

/* As openat64 below, but its record differs from fstatat's on a 32-bit system. */
extern "C" int fstatat64(int dir, const char *name, struct stat64 *st, int flags)
{
	int r = next_definition<int (*)(int, const char *, struct stat64 *, int)>("fstatat64")(dir, name, st, flags);
	hold_at(std::string("look:") + name);
	return r;
}

/* The tool makes these two through syscall, which a C library may lack the functions of. */
extern "C" long syscall(long number, ...)
{
	va_list ap;
	long a[6];
	va_start(ap, number);
	for (long &v : a)
		v = va_arg(ap, long);
	va_end(ap);
	if (number == SYS_renameat2)
		hold_at(std::string("move:") + (const char *)a[1]);
	if (number == SYS_renameat2 && asked("QDL_TEST_FAIL", "renameat2")) {
		errno = EINVAL;
		return -1;
	}
	long r = next_definition<long (*)(long, ...)>("syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
	/* as a file system that reports no attributes at all answers (ramfs) */
	if (number == SYS_statx && r == 0 && asked("QDL_TEST_FAIL", "statx")) {
		struct statx *stx = (struct statx *)a[4];
		stx->stx_attributes = 0;
		stx->stx_attributes_mask = 0;
	}
	if (number == SYS_renameat2 && r == 0)
		hold_at(std::string("moved:") + (const char *)a[1]);
	return r;
}

/* After an open: the "open" and "create:NAME" points, and a signal raised at an exclusive create. */
static void opened(const char *name, int flags, int fd)
{
	const char *sig = getenv("QDL_TEST_RAISE"), *at = getenv("QDL_TEST_RAISE_AT");
	bool created = fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL);

	if (created && sig != NULL && at != NULL && matches(std::string(at), std::string("create:") + name))
		raise(atoi(sig));
	if (created)
		hold_at(std::string("create:") + name);
	if (fd >= 0 && (flags & O_ACCMODE) == O_WRONLY)
		hold_at("open");
}

extern "C" int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = (mode_t)va_arg(ap, int);
	va_end(ap);
	int fd = next_definition<int (*)(const char *, int, ...)>("open")(path, flags, mode);
	opened(path, flags, fd);
	return fd;
}

/* As openat64 below. */
extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));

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
	int fd = next_definition<int (*)(int, const char *, int, ...)>("openat")(dir, name, flags, mode);
	opened(name, flags, fd);
	return fd;
}

/*
 * Callers built with 64-bit file offsets on a 32-bit system call openat64;
 * it is openat here, whose files (the tool's, of a few hundred bytes) need
 * no large-file flag.
 */
extern "C" int openat64(int dir, const char *name, int flags, ...) __attribute__((alias("openat")));
