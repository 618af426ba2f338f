/*
 * Starts a command-line tool in a child process under chosen conditions and describes what it
 * leaves on disk. A Run filled in by run_of() goes to start(), which forks, sets up descriptors,
 * limits, environment and user, then execs; finish() reduces the outcome to one number, and a Hold
 * lets test and child wait for each other over a socket pair in between. lacking() turns a mask of
 * requirements into the reasons a test cannot run here, empty when it can. OwnNamespace lends the
 * process a mount namespace and takes it back. entries_under() reads a tree through directory
 * descriptors into a map, which list_files() and describe_tree() turn into plain text.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace harness {

std::string make_scratch()
{
	char scratch[] = "/tmp/qdl-test-XXXXXX";
	if (mkdtemp(scratch) == nullptr)
		return "";
	// mkdtemp() makes the directory 0700; a run under another uid could not look up a name in it.
	chmod(scratch, 0755);
	return scratch;
}

/* Clears the flags that forbid removing an entry or what is in it. */
static void clear_flags(int dir, const char *name)
{
	// O_NONBLOCK keeps the open of a named pipe from waiting for a writer. O_NOFOLLOW makes it
	// fail on a symbolic link, which is then left as it is.
	int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), flags;
	if (fd < 0)
		return;
	// With either flag set, unlinking and changing the mode fail even for root.
	if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
		flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
		ioctl(fd, FS_IOC_SETFLAGS, &flags);
	}
	close(fd);
}

/* The names in a directory, "." and ".." left out; listed false where it cannot be read. */
static std::vector<std::string> names_in(int dir, bool *listed)
{
	std::vector<std::string> names;
	// closedir() closes the descriptor it was given, so it gets a duplicate and dir stays usable
	// for the caller's openat() and unlinkat(). The two share one read position: list a directory
	// through a freshly opened descriptor, as the callers here do.
	DIR *d = fdopendir(dup(dir));
	*listed = d != nullptr;
	while (d != nullptr)
		if (struct dirent *e = readdir(d)) {
			if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
				names.push_back(e->d_name);
		} else {
			closedir(d);
			d = nullptr;
		}
	return names;
}

/* Entries are reached through directory descriptors: a tree may be deeper than a path can name. */
static bool remove_entries(int dir)
{
	bool ok;
	std::vector<std::string> names = names_in(dir, &ok);
	// The names were all collected before the first removal, so unlinking does not disturb the
	// reading of the directory. A failure is kept in ok, and the remaining entries are still
	// tried.
	for (const std::string &name : names) {
		struct stat st;
		// Must come before the chmod and the unlink below, which an immutable entry would refuse.
		clear_flags(dir, name.c_str());
		// An entry that cannot be looked up is not counted as a failure here; if it does still
		// exist, removing the parent directory fails and reports it.
		if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		if (S_ISDIR(st.st_mode)) {
			// A directory left without read, write or search permission could not be listed or
			// emptied by its owner.
			fchmodat(dir, name.c_str(), 0700, 0);
			int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			// The recursion stands before "&& ok", so an earlier failure does not keep it from
			// running. One descriptor stays open for each level of depth.
			ok = sub >= 0 && remove_entries(sub) && ok;
			if (sub >= 0)
				close(sub);
			ok = unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && ok;
		} else {
			ok = unlinkat(dir, name.c_str(), 0) == 0 && ok;
		}
	}
	return ok;
}

Scratch::~Scratch()
{
	if (path.empty())
		return;
	// Only failures recorded up to this point count. After a passing test, a tree that cannot be
	// removed becomes a failure itself.
	if (testing::Test::HasFailure())
		printf("the failed test's scratch directory is kept: %s\n", path.c_str());
	else
		EXPECT_TRUE(remove_tree(path)) << path;
}

bool remove_tree(const std::string &path)
{
	chmod(path.c_str(), 0700);
	int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (dir < 0)
		return false;
	bool ok = remove_entries(dir);
	close(dir);
	// rmdir() is tried even when an entry could not be removed; true means that everything went,
	// the top directory included.
	return rmdir(path.c_str()) == 0 && ok;
}

// Follows symbolic links. 0 stands for a path that cannot be looked up, so two missing paths
// compare equal.
ino_t inode_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives the bare name, not a path, and an empty string when nothing matches or dir cannot be
// opened. Of several matches, the last in directory order wins.
std::string temporary_in(const std::string &dir)
{
	std::string temporary;
	bool listed;
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return temporary;
	for (const std::string &name : names_in(fd, &listed))
		if (name.rfind(".ring.inc.", 0) == 0)
			temporary = name;
	close(fd);
	return temporary;
}

/* What is left to read of fd, which is closed; "<unreadable>" where fd is -1. */
static std::string read_to_end(int fd)
{
	std::string text;
	char buf[65536];
	ssize_t n;
	if (fd < 0)
		return "<unreadable>";
	while ((n = read(fd, buf, sizeof buf)) > 0)
		text.append(buf, n);
	close(fd);
	return text;
}

// Closes fd like read_to_end(), but a descriptor of -1 counts as no output rather than as
// unreadable.
std::string drain(int fd)
{
	return fd < 0 ? "" : read_to_end(fd);
}

/* O_PATH: held without being opened, so that neither a named pipe nor a device notices. */
HeldInode::HeldInode(const std::string &path, bool follow)
	: fd(open(path.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)))
{
	// While fd is open the kernel cannot give the inode's number to a new file, so a number that
	// is still equal later means the same inode. With follow false, a symbolic link itself is
	// held, not its target.
	struct stat st;
	if (fd >= 0 && fstat(fd, &st) == 0)
		number = st.st_ino;
}

HeldInode::~HeldInode()
{
	if (fd >= 0)
		close(fd);
}

std::string read_file(const std::string &path)
{
	return read_to_end(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (f == nullptr)
		return false;
	bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
	// Buffered data may reach the disk only in fclose(), so a full file system can first show up
	// here. It is called first so that the file is closed after a short write too.
	return fclose(f) == 0 && ok;
}

// Splits QDL_LAUNCH at spaces, without quoting, and puts the words before the program. "qemu-arm
// -L /x" with program "tool" and argument "a" gives qemu-arm, -L, /x, tool, a: the double space
// adds no empty word. With the variable unset the program comes first, which is how lacking()
// recognises a native run by a size of 1.
std::vector<std::string> launch_words(const std::string &program, const std::vector<std::string> &args)
{
	std::vector<std::string> words;
	const char *launch = getenv("QDL_LAUNCH");
	std::string word;
	// The terminating zero is handled inside the loop, so that the last word is pushed before the
	// break.
	for (const char *p = launch ? launch : ""; ; p++) {
		if (*p == ' ' || *p == '\0') {
			if (!word.empty())
				words.push_back(word);
			word.clear();
			if (*p == '\0')
				break;
		} else {
			word += *p;
		}
	}
	words.push_back(program);
	words.insert(words.end(), args.begin(), args.end());
	return words;
}

bool launched_by_qemu()
{
	const char *launch = getenv("QDL_LAUNCH");
	// Only the start of the value is looked at: "qemu-arm -L /x" matches, "/usr/bin/qemu-arm" does
	// not.
	return launch != nullptr && strncmp(launch, "qemu-", 5) == 0;
}

std::string tool_under_test()
{
	const char *tool = getenv("QDL_TOOL");
	// A QDL_TOOL that is set but empty counts as unset.
	return tool && *tool ? tool : QDL_BINARY;
}

bool tool_is_windows()
{
	const char *w = getenv("QDL_TOOL_WINDOWS");
	return w != nullptr && strcmp(w, "1") == 0;
}

bool tool_is_static()
{
	const char *s = getenv("QDL_TOOL_STATIC");
	return s != nullptr && strcmp(s, "1") == 0;
}

bool copy_program(const std::string &from, const std::string &to)
{
	// fopen() creates files without execute permission, so the mode has to be set before the copy
	// can be run.
	return write_file(to, read_file(from)) && chmod(to.c_str(), 0755) == 0;
}

/* A sysctl's value, or 0 where it cannot be read. */
static int sysctl_value(const char *path)
{
	// Off and unreadable both give 0, so REGULAR_UNPROTECTED is also met where the kernel has no
	// such sysctl.
	std::string text = read_file(path);
	return text == "<unreadable>" ? 0 : atoi(text.c_str());
}

/* The tool built here with the sanitizers' runtimes in it. */
static bool tool_is_checked()
{
#ifdef QDL_TOOL_CHECKED
	// Compares the path as text: the same binary reached by another spelling in QDL_TOOL does not
	// count.
	return tool_under_test() == QDL_BINARY;
#else
	return false;
#endif
}

static bool can_make_loop_ext4()
{
	return access("/dev/loop-control", W_OK) == 0 &&
		(access("/sbin/mkfs.ext4", X_OK) == 0 || access("/usr/sbin/mkfs.ext4", X_OK) == 0);
}

/* mkfs.NAME in one of the places Debian puts it, and a loop device */
static bool can_make_loop(const char *mkfs)
{
	std::string name = mkfs;
	return access("/dev/loop-control", W_OK) == 0 &&
		(access(("/sbin/" + name).c_str(), X_OK) == 0 || access(("/usr/sbin/" + name).c_str(), X_OK) == 0 ||
		 access(("/usr/bin/" + name).c_str(), X_OK) == 0);
}

/*
 * Whether a file's quota project can be read through this process's
 * calls: an emulator may not pass the call on, for the tests or the tool.
 */
static bool reads_projects()
{
	struct fsxattr fsx;
	int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// Only the success of the call matters; the value read is not used.
	bool read = fd >= 0 && ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0;
	if (fd >= 0)
		close(fd);
	return read;
}

static bool is_root()
{
	return geteuid() == 0;
}

static bool can_have_own_dev();

std::string lacking(unsigned needs)
{
	// Each row pairs a bit with a check and the reason given when the check fails. A new need::*
	// bit has no effect until it has a row here.
	struct {
		unsigned need;
		bool (*met)();
		const char *reason;
	} const NEEDS[] = {
		{need::POSIX, [] { return !tool_is_windows(); }, "the tool under test is a Windows build, and this is POSIX's"},
		{need::WINDOWS, tool_is_windows, "only a Windows build has this"},
		{need::PRELOAD, [] { return !tool_is_windows() && !tool_is_static(); },
		 "a statically linked or Windows tool takes no preloaded library"},
		{need::SETFACL, [] { return access("/usr/bin/setfacl", X_OK) == 0; }, "setfacl is not installed (Debian: acl)"},
		/*
		 * These two sysctls are the kernel's own, one for the whole machine:
		 * no namespace has a value of its own.
		 */
		{need::PROTECTED_REGULAR, [] { return sysctl_value("/proc/sys/fs/protected_regular") > 0; },
		 "fs.protected_regular is off here, a setting of the whole machine, which no test changes: "
		 ".ci/run's step \"the writer at systemd's protections\" sets it and runs these rows"},
		{need::REGULAR_UNPROTECTED, [] { return sysctl_value("/proc/sys/fs/protected_regular") == 0; },
		 "fs.protected_regular is on here, and refuses root another user's file in a shared sticky directory, "
		 "writing in place too, before anything of the tool's is met"},
		{need::PROTECTED_FIFOS, [] { return sysctl_value("/proc/sys/fs/protected_fifos") > 0; },
		 "fs.protected_fifos is off here, a setting of the whole machine, which no test changes: "
		 ".ci/run's step \"the writer at systemd's protections\" sets it and runs these rows"},
		{need::NATIVE, [] { return launch_words("").size() == 1 && !tool_is_checked(); },
		 "an emulator that launches the tool, or a sanitizer's runtime in it, has descriptors of its own"},
		{need::LOOP_EXT4, [] { return geteuid() == 0 && can_make_loop_ext4(); },
		 "making and mounting an ext4 file system needs root, a loop device and mkfs.ext4"},
		{need::LOOP_BTRFS, [] { return geteuid() == 0 && can_make_loop("mkfs.btrfs"); },
		 "making and mounting a btrfs file system needs root, a loop device and mkfs.btrfs (Debian: btrfs-progs)"},
		{need::PROJECTS, reads_projects,
		 "a file's quota project cannot be read here: an emulator does not pass the call on"},
		{need::LOOP_XFS, [] { return geteuid() == 0 && can_make_loop("mkfs.xfs"); },
		 "making and mounting an XFS file system needs root, a loop device and mkfs.xfs (Debian: xfsprogs)"},
		{need::ROOT_RUN, is_root, "the tool is run as root: only root can"},
		{need::OTHER_USERS, is_root,
		 "a program runs as another user (bob, carol) or in another group: only root can switch to one"},
		{need::OWNERS, is_root,
		 "files are given to root, to another user (bob, carol, nobody) or to another group: only root can"},
		{need::DEVICE_NODES, is_root, "device nodes are made: only root can"},
		{need::MOUNTS, is_root, "a file system is mounted in a mount namespace of the test's own: only root can"},
		{need::INODE_FLAGS, is_root, "the immutable or append-only flag is set: only root can"},
		{need::OWN_DEV, can_have_own_dev,
		 "the run names a path in /dev or has a device as standard output, and runs only with a /dev of the "
		 "test's own: a mount namespace and device nodes, which only root can make"},
	};
	std::string reasons;
	// A check runs only if its bit was asked for, so the fork in can_have_own_dev() happens just
	// for tests that need it. Two unmet needs give "first reason; second reason", in table order.
	for (const auto &n : NEEDS)
		if ((needs & n.need) && !n.met())
			reasons += (reasons.empty() ? "" : "; ") + std::string(n.reason);
	return reasons;
}

User current_user()
{
	// The group list holds only the effective group, not the supplementary ones. start() compares
	// with this same value, so a run as current_user() makes no switch and inherits the process's
	// real group list.
	return {geteuid(), getegid(), {getegid()}};
}

// Starts from a copy of settings and overwrites argv, dir, user, out and err; limits, hold,
// environment and the rest carry over. An empty err sends both streams to the file named by out.
Run run_of(const std::vector<std::string> &argv, const std::string &dir, const User &user, const std::string &out,
	const std::string &err, const Run &settings)
{
	Run r = settings;
	r.argv = argv;
	r.dir = dir;
	r.user = user;
	r.out = out;
	r.err = err.empty() ? out : err;
	return r;
}

pid_t start(const Run &r)
{
	// The pointers borrow from r.argv, which stays alive in the child's copy of memory until the
	// exec.
	std::vector<char *> argv;
	for (const std::string &a : r.argv)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	// putenv() keeps the pointer and does not copy, so this string has to live until the exec.
	std::string hold_fd = r.hold ? "QDL_TEST_HOLD=" + std::to_string(r.hold->run) : "";
	User me = current_user();
	/* another group list is another user too: only root may take it, and a run that cannot fails */
	bool another_user = r.user.uid != me.uid || r.user.gid != me.gid || r.user.groups != me.groups;
	pid_t pid = fork();
	if (pid != 0) {
		/* the run's end is its own, so that its end is the run's */
		if (r.hold && r.hold->run >= 0) {
			// While the test also had this end open, wait_until_held() would never see end of file
			// from a child that exits early. Setting it to -1 makes a Hold good for one run and
			// keeps the destructor from closing the number again. A failed fork passes here too,
			// and its -1 goes on to finish().
			close(r.hold->run);
			r.hold->run = -1;
		}
		return pid;
	}
	int mode = O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
	// For CLOSED, descriptor 1 only fills the place: dup2(1, 1) changes nothing, and the close
	// follows below.
	int o = r.stdout_fd >= 0 ? r.stdout_fd : r.stdout_fd == CLOSED ? 1 : open(r.out.c_str(), mode, 0600);
	// Both files are opened before the user is switched, so a run as another user can write to
	// files it could not open itself.
	int e = open(r.err.c_str(), mode, 0600);
	if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(r.dir.c_str()) != 0)
		_exit(127);
	// Closed only now: had 1 been free earlier, open() would have handed out that lowest number
	// for the error file.
	if (r.stdout_fd == CLOSED)
		close(1);
	if (r.close_stdin)
		close(0);
	if (r.close_stderr)
		close(2);
	struct rlimit no_core = {0, 0};
	// A run that dies on a signal leaves no core file in the directory under test.
	setrlimit(RLIMIT_CORE, &no_core);
	if (r.file_size_limit >= 0) {
		struct rlimit fsize = {(rlim_t)r.file_size_limit, (rlim_t)r.file_size_limit};
		setrlimit(RLIMIT_FSIZE, &fsize);
	}
	// When ignored, a write past the size limit fails with EFBIG instead of killing the tool. An
	// ignored signal stays ignored across exec, so the default is set explicitly as well.
	signal(SIGXFSZ, r.ignore_xfsz ? SIG_IGN : SIG_DFL);
	signal(SIGHUP, r.ignore_hup ? SIG_IGN : SIG_DFL);
	if (r.open_files >= 0) {
		// Lowering the limit closes nothing that is already open, hence the loop below. With
		// open_files at 5, descriptors 0 to 2 open and no hold, the tool can have 3 and 4 and no
		// more.
		struct rlimit files = {(rlim_t)r.open_files, (rlim_t)r.open_files};
		setrlimit(RLIMIT_NOFILE, &files);
	}
	/* the limit counts the descriptors a run is given, too */
	if (r.open_files >= 0)
		for (int fd = 3; fd < 1024; fd++)
			if (!r.hold || fd != r.hold->run)
				close(fd);
	for (const std::string &v : r.env)
		putenv(const_cast<char *>(v.c_str()));
	/* made close-on-exec, so that no other run inherits it; kept for this one */
	if (r.hold) {
		// Clears close-on-exec. A Hold already used by an earlier run has -1 here, so the child
		// exits with 127.
		if (fcntl(r.hold->run, F_SETFD, 0) != 0)
			_exit(127);
		putenv(const_cast<char *>(hold_fd.c_str()));
	}
	// Runs before the umask and the user switch, so it still has the test's own privileges, but
	// the limits and redirections above already apply.
	if (r.in_child)
		r.in_child(r.dir);
	umask(r.umask);
	// The order matters: after setuid() the process may no longer change its groups. Exit status
	// 126 tells a failed switch from 127, a failed setup or exec.
	if (another_user &&
	    (setgroups(r.user.groups.size(), r.user.groups.data()) != 0 ||
	     setgid(r.user.gid) != 0 || setuid(r.user.uid) != 0))
		_exit(126);
	// The working directory has changed by now, so a relative program path containing a slash is
	// resolved from r.dir.
	execvp(argv[0], argv.data());
	_exit(127);
}

int finish(pid_t pid)
{
	int wstatus = 0;
	if (pid < 0 || waitpid(pid, &wstatus, 0) != pid)
		return -1;
	// A normal exit gives its status, 0 to 255; death by a signal gives KILLED_BY plus its number,
	// so SIGKILL is KILLED_BY + 9. -1 means there was no child to wait for.
	return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : KILLED_BY + WTERMSIG(wstatus);
}

int run(const Run &r)
{
	return finish(start(r));
}

std::vector<std::string> preload(const char *library)
{
	const char *asan = getenv("ASAN_OPTIONS");
	bool qemu = launched_by_qemu();
	return {
		/* the sanitizer runtime must otherwise come first of all libraries */
		"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0",
		/* through qemu-user, for the emulated tool and not for qemu itself */
		(qemu ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") + std::string(library),
	};
}

/* What is mounted in the namespace from now on is seen in no other. */
static bool private_mounts()
{
	// A new namespace starts with a copy of the mounts, and shared ones still pass changes on to
	// where they came from. Without this step a tmpfs on /dev could appear for the whole machine.
	return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// There is no way back from this one: the process stays in the new namespace. OwnNamespace is the
// form that returns.
bool own_mount_namespace()
{
	return unshare(CLONE_NEWNS) == 0 && private_mounts();
}

/*
 * The /dev of a test's own: a tmpfs on /dev, in a namespace that must be
 * the test's own by then, holding the nodes and links a test names there.
 */
static bool mount_own_dev()
{
	const struct {
		const char *name;
		unsigned minor;
	} NODES[] = {{"null", 3}, {"zero", 5}, {"full", 7}};
	const char *const LINKS[][2] = {
		{"stdin", "/proc/self/fd/0"}, {"stdout", "/proc/self/fd/1"}, {"stderr", "/proc/self/fd/2"},
		{"fd", "/proc/self/fd"}, {"ptmx", "pts/ptmx"},
	};
	// MS_NODEV is left out, since the device nodes made below could not be opened with it.
	if (mount("qdl-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0)
		return false;
	for (const auto &n : NODES) {
		std::string path = std::string("/dev/") + n.name;
		// The umask cuts the mode given to mknod(), so chmod() sets it again.
		if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, n.minor)) != 0 || chmod(path.c_str(), 0666) != 0)
			return false;
	}
	for (const auto &l : LINKS)
		if (symlink(l[1], (std::string("/dev/") + l[0]).c_str()) != 0)
			return false;
	// The ptmx link made above leads nowhere until this mount. ptmxmode is needed because devpts
	// otherwise gives its ptmx node no permissions.
	return mkdir("/dev/pts", 0755) == 0 &&
		mount("qdl-pts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") == 0;
}

// Both descriptors are the way back, so they must be opened before unshare().
OwnNamespace::OwnNamespace(bool own_dev)
	: home(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)), cwd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
	entered = home >= 0 && cwd >= 0 && unshare(CLONE_NEWNS) == 0;
	// entered and made differ when a mount fails after the move: the test must not go on, yet the
	// destructor still has to return.
	made = entered && private_mounts() && (!own_dev || mount_own_dev());
}

/* Entering a namespace takes the process to its root: the working directory is taken back too. */
OwnNamespace::~OwnNamespace()
{
	// The mounts made inside disappear once no process or descriptor holds the namespace any more.
	if (entered && setns(home, CLONE_NEWNS) != 0)
		ADD_FAILURE() << "the test could not go back to its mount namespace: " << strerror(errno);
	if (entered && fchdir(cwd) != 0)
		ADD_FAILURE() << "the test could not go back to its working directory: " << strerror(errno);
	for (int fd : {home, cwd})
		if (fd >= 0)
			close(fd);
}

/* Tried once, in a child, which leaves its namespace with it. */
static bool can_have_own_dev()
{
	// -1 means not tried yet; afterwards the answer is 0 or 1 for the rest of the process.
	static int can = -1;
	if (can < 0) {
		pid_t child = fork();
		if (child == 0) {
			OwnNamespace ns(true);
			// _exit() skips the destructor and the exit handlers, so buffered output copied by the
			// fork is not written twice.
			_exit(ns.made ? 0 : 1);
		}
		// A failed fork makes finish() return -1, which counts as no.
		can = finish(child) == 0;
	}
	return can;
}

int open_hung_up_tty()
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		return -1;
	int tty = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	// Closing the master hangs the terminal up: from then on reading tty gives end of file and
	// writing fails with EIO.
	close(master);
	return tty;
}

Hold::Hold()
{
	int ends[2];
	// One descriptor on each side carries both directions: the byte that says the run is held, and
	// the one that lets it go.
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
		return;
	test = ends[0];
	run = ends[1];
}

Hold::~Hold()
{
	for (int fd : {test, run})
		if (fd >= 0)
			close(fd);
}

bool wait_until_held(Hold &h)
{
	char byte;
	ssize_t n;
	while ((n = recv(h.test, &byte, 1, 0)) < 0 && errno == EINTR)
		;
	// 0 means the run closed its end, by exiting for instance, without ever reaching the hold.
	return n == 1;
}

bool let_go(Hold &h)
{
	// MSG_NOSIGNAL turns a run that is already gone into a false result instead of a SIGPIPE that
	// would kill the test.
	return send(h.test, "g", 1, MSG_NOSIGNAL) == 1;
}

static std::string hex(const char *p, ssize_t n)
{
	std::string s;
	char b[4];
	for (ssize_t i = 0; i < n; i++) {
		// Without the cast a negative char would be widened to ffffffff and cut to "fff" by the
		// buffer. With it the bytes 01 ff give "01ff".
		snprintf(b, sizeof b, "%02x", (unsigned char)p[i]);
		s += b;
	}
	return s;
}

/* The extended attributes, by name and value, and the inode flags, of an entry under dir. */
static std::string attributes(int dir, const char *name, const struct stat &st)
{
	std::string s;
	if (S_ISLNK(st.st_mode))
		return s;
	int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return " <attributes unreadable>";
	int flags;
	if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
		char b[32];
		snprintf(b, sizeof b, " flags %#x", (unsigned)flags);
		s += b;
	}
	// 65536 bytes is the most Linux allows for a name list or a value, so neither buffer can be
	// too small. Being static, they rule out calls from several threads at once.
	static char names[65536], value[65536];
	ssize_t len = flistxattr(fd, names, sizeof names);
	std::vector<std::string> sorted;
	// The names lie end to end, each with its zero: "user.a" and "user.b" give len 14 and i at 0,
	// 7, then 14. A failed call gives -1 and the loop does not run.
	for (ssize_t i = 0; i < len; i += strlen(names + i) + 1)
		sorted.push_back(names + i);
	// The kernel promises no order, and descriptions of equal files have to come out equal.
	std::sort(sorted.begin(), sorted.end());
	for (const std::string &n : sorted) {
		ssize_t v = fgetxattr(fd, n.c_str(), value, sizeof value);
		s += " " + n + "=" + (v < 0 ? std::string("<unreadable>") : hex(value, v));
	}
	close(fd);
	return s;
}

static std::string link_target(int dir, const std::string &name)
{
	char to[4096];
	ssize_t n = readlinkat(dir, name.c_str(), to, sizeof to);
	// readlinkat() adds no terminating zero, so the length has to come from n.
	return std::string(to, n > 0 ? n : 0);
}

static Entry entry_at(int dir, const std::string &name, const struct stat &st)
{
	Entry e;
	char meta[96];
	// Gives, for example, "0644 1000:1000 links 1"; the mask keeps the setuid, setgid and sticky
	// bits along with the permissions.
	snprintf(meta, sizeof meta, "%04o %u:%u links %u", (unsigned)(st.st_mode & 07777), (unsigned)st.st_uid,
		(unsigned)st.st_gid, (unsigned)st.st_nlink);
	e.meta = meta + attributes(dir, name.c_str(), st);
	if (S_ISLNK(st.st_mode)) {
		e.kind = "link to " + link_target(dir, name);
	} else if (S_ISDIR(st.st_mode)) {
		e.kind = "directory";
	} else if (S_ISFIFO(st.st_mode)) {
		e.kind = "fifo";
	} else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
		e.kind = "device";
	} else {
		e.kind = "file";
		// Reached only after pipes and devices are sorted out, as reading those could block or
		// never end. A socket comes here too; it cannot be opened, so its text is "<unreadable>".
		e.text = read_to_end(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	}
	return e;
}

/* Entries are reached through directory descriptors: a tree may be deeper than a path can name. */
static void walk(int dir, const std::string &prefix, std::map<std::string, Entry> *tree)
{
	// prefix is empty or ends in a slash. A file b in directory a gives the keys "a/" and "a/b";
	// the top directory gets an entry, under its own prefix, only when it cannot be listed.
	bool listed;
	std::vector<std::string> names = names_in(dir, &listed);
	if (!listed)
		(*tree)[prefix].kind = "unlistable";
	for (const std::string &name : names) {
		struct stat st;
		if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		if (!S_ISDIR(st.st_mode)) {
			(*tree)[prefix + name] = entry_at(dir, name, st);
			continue;
		}
		(*tree)[prefix + name + "/"] = entry_at(dir, name, st);
		// The directory's entry is already stored, so one that cannot be opened keeps its mode and
		// owner and only has its kind replaced.
		int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (sub < 0) {
			(*tree)[prefix + name + "/"].kind = "unlistable";
			continue;
		}
		walk(sub, prefix + name + "/", tree);
		close(sub);
	}
}

std::map<std::string, Entry> entries_under(const std::string &dir)
{
	std::map<std::string, Entry> tree;
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// A single entry under the empty name sets a directory that cannot be opened apart from an
	// empty one, which gives an empty map.
	if (fd < 0)
		return {{"", {"unlistable", "", ""}}};
	walk(fd, "", &tree);
	close(fd);
	return tree;
}

void list_files(const std::string &dir, Listing *files, Listing *meta)
{
	// Both listings get the same keys, so contents can be compared apart from modes and owners.
	// What is not a regular file shows as its kind, such as "<directory>" or "<link to x>".
	// Earlier entries in the two maps are not cleared.
	for (const auto &[path, e] : entries_under(dir)) {
		(*files)[path] = e.kind == "file" ? e.text : "<" + e.kind + ">";
		(*meta)[path] = e.meta;
	}
}

std::map<std::string, std::string> describe_tree(const std::string &dir)
{
	std::map<std::string, std::string> tree;
	// A file holding "hi" becomes "file 0644 0:0 links 1", then any flags and attributes, a
	// newline and "hi".
	for (const auto &[path, e] : entries_under(dir))
		tree[path] = e.kind + " " + e.meta + "\n" + e.text;
	return tree;
}

}
