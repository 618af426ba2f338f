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

/* The words that run a program: QDL_LAUNCH's (an emulator), then the program. */
std::vector<std::string> launch_words(const std::string &program);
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
 * (need::ROOT | need::PRELOAD); lacking() gives the reason for each one
 * missing here, and a test with any is skipped with them.
 */
namespace need {
enum : unsigned {
	ROOT = 1u << 0,			/* other users, owners, device nodes, mounts, inode flags */
	POSIX = 1u << 1,		/* the tool is not a Windows build */
	WINDOWS = 1u << 2,		/* the tool is a Windows build */
	PRELOAD = 1u << 3,		/* the tool takes a preloaded library */
	SETFACL = 1u << 4,
	PROTECTED_REGULAR = 1u << 5,	/* fs.protected_regular is on */
	PROTECTED_FIFOS = 1u << 6,	/* fs.protected_fifos is on */
	LOOP_EXT4 = 1u << 7,		/* an ext4 file system can be made and mounted on a loop device */
	NATIVE = 1u << 8,		/* the tool runs without an emulator or a sanitizer's runtime */
	SYMLINKS_UNPROTECTED = 1u << 9,	/* fs.protected_symlinks is off */
};
}
std::string lacking(unsigned needs);

/* Skips the test, with the reasons, where any of the needs is lacking. */
#define QDL_SKIP_WITHOUT(needs) \
	if (std::string lacking_ = harness::lacking(needs); !lacking_.empty()) \
		GTEST_SKIP() << lacking_

/* The inode the path leads to, links followed; 0 where there is none (or the path is too long to name). */
ino_t inode_of(const std::string &path);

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

struct Run {
	std::vector<std::string> argv;
	std::string dir;			/* the working directory */
	User user;
	mode_t umask = 022;
	std::string out, err;			/* where standard output and error go */
	bool append = false;			/* to what is there already */
	int stdout_fd = -1;			/* standard output instead of out, where given; CLOSED: none */
	long open_files = -1;			/* RLIMIT_NOFILE; -1: as it is */
	bool close_stdin = false, close_stderr = false;
	long file_size_limit = -1;		/* RLIMIT_FSIZE in bytes; -1: none */
	bool ignore_xfsz = false;		/* so that a write past the limit fails instead of killing */
	bool ignore_hup = false;		/* as nohup starts a program */
	unsigned alarm = 0;			/* seconds until SIGALRM ends a run that would hang; 0: none */
	void (*in_child)(const std::string &dir) = nullptr;	/* before the user is taken: mounts */
	std::vector<std::string> env;		/* NAME=value, set for the run */
};

/* A run of a program as launch_words launches it, in dir, as user, with standard output and error to log. */
Run run_of(const std::string &program, const std::vector<std::string> &args, const std::string &dir, const User &user,
	const std::string &log);

/* A Run's stdout_fd for a run without standard output. */
const int CLOSED = -2;

/* Starts the run; finish waits for it: the exit status, or KILLED_BY plus the signal. */
pid_t start(const Run &r);
int finish(pid_t pid);
int run(const Run &r);

/* The environment that preloads a library into the tool, through an emulator too. */
std::vector<std::string> preload(const char *library);
/* Waits, up to ten seconds, for a run that the preloaded library holds at HOLD (HOLD.held). */
bool wait_until_held(const std::string &hold);
/* Lets a held run go on, to its next hold if it has one. */
bool let_go(const std::string &hold);

/* The terminal side of a pseudo-terminal whose master is already closed. */
int open_hung_up_tty();

typedef std::map<std::string, std::string> Listing;

/*
 * Every entry under dir, dot files (temporaries) included, as the tables
 * write them: a regular file as its text, anything else as what it is
 * ("<link to real/ring.inc>", "<fifo>", "<device>", a directory as
 * "<directory>" with its entries after it); and each one's "mode uid:gid".
 */
void list_files(const std::string &dir, Listing *files, Listing *meta);

/*
 * Every entry under dir, dot files (temporaries) included, by its path
 * below dir: its kind, mode, owner, group, link count, inode flags,
 * extended attributes (the ACL among them) and its text or link target.
 */
std::map<std::string, std::string> describe_tree(const std::string &dir);

}

#endif
