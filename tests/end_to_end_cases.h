/*
 * The end-to-end tables: each row a run of the built tool, with what it
 * meets, what it must print and end with, and every file it must leave.
 * A row that writes or keeps a file names it, and says how the file must
 * be written, which the runner checks by its inode.  A row names what it
 * needs (harness.h), and a table what all its rows need; the runner in
 * end_to_end_test.cpp skips a row, with the reasons, where that is missing.
 * A row that names a path from the root (/dev/stdout), or has a device
 * as standard output, the runner runs with a /dev of the test's own, and
 * skips where it cannot have one.
 */
#ifndef QDL_TESTS_END_TO_END_CASES_H
#define QDL_TESTS_END_TO_END_CASES_H

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace end_to_end {

using namespace expected;
using harness::KILLED_BY;
namespace need = harness::need;

typedef harness::Listing Files;

const std::string CONSOLE_2_4 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -20.00000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 16.00000000000 0 0 0 0 1 0 -20.00000000000 0 64.00000000000 > }\n";

/* A torus so thin that R^2 - r^2 rounds up to a power of two in 64 bits. */
const std::string CONSOLE_THIN_1 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -2.00000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 2.00000000000 0 0 0 0 1 0 -2.00000000000 0 1.00000000000 > }\n";

const std::string CONSOLE_01_3 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -9.01000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 0.60000000000 0 0 0 0 1 0 -9.01000000000 0 0.09000000000 > }\n";

const std::string CONSOLE_1E5_3E5 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -100000000000.00000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 60000000000.00000000000 0 0 0 0 1 0 -100000000000.00000000000 0 "
	"900000000000000000000.00000000000 > }\n";

const Files PRECIOUS = {{"TORUSDEF.QDL", PRECIOUS_TEXT}};

const std::string LONG_NAME = std::string(196, 'n') + ".inc";
/* A path longer than any the system takes, of 2,500 directories. */
const std::string PATH_5000 = [] {
	std::string path;
	for (int i = 0; i < 2500; i++)
		path += "d/";
	return path + "ring.inc";
}();
/* 1, written with a 100 kB fraction and an exponent. */
const std::string LONG_ONE = "0." + std::string(99990, '0') + "1e99991";
/* Radii with exponents past 19999, each within a Windows command line. */
const std::string ZEROS_20000 = std::string(20000, '0');
const std::string WIDE_ONE = "0." + ZEROS_20000 + "1e20001";
const std::string WIDE_THREE = "0." + ZEROS_20000 + "3e20001";
const std::string WIDE_1E5 = "1" + std::string(20010, '0') + "e-20005";
/* About -1.1e-201, with more digits than are kept and a four-digit reduced exponent. */
const std::string LONG_NEGATIVE_TINY = "-" + std::string(900, '1') + "e-1100";
/* 259 characters, within a Windows path (260 with its terminator); its temporary beside it is not. */
const std::string WINDOWS_LONGEST = "subd/" + std::string(250, 'n') + ".inc";

/*
 * Where standard output goes.  /dev/full fails the final flush; a terminal
 * whose master side has closed fails each line's write as it is made, so
 * that the final flush has nothing left and succeeds.  TO_OUT_INC is the
 * file "out.inc" in the work directory, listed with the files left there,
 * and TO_END_OF_OUT_INC the same opened for appending (>>).  TO_PIPE_INC
 * is the named pipe "pipe.inc" of the row's conditions.  TO_NOTHING is a
 * closed standard output (>&-), OVER_OUT_INC "out.inc" opened to be
 * written over, neither emptied nor appended to (1<>out.inc), and
 * TO_BROKEN_PIPE a pipe whose reading end is closed: a write to it raises
 * SIGPIPE.
 */
enum Stdout {
	TO_FILE, TO_FULL, TO_HUNG_UP_TTY, TO_OUT_INC, TO_END_OF_OUT_INC, TO_PIPE_INC, TO_NOTHING, OVER_OUT_INC,
	TO_BROKEN_PIPE
};

/* What a run meets beyond its arguments and its files. */
struct Conditions {
	/* its limits, umask, signals ignored and streams closed; the runner sets the rest */
	harness::Run run = {};
	int raise_at_write = 0;		/* a signal raised at the first write to the file */
	int raise_at_create = 0;	/* one raised right after an entry named created is made */
	const char *created = ".ring.inc.*";
	const char *fail = nullptr;	/* a call that fails: "fsync", "close", "inode-flags", ... (interpose.cpp) */
	const char *plant = nullptr;	/* a link to this, planted at the first temporary's name */
	const char *replace = nullptr;	/* this name replaced by another file after every sync */
	void (*prepare)(const std::string &work) = nullptr;	/* links, modes */
	bool as_other_user = false;	/* nobody, where the tests run as root: access rules hold */
	mode_t work_mode = 0700;	/* of the work directory, once prepared */
	const char *fifo = nullptr;	/* a named pipe in the work directory, held open for reading and drained after the run */
	bool directory_kept = false;	/* the work directory's time of change stays as it was: no entry is made in it */
};

/* How the row's file must end, told by its inode. */
enum Written {
	UNTOUCHED,	/* the same file as before, or still none */
	REPLACED,	/* another file now, where there was one */
	IN_PLACE,	/* the same file, written */
	CREATED		/* a file, where there was none */
};

struct RunCase {
	const char *name;
	std::vector<std::string> args;
	Files before = {};
	int status = 0;
	std::string out = "";
	std::string err = "";
	Files after = {};
	Stdout stdout_to = TO_FILE;
	Conditions when = {};
	std::map<std::string, std::string> meta = {};	/* "mode" or "mode uid:gid" of files left */
	std::string from_fifo = "";
	unsigned needs = 0;				/* harness.h: need::POSIX, need::WINDOWS, ... */
	const char *file = nullptr;			/* the row's file, followed through links */
	Written written = UNTOUCHED;
};

/* Setups a table row cannot write as plain files.  Paths are in the work directory. */
inline void make_dir_real(const std::string &work)
{
	mkdir((work + "/real").c_str(), 0755);
}

inline void link_to_real_file(const std::string &work)
{
	make_dir_real(work);
	rename((work + "/ring.inc").c_str(), (work + "/real/ring.inc").c_str());
	chmod((work + "/real/ring.inc").c_str(), 0640);
	symlink("real/ring.inc", (work + "/ring.inc").c_str());
}

inline void link_to_nowhere(const std::string &work)
{
	make_dir_real(work);
	symlink("real/new.inc", (work + "/ring.inc").c_str());
}

inline void second_hard_link(const std::string &work)
{
	link((work + "/ring.inc").c_str(), (work + "/other.inc").c_str());
}

inline void mode_0604(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0604);
}

inline void everyone_may_write(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0666);
}

inline void nobody_may_write(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0444);
}

/*
 * The null and full devices, as nodes of the work directory rather than
 * the system's own: a faulty build that renamed over them must not take
 * the machine's /dev/null with it.
 */
inline void device_nodes(const std::string &work)
{
	if (mknod((work + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
	    mknod((work + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
		perror("mknod");
}

/* Wine keeps a file's DOS attributes in this extended attribute: the file is hidden, or a system file. */
inline void dos_attributes(const std::string &work, const char *attributes)
{
	if (setxattr((work + "/ring.inc").c_str(), "user.DOSATTRIB", attributes, strlen(attributes), 0) != 0)
		perror("setxattr");
}

inline void hidden_for_wine(const std::string &work)
{
	dos_attributes(work, "0x2");
}

inline void system_for_wine(const std::string &work)
{
	dos_attributes(work, "0x4");
}

/*
 * A mount namespace of the run's own, for the rows below, in which wine
 * gets a server of its own too, since the server makes the renames: the
 * prefix is overlaid there, its changes going to directories beside the
 * work directory, and its note of where its server is ("wineserver")
 * removed from the overlay, so that the run starts one.
 */
inline bool own_namespace_and_wine_server(const std::string &work)
{
	const char *prefix = getenv("WINEPREFIX");
	std::string upper = work + "/../prefix-changes", scratch = work + "/../prefix-scratch";
	std::string layers = "lowerdir=" + std::string(prefix ? prefix : "") + ",upperdir=" + upper +
		",workdir=" + scratch;
	return prefix != nullptr && mkdir(upper.c_str(), 0700) == 0 && mkdir(scratch.c_str(), 0700) == 0 &&
		unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		mount("qdl-prefix", prefix, "overlay", 0, layers.c_str()) == 0 &&
		(unlink((std::string(prefix) + "/wineserver").c_str()) == 0 || errno == ENOENT);
}

/* There: other.inc bound over ring.inc, which no rename can then replace. */
inline void bind_other_over_ring(const std::string &work)
{
	if (!own_namespace_and_wine_server(work) ||
	    mount((work + "/other.inc").c_str(), (work + "/ring.inc").c_str(), nullptr, MS_BIND, nullptr) != 0)
		_exit(125);
}

/*
 * There: a null device of the test's own bound over /dev/null, where wine
 * takes NUL to be, so that a faulty build renames over nothing of the
 * machine's.
 */
inline void own_dev_null(const std::string &work)
{
	std::string node = work + "/../null";
	if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || !own_namespace_and_wine_server(work) ||
	    mount(node.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0)
		_exit(125);
}

const RunCase run_cases[] = {
	{.name = "NoArguments", .args = {}, .status = 1, .out = USAGE},
	{.name = "OneArgument", .args = {"1"}, .before = PRECIOUS, .status = 1, .out = USAGE, .after = PRECIOUS,
	 .file = "TORUSDEF.QDL"},
	{.name = "WrongOrder", .args = {"2", "1"}, .before = PRECIOUS, .status = 1, .out = WRONG_ORDER,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	/* no options: what looks like one is an argument like any other */
	{.name = "HelpIsOneArgument", .args = {"--help"}, .status = 1, .out = USAGE},
	{.name = "VersionIsAFileName", .args = {"1", "3", "--version"}, .out = success("--version"),
	 .after = {{"--version", FILE_1_3}}, .file = "--version", .written = CREATED},
	{.name = "TwoNamesSelectTheConsole", .args = {"1", "3", "a.inc", "b.inc"}, .out = CONSOLE_1_3},
	{.name = "EqualRadii", .args = {"1", "1"}, .status = 1, .out = WRONG_ORDER},
	{.name = "ZeroInner", .args = {"0", "1"}, .status = 1, .out = NOT_POSITIVE},
	{.name = "BothNegativeInTheWrongOrder", .args = {"-5", "-10"}, .status = 1, .out = WRONG_ORDER},
	{.name = "NegativeInner", .args = {"-3", "-1"}, .before = PRECIOUS, .status = 1, .out = NOT_POSITIVE,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "TextInnerReadsAsZero", .args = {"abc", "1"}, .status = 1, .out = NOT_POSITIVE},
	{.name = "TextOuterReadsAsZero", .args = {"1", "abc"}, .status = 1, .out = WRONG_ORDER},
	{.name = "InfiniteInner", .args = {"inf", "1"}, .status = 1, .out = WRONG_ORDER},
	{.name = "MinusInfiniteInner", .args = {"-inf", "1"}, .status = 1, .out = NOT_POSITIVE},

	{.name = "DefaultName", .args = {"1", "3"}, .out = success("TORUSDEF.QDL"),
	 .after = {{"TORUSDEF.QDL", FILE_1_3}}, .file = "TORUSDEF.QDL", .written = CREATED},
	{.name = "DefaultNameReplaced", .args = {"1", "3"}, .before = PRECIOUS, .out = success("TORUSDEF.QDL"),
	 .after = {{"TORUSDEF.QDL", FILE_1_3}}, .file = "TORUSDEF.QDL", .written = REPLACED},
	{.name = "NamedFile", .args = {"1", "3", "ring.inc"}, .before = PRECIOUS, .out = success("ring.inc"),
	 .after = {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"ring.inc", FILE_1_3}}, .file = "ring.inc", .written = CREATED},
	/* numbers of hundreds of digits, written whole */
	{.name = "NumbersOfHundredsOfDigits", .args = {"5e76", "1e77", "ring.inc"}, .out = success("ring.inc"),
	 .after = {{"ring.inc", FILE_5E76_1E77}}, .file = "ring.inc", .written = CREATED},
	{.name = "NumberStopsAtText", .args = {"1.5xyz", "2"}, .out = success("TORUSDEF.QDL"),
	 .after = {{"TORUSDEF.QDL", FILE_15_2}}, .file = "TORUSDEF.QDL", .written = CREATED},
	{.name = "MoreDecimalsThanTheHeaderKeeps", .args = {"0.1234567891234", "1", "ring.inc"},
	 .out = success("ring.inc"), .after = {{"ring.inc", FILE_0123_1}}, .file = "ring.inc", .written = CREATED},
	{.name = "ThinTorusOnTheConsole", .args = {"0.99999999999909", "1.00000000000091", "x", "y"},
	 .out = CONSOLE_THIN_1},
	{.name = "HexadecimalReadsAsZero", .args = {" +1e0", "0x10", "r.inc"}, .status = 1, .out = WRONG_ORDER},
	{.name = "LongName", .args = {"1", "3", LONG_NAME}, .out = success(LONG_NAME),
	 .after = {{LONG_NAME, FILE_1_3}}, .file = LONG_NAME.c_str(), .written = CREATED},
	/* longer than a Windows command line (32,767 characters) */
	{.name = "HundredKilobyteRadius", .args = {LONG_ONE, "3", "long.inc"}, .out = success("long.inc"),
	 .after = {{"long.inc", FILE_1_3}}, .needs = need::POSIX, .file = "long.inc", .written = CREATED},
	{.name = "ExponentPast19999", .args = {WIDE_ONE, "3", "a.inc"}, .out = success("a.inc"),
	 .after = {{"a.inc", FILE_1_3}}, .file = "a.inc", .written = CREATED},
	{.name = "WideOuterOnTheConsole", .args = {"0.1", WIDE_THREE, "x", "y"}, .out = CONSOLE_01_3},
	{.name = "WideInnerOnTheConsole", .args = {WIDE_1E5, "300000", "x", "y"}, .out = CONSOLE_1E5_3E5},
	{.name = "LongNegativeTinyOuter", .args = {"-2", LONG_NEGATIVE_TINY, "x", "y"}, .status = 1,
	 .out = NOT_POSITIVE},
	/* exponents no integer holds: infinity, then zero */
	{.name = "ExponentBeyondAnyInteger", .args = {"1", "1e9223372036854775808", "x", "y"}, .status = 3,
	 .err = DOMAIN},
	{.name = "NegativeExponentBeyondAnyInteger", .args = {"1e-9223372036854775809", "1", "x", "y"}, .status = 1,
	 .out = NOT_POSITIVE},

	/* Windows names: a backslash, and the current directory of a drive (wine's Z: is the host's root) */
	{.name = "BackslashSeparatesDirectories", .args = {"1", "3", "sub\\ring.inc"},
	 .before = {{"sub/ring.inc", PRECIOUS_TEXT}}, .out = success("sub\\ring.inc"),
	 .after = {{"sub/", "<directory>"}, {"sub/ring.inc", FILE_1_3}}, .needs = need::WINDOWS,
	 .file = "sub/ring.inc", .written = REPLACED},
	{.name = "DriveLetter", .args = {"1", "3", "Z:ring.inc"}, .out = success("Z:ring.inc"),
	 .after = {{"ring.inc", FILE_1_3}}, .needs = need::WINDOWS, .file = "ring.inc", .written = CREATED},
	/* written in place: its temporary's path would be longer than a Windows path can be */
	{.name = "TemporaryPathTooLongForWindows", .args = {"1", "3", WINDOWS_LONGEST},
	 .before = {{WINDOWS_LONGEST, PRECIOUS_TEXT}}, .out = success(WINDOWS_LONGEST),
	 .after = {{"subd/", "<directory>"}, {WINDOWS_LONGEST, FILE_1_3}}, .needs = need::WINDOWS,
	 .file = WINDOWS_LONGEST.c_str(), .written = IN_PLACE},

	/* a rename would split the links, or drop the attribute: written in place */
	{.name = "HardLinkedFileOnWindows", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", PRECIOUS_TEXT}},
	 .out = success("ring.inc"), .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .when = {.prepare = second_hard_link}, .needs = need::WINDOWS, .file = "ring.inc", .written = IN_PLACE},
	{.name = "HiddenFileOnWindows", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", PRECIOUS_TEXT}},
	 .out = success("ring.inc"), .after = {{"ring.inc", FILE_1_3}}, .when = {.prepare = hidden_for_wine},
	 .needs = need::WINDOWS, .file = "ring.inc", .written = IN_PLACE},
	{.name = "SystemFileOnWindows", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", PRECIOUS_TEXT}},
	 .out = success("ring.inc"), .after = {{"ring.inc", FILE_1_3}}, .when = {.prepare = system_for_wine},
	 .needs = need::WINDOWS, .file = "ring.inc", .written = IN_PLACE},
	/* an existing file is opened, never claimed as new: a write that fails leaves it as it was */
	{.name = "FullDiskKeepsTheFileOnWindows", .args = {"1", "3", "ring.inc"},
	 .before = {{"ring.inc", PRECIOUS_TEXT}}, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", PRECIOUS_TEXT}}, .when = {.run = {.file_size_limit = 100, .ignore_xfsz = true}},
	 .needs = need::WINDOWS, .file = "ring.inc"},
	/* NUL is a device, written in place */
	{.name = "NulOnWindows", .args = {"1", "3", "NUL"}, .out = success("NUL"),
	 .when = {.run = {.in_child = own_dev_null}}, .needs = need::WINDOWS | need::MOUNTS | need::DEVICE_NODES},
	/* a rename refused for good opens the file again, and writes it in place: the bound file gets the text */
	{.name = "FileBoundOverTheNameOnWindows", .args = {"1", "3", "ring.inc"},
	 .before = {{"ring.inc", PRECIOUS_TEXT}, {"other.inc", PRECIOUS_TEXT}}, .out = success("ring.inc"),
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"other.inc", FILE_1_3}},
	 .when = {.run = {.in_child = bind_other_over_ring}}, .needs = need::WINDOWS | need::MOUNTS, .file = "other.inc", .written = IN_PLACE},

	{.name = "MissingDirectory", .args = {"1", "3", "missing/ring.inc"}, .before = PRECIOUS, .status = 1,
	 .out = CANNOT_CREATE, .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "EmptyName", .args = {"1", "3", ""}, .status = 1, .out = CANNOT_CREATE},
	{.name = "DirectoryAsName", .args = {"1", "3", "."}, .status = 1, .out = CANNOT_CREATE},
	{.name = "PathLongerThanTheSystemTakes", .args = {"1", "3", PATH_5000}, .status = 1, .out = CANNOT_CREATE,
	 .needs = need::POSIX},

	{.name = "Console", .args = {"1", "3", "x", "y"}, .before = PRECIOUS, .out = CONSOLE_1_3, .after = PRECIOUS,
	 .file = "TORUSDEF.QDL"},
	{.name = "ConsoleWithFiveArguments", .args = {"2", "4", "x", "y", "z"}, .out = CONSOLE_2_4},
	{.name = "ConsoleWrongOrder", .args = {"2", "1", "x", "y"}, .before = PRECIOUS, .status = 1,
	 .out = WRONG_ORDER, .after = PRECIOUS, .file = "TORUSDEF.QDL"},

	{.name = "Overflow", .args = {"1", "1e160"}, .before = PRECIOUS, .status = 3, .err = OVERFLOW,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "OverflowWithANamedFile", .args = {"1", "1e160", "ring.inc"}, .status = 3, .err = OVERFLOW,
	 .file = "ring.inc"},
	{.name = "OverflowOnTheConsole", .args = {"1", "1e160", "x", "y"}, .before = PRECIOUS, .status = 3,
	 .err = OVERFLOW, .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	/* only the constant leaves the range */
	{.name = "OnlyTheConstantOverflows", .args = {"1e77", "3e77"}, .before = PRECIOUS, .status = 3,
	 .err = OVERFLOW, .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "NotANumber", .args = {"nan", "1"}, .before = PRECIOUS, .status = 3, .err = DOMAIN,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "NotANumberBeforeTheOrder", .args = {"nan", "0"}, .status = 3, .err = DOMAIN},
	{.name = "NegativeNotANumberOnTheConsole", .args = {"1", "-nan", "x", "y"}, .status = 3, .err = DOMAIN},
	{.name = "InfiniteOuter", .args = {"1", "inf"}, .before = PRECIOUS, .status = 3, .err = DOMAIN,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "OuterBeyondTheRange", .args = {"1", "1e400"}, .before = PRECIOUS, .status = 3, .err = DOMAIN,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},
	{.name = "BothText", .args = {"abc", "def"}, .before = PRECIOUS, .status = 1, .out = WRONG_ORDER,
	 .after = PRECIOUS, .file = "TORUSDEF.QDL"},

	/*
	 * the file is the one standard output writes: it is replaced all the
	 * same, and the report lines go to the old file, which no name leads to
	 */
	{.name = "DevStdoutIsStandardOutput", .args = {"1", "3", "/dev/stdout"}, .before = PRECIOUS,
	 .after = {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"out.inc", FILE_1_3}}, .stdout_to = TO_OUT_INC,
	 .needs = need::POSIX, .file = "out.inc", .written = REPLACED},
	{.name = "NameIsStandardOutputsFile", .args = {"1", "3", "out.inc"}, .after = {{"out.inc", FILE_1_3}},
	 .stdout_to = TO_OUT_INC, .file = "out.inc", .written = REPLACED},
	{.name = "ConsoleIntoAFile", .args = {"1", "3", "x", "y"}, .after = {{"out.inc", CONSOLE_1_3}},
	 .stdout_to = TO_OUT_INC, .file = "out.inc", .written = IN_PLACE},
	/* nothing of the old text stays, whether standard output appends (>>) or writes over it (1<>) */
	{.name = "AppendedToStandardOutputsFile", .args = {"1", "3", "out.inc"},
	 .before = {{"out.inc", PRECIOUS_TEXT}}, .after = {{"out.inc", FILE_1_3}},
	 .stdout_to = TO_END_OF_OUT_INC, .needs = need::POSIX, .file = "out.inc", .written = REPLACED},
	{.name = "StandardOutputWritesOverItsFile", .args = {"1", "3", "out.inc"},
	 .before = {{"out.inc", std::string(2000, '#') + "\n"}}, .after = {{"out.inc", FILE_1_3}},
	 .stdout_to = OVER_OUT_INC, .needs = need::POSIX, .file = "out.inc", .written = REPLACED},
	/* the file is written; the report is lost, and so the run fails */
	{.name = "StandardOutputClosed", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", PRECIOUS_TEXT}},
	 .status = 1, .err = CANNOT_WRITE_OUTPUT, .after = {{"ring.inc", FILE_1_3}}, .stdout_to = TO_NOTHING,
	 .needs = need::POSIX, .file = "ring.inc", .written = REPLACED},
	{.name = "StandardOutputClosedNewFile", .args = {"1", "3", "ring.inc"}, .status = 1,
	 .err = CANNOT_WRITE_OUTPUT, .after = {{"ring.inc", FILE_1_3}}, .stdout_to = TO_NOTHING,
	 .needs = need::POSIX, .file = "ring.inc", .written = CREATED},

	{.name = "FullNoArguments", .args = {}, .status = 1, .err = CANNOT_WRITE_OUTPUT, .stdout_to = TO_FULL},
	{.name = "FullWrongOrder", .args = {"2", "1"}, .status = 1, .err = CANNOT_WRITE_OUTPUT, .stdout_to = TO_FULL},
	{.name = "FullConsole", .args = {"1", "3", "x", "y"}, .before = PRECIOUS, .status = 1,
	 .err = CANNOT_WRITE_OUTPUT, .after = PRECIOUS, .stdout_to = TO_FULL, .file = "TORUSDEF.QDL"},
	{.name = "FullNamedFile", .args = {"1", "3", "ring.inc"}, .status = 1, .err = CANNOT_WRITE_OUTPUT,
	 .after = {{"ring.inc", FILE_1_3}}, .stdout_to = TO_FULL, .file = "ring.inc", .written = CREATED},
	{.name = "HungUpNoArguments", .args = {}, .status = 1, .err = CANNOT_WRITE_OUTPUT,
	 .stdout_to = TO_HUNG_UP_TTY},
	{.name = "HungUpConsole", .args = {"1", "3", "x", "y"}, .before = PRECIOUS, .status = 1,
	 .err = CANNOT_WRITE_OUTPUT, .after = PRECIOUS, .stdout_to = TO_HUNG_UP_TTY, .file = "TORUSDEF.QDL"},
	{.name = "HungUpNamedFile", .args = {"1", "3", "ring.inc"}, .status = 1, .err = CANNOT_WRITE_OUTPUT,
	 .after = {{"ring.inc", FILE_1_3}}, .stdout_to = TO_HUNG_UP_TTY, .file = "ring.inc", .written = CREATED},
};


const Files DEVICES = {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"null", "<device>"}, {"full", "<device>"}};

inline void owned_by_nobody(const std::string &work)
{
	if (chown((work + "/ring.inc").c_str(), 65534, 65534) != 0)
		perror("chown");
	chmod((work + "/ring.inc").c_str(), 0640);
}

const Files RING = {{"ring.inc", PRECIOUS_TEXT}};
const std::string LONG_OLD_TEXT = std::string(2000, '#') + "\n";
const Files NEW_RING = {{"ring.inc", FILE_1_3}};

/* One row a signal raised at the first write: the temporary goes, the file stays (or stays absent). */
#define SIGNAL_ROW(NAME, SIG, BEFORE) \
	{.name = NAME, .args = {"1", "3", "ring.inc"}, .before = BEFORE, .status = KILLED_BY + SIG, .after = BEFORE, \
	 .when = {.raise_at_write = SIG}, .file = "ring.inc"}

/*
 * Replacing a file: whole or not at all, whatever fails or strikes during
 * the write, and with what the old file carried.  A row that names meta
 * also checks the mode (and owner) of those files.  Every row is POSIX's:
 * links, modes, owners, signals and file-size limits.
 */
const RunCase file_cases[] = {
	/* a full disk, as a file-size limit: the write fails, nothing changes */
	{.name = "FullDiskKeepsTheFile", .args = {"1", "3", "ring.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = RING, .when = {.run = {.file_size_limit = 100, .ignore_xfsz = true}},
	 .file = "ring.inc"},
	{.name = "FullDiskLeavesNoNewFile", .args = {"1", "3", "ring.inc"}, .status = 1, .out = CANNOT_WRITE_FILE,
	 .when = {.run = {.file_size_limit = 100, .ignore_xfsz = true}}, .file = "ring.inc"},
	/* where the claimed name cannot be moved aside, it stays, empty, as fopen leaves what it created */
	{.name = "FullDiskLeavesTheClaimWhereItCannotBeMovedAside", .args = {"1", "3", "ring.inc"}, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = {{"ring.inc", ""}},
	 .when = {.run = {.file_size_limit = 100, .ignore_xfsz = true}, .fail = "renameat2"}, .file = "ring.inc",
	 .written = CREATED},
	/* standard output writes over the file, and nothing may be written, no message either: the file stays whole */
	{.name = "StandardOutputOverTheFileWithNoRoom", .args = {"1", "3", "out.inc"},
	 .before = {{"out.inc", LONG_OLD_TEXT}}, .status = 1,
	 .after = {{"out.inc", LONG_OLD_TEXT}}, .stdout_to = OVER_OUT_INC,
	 .when = {.run = {.file_size_limit = 0, .ignore_xfsz = true}}, .file = "out.inc"},
	{.name = "FullDiskKeepsTheDefaultFile", .args = {"1", "3"}, .before = PRECIOUS, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = PRECIOUS, .when = {.run = {.file_size_limit = 300, .ignore_xfsz = true}},
	 .file = "TORUSDEF.QDL"},
	/* killed by SIGXFSZ at the write that crosses the limit */
	{.name = "KilledAtTheFileSizeLimit", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .status = KILLED_BY + SIGXFSZ, .after = RING, .when = {.run = {.file_size_limit = 100}}, .file = "ring.inc"},
	/* interrupted during the write: the temporary goes, the old file stays */
	SIGNAL_ROW("SigtermDuringTheWrite", SIGTERM, RING),
	SIGNAL_ROW("SigintDuringTheWrite", SIGINT, RING),
	SIGNAL_ROW("SighupDuringTheWriteOfANewFile", SIGHUP, Files{}),
	SIGNAL_ROW("SigquitDuringTheWrite", SIGQUIT, RING),
	SIGNAL_ROW("SigpipeDuringTheWrite", SIGPIPE, RING),
	SIGNAL_ROW("SigalrmDuringTheWrite", SIGALRM, RING),
	SIGNAL_ROW("Sigusr1DuringTheWrite", SIGUSR1, RING),
	SIGNAL_ROW("Sigusr2DuringTheWriteOfANewFile", SIGUSR2, Files{}),
	SIGNAL_ROW("SigxcpuDuringTheWrite", SIGXCPU, RING),
	SIGNAL_ROW("SigxfszDuringTheWrite", SIGXFSZ, RING),
	SIGNAL_ROW("SigvtalrmDuringTheWrite", SIGVTALRM, RING),
	SIGNAL_ROW("SigprofDuringTheWriteOfANewFile", SIGPROF, Files{}),
	/*
	 * right after an entry is made, before the run has recorded it: it is
	 * removed all the same, the temporary and the claimed name alike
	 */
	{.name = "SigtermWhenANewFilesTemporaryIsMade", .args = {"1", "3", "ring.inc"}, .status = KILLED_BY + SIGTERM,
	 .when = {.raise_at_create = SIGTERM}, .file = "ring.inc"},
	{.name = "SigtermWhenTheTemporaryIsMade", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .status = KILLED_BY + SIGTERM, .after = RING, .when = {.raise_at_create = SIGTERM}, .file = "ring.inc"},
	{.name = "SigtermWhenTheNameIsClaimed", .args = {"1", "3", "ring.inc"}, .status = KILLED_BY + SIGTERM,
	 .when = {.raise_at_create = SIGTERM, .created = "ring.inc"}, .file = "ring.inc"},
	/* a hangup that nohup ignores stays ignored once the handlers are in */
	{.name = "SighupIgnoredUnderNohup", .args = {"1", "3", "ring.inc"}, .out = success("ring.inc"),
	 .after = NEW_RING, .when = {.run = {.ignore_hup = true}, .raise_at_create = SIGHUP}, .file = "ring.inc",
	 .written = CREATED},
	/* a lost write that only the sync or the close reports: the old file stays */
	{.name = "FailingSyncKeepsTheFile", .args = {"1", "3", "ring.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = RING, .when = {.fail = "fsync"}, .file = "ring.inc"},
	{.name = "FailingSyncLeavesNoNewFile", .args = {"1", "3", "ring.inc"}, .status = 1, .out = CANNOT_WRITE_FILE,
	 .when = {.fail = "fsync"}, .file = "ring.inc"},
	{.name = "FailingCloseKeepsTheFile", .args = {"1", "3", "ring.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = RING, .when = {.fail = "close"}, .file = "ring.inc"},
	/* a file written in place that cannot be emptied is not written: nothing of the old text stays under the new */
	{.name = "FailingTruncationKeepsTheFile", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", LONG_OLD_TEXT}},
	 .status = 1, .out = CANNOT_WRITE_FILE, .after = {{"ring.inc", LONG_OLD_TEXT}, {"other.inc", LONG_OLD_TEXT}},
	 .when = {.fail = "ftruncate", .prepare = second_hard_link}, .file = "ring.inc"},
	/* written in place, the text is in the file, but the failing close still fails the run */
	{.name = "FailingCloseAfterWritingInPlace", .args = {"1", "3", "ring.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .when = {.fail = "close", .prepare = second_hard_link}, .file = "ring.inc", .written = IN_PLACE},
	/* another run's file renamed over the name after the sync: the text is superseded, and nothing more written */
	{.name = "AnotherRunsFileAtTheNameSupersedesTheText", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"), .after = {{"ring.inc", "replaced\n"}}, .when = {.replace = "ring.inc"},
	 .file = "ring.inc", .written = REPLACED},
	/* an entry already at the temporary's name is left alone, and another name drawn */
	{.name = "EntryPlantedAtTheTemporarysName", .args = {"1", "3", "ring.inc"},
	 .before = {{"ring.inc", PRECIOUS_TEXT}, {"victim.inc", PRECIOUS_TEXT}}, .out = success("ring.inc"),
	 .after = {{"ring.inc", FILE_1_3}, {"victim.inc", PRECIOUS_TEXT}}, .when = {.plant = "victim.inc"},
	 .file = "ring.inc", .written = REPLACED},
	{.name = "EntryPlantedAtANewFilesTemporarysName", .args = {"1", "3", "ring.inc"},
	 .before = {{"victim.inc", PRECIOUS_TEXT}}, .out = success("ring.inc"),
	 .after = {{"ring.inc", FILE_1_3}, {"victim.inc", PRECIOUS_TEXT}}, .when = {.plant = "victim.inc"},
	 .file = "ring.inc", .written = CREATED},
	/*
	 * descriptors so few that the file takes standard input's number: it
	 * keeps it, and is written in place, as fopen writes it; nothing made
	 * is left behind
	 */
	{.name = "NewFileWithStandardInputClosedAndThreeDescriptors", .args = {"1", "3", "ring.inc"},
	 .out = success("ring.inc"), .after = NEW_RING, .when = {.run = {.open_files = 3, .close_stdin = true}},
	 .needs = need::NATIVE, .file = "ring.inc", .written = CREATED},
	{.name = "FileWithStandardInputClosedAndFiveDescriptors", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"), .after = NEW_RING, .when = {.run = {.open_files = 5, .close_stdin = true}},
	 .needs = need::NATIVE, .file = "ring.inc", .written = REPLACED},
	/* the file takes standard error's number, and is closed before anything is printed: replaced as any other */
	{.name = "FileWithStandardErrorClosedAndFiveDescriptors", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"), .after = NEW_RING, .when = {.run = {.open_files = 5, .close_stderr = true}},
	 .needs = need::NATIVE, .file = "ring.inc", .written = REPLACED},
	/*
	 * a new file, replaced: the name claimed is kept, and the temporary
	 * forgotten once renamed, before the report, so that the signal a
	 * broken pipe raises there finds no entry of replace_file's frame to
	 * look at (which the sanitize build's stack-use-after-return check
	 * sees), and the file stays
	 */
	{.name = "NewFileStaysWhenTheReportBreaksThePipe", .args = {"1", "3", "ring.inc"},
	 .status = KILLED_BY + SIGPIPE, .after = NEW_RING, .stdout_to = TO_BROKEN_PIPE, .file = "ring.inc",
	 .written = CREATED},
	/*
	 * room for a new file and its directory, not for a temporary: it is
	 * written in place, and kept before the report, so that the signal a
	 * broken pipe raises there leaves it; one whose close fails goes
	 */
	{.name = "NewFileWrittenInPlaceStaysWhenTheReportBreaksThePipe", .args = {"1", "3", "ring.inc"},
	 .status = KILLED_BY + SIGPIPE, .after = NEW_RING, .stdout_to = TO_BROKEN_PIPE, .when = {.run = {.open_files = 5}},
	 .needs = need::NATIVE, .file = "ring.inc", .written = CREATED},
	{.name = "NewFileWrittenInPlaceGoesWhenItsCloseFails", .args = {"1", "3", "ring.inc"},
	 .status = KILLED_BY + SIGPIPE, .stdout_to = TO_BROKEN_PIPE, .when = {.run = {.open_files = 5}, .fail = "close"},
	 .needs = need::NATIVE, .file = "ring.inc"},
	/* room for the file alone: opened by its path, whose link leads to it as fopen follows it */
	{.name = "LinkToAFileWithFourDescriptors", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"),
	 .after = {{"ring.inc", "<link to real/ring.inc>"}, {"real/", "<directory>"}, {"real/ring.inc", FILE_1_3}},
	 .when = {.run = {.open_files = 4}, .prepare = link_to_real_file}, .needs = need::NATIVE, .file = "ring.inc",
	 .written = IN_PLACE},
	/* room for the file alone: opened by its path, and a name claimed so is left as fopen leaves it */
	{.name = "NewFileOpenedByItsPathStaysWhenItsCloseFails", .args = {"1", "3", "ring.inc"}, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = NEW_RING, .when = {.run = {.open_files = 4}, .fail = "close"},
	 .needs = need::NATIVE, .file = "ring.inc", .written = CREATED},
	/*
	 * a file that takes a closed standard stream's number is closed before
	 * anything is printed: written in place, it gets neither the report nor
	 * the message that the report is lost
	 */
	{.name = "StandardOutputClosedAndTheFileWrittenInPlace", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .status = 1, .err = CANNOT_WRITE_OUTPUT, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .stdout_to = TO_NOTHING, .when = {.prepare = second_hard_link}, .file = "ring.inc", .written = IN_PLACE},
	{.name = "StandardErrorClosedAndTheFileWrittenInPlace", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .status = 1, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}}, .stdout_to = TO_FULL,
	 .when = {.run = {.close_stderr = true}, .prepare = second_hard_link}, .file = "ring.inc", .written = IN_PLACE},
	/* where it cannot be told whether the directory keeps every entry made in it, no temporary is made */
	{.name = "DirectoryWhoseFlagsCannotBeRead", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"), .after = NEW_RING, .when = {.fail = "statx"}, .file = "ring.inc",
	 .written = IN_PLACE},
	/* a file system without extended attributes still has its files replaced */
	{.name = "NoExtendedAttributes", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = NEW_RING, .when = {.fail = "xattr"}, .file = "ring.inc", .written = REPLACED},
	{.name = "NoInodeFlags", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = NEW_RING, .when = {.fail = "inode-flags"}, .file = "ring.inc", .written = REPLACED},
	/* what a replaced file carried, and what a new one gets */
	{.name = "ReplacedKeepsItsMode", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = NEW_RING, .when = {.run = {.umask = 077}, .prepare = mode_0604}, .meta = {{"ring.inc", "0604"}},
	 .file = "ring.inc", .written = REPLACED},
	{.name = "NewFileTakesTheUmask", .args = {"1", "3", "ring.inc"}, .out = success("ring.inc"), .after = NEW_RING,
	 .when = {.run = {.umask = 027}}, .meta = {{"ring.inc", "0640"}}, .file = "ring.inc", .written = CREATED},
	/* a link stays a link; the file it leads to is replaced beside itself */
	{.name = "LinkToAFile", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = {{"ring.inc", "<link to real/ring.inc>"}, {"real/", "<directory>"}, {"real/ring.inc", FILE_1_3}},
	 .when = {.prepare = link_to_real_file}, .meta = {{"real/ring.inc", "0640"}}, .file = "ring.inc",
	 .written = REPLACED},
	{.name = "LinkToNowhere", .args = {"1", "3", "ring.inc"}, .out = success("ring.inc"),
	 .after = {{"ring.inc", "<link to real/new.inc>"}, {"real/", "<directory>"}, {"real/new.inc", FILE_1_3}},
	 .when = {.prepare = link_to_nowhere}, .file = "ring.inc", .written = CREATED},
	/* written in place: a rename would split the links */
	{.name = "SecondHardLink", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .when = {.prepare = second_hard_link, .directory_kept = true},
	 .file = "ring.inc", .written = IN_PLACE},
	/* emptied first, as fopen empties it: nothing of a longer old text stays behind */
	{.name = "SecondHardLinkToALongerText", .args = {"1", "3", "ring.inc"}, .before = {{"ring.inc", LONG_OLD_TEXT}},
	 .out = success("ring.inc"), .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .when = {.prepare = second_hard_link}, .file = "ring.inc", .written = IN_PLACE},
	/* written in place: a directory its user cannot write, around a file it can */
	{.name = "WritableFileInAReadOnlyDirectory", .args = {"1", "3", "ring.inc"}, .before = RING,
	 .out = success("ring.inc"), .after = NEW_RING,
	 .when = {.prepare = everyone_may_write, .as_other_user = true, .work_mode = 0555},
	 .meta = {{"ring.inc", "0666"}}, .file = "ring.inc", .written = IN_PLACE},
	{.name = "NewFileInAReadOnlyDirectory", .args = {"1", "3", "new.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_CREATE, .after = RING, .when = {.as_other_user = true, .work_mode = 0555}, .file = "new.inc"},
	/* a file its user cannot write is not replaced either, though its directory could be */
	{.name = "ReadOnlyFileInAWritableDirectory", .args = {"1", "3", "ring.inc"}, .before = RING, .status = 1,
	 .out = CANNOT_CREATE, .after = RING,
	 .when = {.prepare = nobody_may_write, .as_other_user = true, .work_mode = 0777},
	 .meta = {{"ring.inc", "0444"}}, .file = "ring.inc"},
	/* a named pipe stays a pipe, and what is read from it is the file */
	{.name = "NamedPipe", .args = {"1", "3", "pipe.inc"}, .out = success("pipe.inc"),
	 .after = {{"pipe.inc", "<fifo>"}}, .when = {.fifo = "pipe.inc", .directory_kept = true}, .from_fifo = FILE_1_3,
	 .file = "pipe.inc",
	 .written = IN_PLACE},
	{.name = "NamedPipeWithoutInodeFlags", .args = {"1", "3", "pipe.inc"}, .out = success("pipe.inc"),
	 .after = {{"pipe.inc", "<fifo>"}}, .when = {.fail = "inode-flags", .fifo = "pipe.inc"},
	 .from_fifo = FILE_1_3, .file = "pipe.inc", .written = IN_PLACE},
	/* the pipe is standard output too: the declaration, then the report */
	{.name = "NamedPipeAsStandardOutput", .args = {"1", "3", "pipe.inc"}, .after = {{"pipe.inc", "<fifo>"}},
	 .stdout_to = TO_PIPE_INC, .when = {.fifo = "pipe.inc"}, .from_fifo = FILE_1_3 + success("pipe.inc"),
	 .file = "pipe.inc", .written = IN_PLACE},
};

#undef SIGNAL_ROW

/* Only root can make a device node or give a file away: the rows say which they do. */
const RunCase root_file_cases[] = {
	/* devices are written in place: a rename would put a plain file there */
	{.name = "FullDevice", .args = {"1", "3", "full"}, .before = PRECIOUS, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = DEVICES, .when = {.prepare = device_nodes}, .needs = need::DEVICE_NODES, .file = "full",
	 .written = IN_PLACE},
	{.name = "NullDevice", .args = {"1", "3", "null"}, .before = PRECIOUS, .out = success("null"), .after = DEVICES,
	 .when = {.prepare = device_nodes}, .needs = need::DEVICE_NODES, .file = "null", .written = IN_PLACE},
	{.name = "NullDeviceWithoutInodeFlags", .args = {"1", "3", "null"}, .before = PRECIOUS, .out = success("null"),
	 .after = DEVICES, .when = {.fail = "inode-flags", .prepare = device_nodes}, .needs = need::DEVICE_NODES,
	 .file = "null", .written = IN_PLACE},
	{.name = "AnotherUsersFile", .args = {"1", "3", "ring.inc"}, .before = RING, .out = success("ring.inc"),
	 .after = NEW_RING, .when = {.prepare = owned_by_nobody}, .meta = {{"ring.inc", "0640 65534:65534"}},
	 .needs = need::OWNERS, .file = "ring.inc", .written = REPLACED},
};

}

#endif
