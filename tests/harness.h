/*
 * What the tests that run the built tool share: scratch directories, the
 * words that launch the tool, runs as other users, and a description of
 * every entry a run leaves.
 */
#ifndef QDL_TESTS_HARNESS_H
#define QDL_TESTS_HARNESS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace harness {

/* A run ended by signal n is recorded as KILLED_BY + n, apart from any exit status. */
const int KILLED_BY = 1000;

/* A fresh directory under /tmp, mode 0755, so that other users may reach into it. */
std::string make_scratch();

/*
 * A test's scratch directory, removed when the test ends, unless it has
 * failed: then it is kept, as evidence, and its path printed.
 */
struct Scratch {
	std::string path = make_scratch();
	~Scratch();
};
/* Removes a tree whatever its modes and inode flags (chattr +i); true when it is gone. */
bool remove_tree(const std::string &path);

std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &text);

/* The words that run a program built for the target: QDL_LAUNCH's (an emulator), the program, its arguments. */
std::vector<std::string> launch_words(const std::string &program, const std::vector<std::string> &args = {});
bool launched_by_qemu();

/*
 * The tool under test: QDL_TOOL, or the one built with these tests
 * (QDL_BINARY).  QDL_TOOL_WINDOWS=1 says that it is a Windows build, and
 * QDL_TOOL_STATIC=1 that it is linked statically, so that no dynamic
 * loader preloads a library into it.
 */
std::string tool_under_test();
bool tool_is_windows();
bool tool_is_static();

/*
 * What a test needs of the machine or of the tool under test, each
 * declared once with the reason its lack gives.  A test names its needs
 * (need::ROOT_RUN | need::PRELOAD); lacking() gives the reason for each
 * one missing here, and a test with any is skipped with them.  What only
 * root can set up is one need for each thing a test does with it.
 */
namespace need {
enum : unsigned {
	POSIX = 1u << 0,		/* the tool is not a Windows build */
	WINDOWS = 1u << 1,		/* the tool is a Windows build */
	PRELOAD = 1u << 2,		/* the tool takes a preloaded library */
	SETFACL = 1u << 3,
	PROTECTED_REGULAR = 1u << 4,	/* fs.protected_regular is on */
	PROTECTED_FIFOS = 1u << 5,	/* fs.protected_fifos is on */
	LOOP_EXT4 = 1u << 6,		/* an ext4 file system can be made and mounted on a loop device */
	NATIVE = 1u << 7,		/* the tool runs without an emulator or a sanitizer's runtime */
	ROOT_RUN = 1u << 8,		/* the tool runs as root */
	OTHER_USERS = 1u << 9,		/* a program runs as bob or carol, or in group 3001 */
	OWNERS = 1u << 10,		/* a file is another user's than the run's, or group 3001's */
	DEVICE_NODES = 1u << 11,	/* mknod */
	MOUNTS = 1u << 12,		/* a mount namespace of a test's own, and mounts in it */
	INODE_FLAGS = 1u << 13,		/* the immutable or append-only flag */
	LOOP_BTRFS = 1u << 14,		/* a btrfs file system can be made and mounted on a loop device */
	OWN_DEV = 1u << 15,		/* a /dev of the test's own (OwnNamespace) */
	LOOP_XFS = 1u << 16,		/* an XFS file system can be made and mounted on a loop device */
	PROJECTS = 1u << 17,		/* a file's quota project can be read through the calls of the tests and the tool */
	REGULAR_UNPROTECTED = 1u << 18,	/* fs.protected_regular is off: root may open another user's file in a sticky directory */
};
}
std::string lacking(unsigned needs);

/* Skips the test, with the reasons, where any of the needs is lacking. */
#define QDL_SKIP_WITHOUT(needs) \
	if (std::string lacking_ = harness::lacking(needs); !lacking_.empty()) \
		GTEST_SKIP() << lacking_

/*
 * The file a path leads to (links followed, unless follow is false), held
 * by a descriptor for as long as this lives: while it is held, no other
 * file can be given its inode number, so that an equal number later is
 * the same file.  The number is 0 where there is none (or the path is too
 * long to name).
 */
struct HeldInode {
	explicit HeldInode(const std::string &path, bool follow = true);
	~HeldInode();
	HeldInode(const HeldInode &) = delete;
	HeldInode &operator=(const HeldInode &) = delete;
	ino_t number = 0;
	int fd = -1;
};
/* The inode the path leads to now, links followed; 0 where there is none. */
ino_t inode_of(const std::string &path);

/* The name of a run's temporary beside ring.inc in dir; empty where there is none. */
std::string temporary_in(const std::string &dir);

/* What a finished run left in a pipe, without waiting for more; the reading end is closed. */
std::string drain(int fd);

/* A copy of a program or library that any user may run or load. */
bool copy_program(const std::string &from, const std::string &to);

/* A user of the machine, by number: no account is needed. */
struct User {
	uid_t uid;
	gid_t gid;
	std::vector<gid_t> groups;
};

/* The user these tests run as. */
User current_user();

/*
 * A run that the preloaded library holds (interpose.cpp): at each of its
 * hold points it sends a byte down a socket and waits for one back.  The
 * test waits for that byte, or for the end of the socket, which tells that
 * the run has ended without holding; it sends one to let the run go on.
 */
struct Hold {
	Hold();			/* the pair of sockets; test is -1 where they cannot be made */
	~Hold();		/* closes the test's end: a run still to hold goes on without waiting */
	Hold(const Hold &) = delete;
	Hold &operator=(const Hold &) = delete;
	int test = -1;
	int run = -1;		/* the run's end, closed here once the run has started */
};

/* How a run is started; run_of makes one. */
struct Run {
	std::vector<std::string> argv = {};
	std::string dir = "";			/* the working directory */
	User user = {};
	mode_t umask = 022;
	std::string out = "", err = "";		/* where standard output and error go */
	bool append = false;			/* to what is there already */
	int stdout_fd = -1;			/* standard output instead of out, where given; CLOSED: none */
	long open_files = -1;			/* RLIMIT_NOFILE; -1: as it is */
	bool close_stdin = false, close_stderr = false;
	long file_size_limit = -1;		/* RLIMIT_FSIZE in bytes; -1: none */
	bool ignore_xfsz = false;		/* so that a write past the limit fails instead of killing */
	bool ignore_hup = false;		/* as nohup starts a program */
	void (*in_child)(const std::string &dir) = nullptr;	/* before the user is taken: mounts */
	std::vector<std::string> env = {};	/* NAME=value, set for the run */
	Hold *hold = nullptr;			/* a hold, whose end the run is given (QDL_TEST_HOLD) */
};

/*
 * The one way to make a run: the words (launch_words for a program built
 * for the target, a host command's own words), run in dir as user, with
 * standard output to out and standard error to err, or to out as well
 * where err is empty; the rest as in settings.
 */
Run run_of(const std::vector<std::string> &argv, const std::string &dir, const User &user, const std::string &out,
	const std::string &err = "", const Run &settings = {});

/* A Run's stdout_fd for a run without standard output. */
const int CLOSED = -2;

/* Starts the run; finish waits for it: the exit status, or KILLED_BY plus the signal. */
pid_t start(const Run &r);
int finish(pid_t pid);
int run(const Run &r);

/* The environment that preloads a library into the tool, through an emulator too. */
std::vector<std::string> preload(const char *library);

/* Waits until the run is held; false where it ended without holding. */
bool wait_until_held(Hold &h);
/* Lets a held run go on, to its next hold if it has one. */
bool let_go(Hold &h);

/* The terminal side of a pseudo-terminal whose master is already closed. */
int open_hung_up_tty();

/*
 * Moves the calling process, a child of the test's, into a mount namespace
 * of its own, where nothing it mounts is seen outside; false where it cannot.
 */
bool own_mount_namespace();

/*
 * While this lives, the test and every run it starts are in a mount
 * namespace of their own: what they mount there is seen nowhere else, and
 * goes when this ends, which takes the test back to the namespace and
 * working directory it came from.  Declared after the test's Scratch, so
 * that the scratch directory is removed where its mount points are plain
 * directories again.
 *
 * With own_dev, /dev there is a tmpfs of the test's own, holding only what
 * a test names there: the null, zero and full devices as nodes made for
 * it, terminals of its own (pts and ptmx), and stdin, stdout, stderr and
 * fd as links into /proc/self/fd.  A test of the writer assumes the writer
 * is wrong: one run as root that replaces or removes what a name in /dev
 * leads to then harms only these, never the machine's /dev.
 *
 * made is false where the namespace or the /dev cannot be had (not root,
 * no unshare); need::OWN_DEV and need::MOUNTS say so before a test tries.
 */
struct OwnNamespace {
	explicit OwnNamespace(bool own_dev = false);
	~OwnNamespace();
	OwnNamespace(const OwnNamespace &) = delete;
	OwnNamespace &operator=(const OwnNamespace &) = delete;
	bool made = false;
	bool entered = false;		/* the namespace was left, to be gone back to */
	int home = -1, cwd = -1;
};

typedef std::map<std::string, std::string> Listing;

/*
 * What one walk of the tree under dir tells of each entry, dot files
 * (temporaries) included, by its path below dir, a directory's with its
 * slash: its kind ("file", "directory", "link to real/ring.inc", "fifo",
 * "device", or "unlistable" for a directory that cannot be listed), a
 * regular file's text, and meta: "mode uid:gid links n", then its inode
 * flags and its extended attributes (the ACL among them) by name and value.
 */
struct Entry {
	std::string kind, text, meta;
};
std::map<std::string, Entry> entries_under(const std::string &dir);

/* As the tables write entries: a regular file as its text, any other as "<kind>"; each one's meta apart. */
void list_files(const std::string &dir, Listing *files, Listing *meta);

/* Each entry as its kind, its meta, a newline and its text: two trees alike are equal. */
std::map<std::string, std::string> describe_tree(const std::string &dir);

}

#endif
