/*
 * Runs the built qdl as a user would, each case in a fresh directory, and
 * checks its status, both output streams and every file left behind.
 *
 * From the environment: QDL_LAUNCH, words that run the tool (an emulator:
 * "qemu-aarch64 -L /usr/aarch64-linux-gnu", "wine"); QDL_TOOL, a tool to
 * run instead of the one built with these tests; QDL_TOOL_WINDOWS=1 when
 * that tool is a Windows build, whose text streams end lines with CR LF
 * and which has none of the POSIX file cases.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::read_file;

typedef std::map<std::string, std::string> Files;

#define RULE "// --------------------------------------------------------------------------\n"
#define HEADER RULE "// QDL: Quendrel 1.2 (Lite)\n" RULE "// Torus specs:\n"

const std::string FILE_1_3 = HEADER
	"//    Major radius: 2\n//    Minor radius: 1\n//    Outer radius: 3\n//    Inner radius: 1\n"
	RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6 0 0 0 0 1 0 -10 0 9 > }\n";

const std::string FILE_15_2 = HEADER
	"//    Major radius: 1.75\n//    Minor radius: 0.25\n//    Outer radius: 2\n//    Inner radius: 1.5\n"
	RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -6.25 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6 0 0 0 0 1 0 -6.25 0 9 > }\n";

/* Radii with more decimals than the header keeps. */
const std::string FILE_0123_1 = HEADER
	"//    Major radius: 0.561728395\n//    Minor radius: 0.438271605\n"
	"//    Outer radius: 1\n//    Inner radius: 0.123456789\n"
	RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -1.01524157878 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 0.24691357825 0 0 0 0 1 0 -1.01524157878 0 0.01524157878 > }\n";

const std::string FILE_05_1 = HEADER
	"//    Major radius: 0.75\n//    Minor radius: 0.25\n//    Outer radius: 1\n//    Inner radius: 0.5\n"
	RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -1.25 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 1 0 0 0 0 1 0 -1.25 0 0.25 > }\n";

const std::string CONSOLE_1_3 =
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10.00000000000 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6.00000000000 0 0 0 0 1 0 -10.00000000000 0 9.00000000000 > }\n";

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

const std::string USAGE =
	"QDL:    Quendrel 1.2 (Lite)\n"
	"        Writes a Persistence of Vision Raytracer 1.0 quartic torus declaration\n"
	"Syntax: QDL innerradius outerradius [output_filename]\n"
	"        inner radius must be less than outerradius\n";
const std::string WRONG_ORDER = "ERROR: inner radius value must be smaller than outer radius value\n";
const std::string NOT_POSITIVE = "ERROR: inner radius value must be greater than zero\n";
const std::string CANNOT_CREATE = "ERROR: Unable to create output file\n";
const std::string CANNOT_WRITE_FILE = "ERROR: Unable to write output file\n";
const std::string CANNOT_WRITE_OUTPUT = "ERROR: Unable to write output\n";
const std::string DOMAIN = "Floating point error: Domain.\nAbnormal program termination\n";
const std::string OVERFLOW = "Floating point error: Overflow.\nAbnormal program termination\n";

std::string success(const std::string &name)
{
	return "QDL: Quendrel 1.2 (Lite)\n     output file generated as: " + name + "\n";
}

/* A run ended by signal n has the status KILLED_BY + n, apart from any exit status. */
const int KILLED_BY = 1000;

/* What a user had before the run and must still have after a failed one. */
const std::string PRECIOUS_TEXT = "precious scene\n";
const Files PRECIOUS = {{"TORUSDEF.QDL", PRECIOUS_TEXT}};

const std::string LONG_NAME = std::string(196, 'n') + ".inc";
/* 1, written with a 100 kB fraction and an exponent. */
const std::string LONG_ONE = "0." + std::string(99990, '0') + "1e99991";
/* Radii with exponents past 19999, each within a Windows command line. */
const std::string ZEROS_20000 = std::string(20000, '0');
const std::string WIDE_ONE = "0." + ZEROS_20000 + "1e20001";
const std::string WIDE_THREE = "0." + ZEROS_20000 + "3e20001";
const std::string WIDE_1E5 = "1" + std::string(20010, '0') + "e-20005";
/* About -1.1e-201, with more digits than are kept and a four-digit reduced exponent. */
const std::string LONG_NEGATIVE_TINY = "-" + std::string(900, '1') + "e-1100";

/*
 * Where standard output goes.  /dev/full fails the final flush; a terminal
 * whose master side has closed fails each line's write as it is made, so
 * that the final flush has nothing left and succeeds.  TO_OUT_INC is the
 * file "out.inc" in the work directory, listed with the files left there,
 * and TO_END_OF_OUT_INC the same opened for appending (>>).  TO_PIPE_INC
 * is the named pipe "pipe.inc" of the row's conditions.
 */
enum Stdout { TO_FILE, TO_FULL, TO_HUNG_UP_TTY, TO_OUT_INC, TO_END_OF_OUT_INC, TO_PIPE_INC };

/* What a run meets beyond its arguments and its files. */
struct Conditions {
	long file_size_limit = -1;	/* RLIMIT_FSIZE in bytes; -1: none */
	bool ignore_xfsz = false;	/* so that a write past the limit fails instead of killing */
	int raise_at_write = 0;		/* a signal raised at the first write to the file */
	int raise_at_creation = 0;	/* one raised right after the new file's temporary is created */
	const char *fail = nullptr;	/* "fsync" or "fclose": that call fails with EIO */
	const char *plant = nullptr;	/* a link to this, planted at the first temporary's name */
	mode_t umask = 022;
	void (*prepare)(const std::string &work) = nullptr;	/* links, modes */
	bool as_other_user = false;	/* nobody, where the tests run as root: access rules hold */
	mode_t work_mode = 0700;	/* of the work directory, once prepared */
	const char *fifo = nullptr;	/* a named pipe in the work directory, held open for reading and drained after the run */
};

struct RunCase {
	std::vector<std::string> args;
	Files before;
	int status;
	std::string out, err;
	Files after;
	Stdout stdout_to = TO_FILE;
	Conditions when = {};
	std::map<std::string, std::string> meta = {};	/* "mode" or "mode uid:gid" of files left */
	std::string from_fifo = "";
	const char *not_on_windows = nullptr;	/* why the case cannot exist there */
	const char *only_on_windows = nullptr;	/* why it exists nowhere else */
};

const RunCase run_cases[] = {
	{{}, {}, 1, USAGE, "", {}},
	{{"1"}, PRECIOUS, 1, USAGE, "", PRECIOUS},
	{{"2", "1"}, PRECIOUS, 1, WRONG_ORDER, "", PRECIOUS},
	{{"1", "1"}, {}, 1, WRONG_ORDER, "", {}},
	{{"0", "1"}, {}, 1, NOT_POSITIVE, "", {}},
	{{"-5", "-10"}, {}, 1, WRONG_ORDER, "", {}},
	{{"-3", "-1"}, PRECIOUS, 1, NOT_POSITIVE, "", PRECIOUS},
	{{"abc", "1"}, {}, 1, NOT_POSITIVE, "", {}},
	{{"1", "abc"}, {}, 1, WRONG_ORDER, "", {}},
	{{"inf", "1"}, {}, 1, WRONG_ORDER, "", {}},
	{{"-inf", "1"}, {}, 1, NOT_POSITIVE, "", {}},

	{{"1", "3"}, {}, 0, success("TORUSDEF.QDL"), "", {{"TORUSDEF.QDL", FILE_1_3}}},
	{{"1", "3"}, PRECIOUS, 0, success("TORUSDEF.QDL"), "", {{"TORUSDEF.QDL", FILE_1_3}}},
	{{"1", "3", "ring.inc"}, PRECIOUS, 0, success("ring.inc"), "",
	 {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"ring.inc", FILE_1_3}}},
	{{"1.5xyz", "2"}, {}, 0, success("TORUSDEF.QDL"), "", {{"TORUSDEF.QDL", FILE_15_2}}},
	{{"0.1234567891234", "1", "ring.inc"}, {}, 0, success("ring.inc"), "", {{"ring.inc", FILE_0123_1}}},
	{{"0.99999999999909", "1.00000000000091", "x", "y"}, {}, 0, CONSOLE_THIN_1, "", {}},
	{{" +1e0", "0x10", "r.inc"}, {}, 1, WRONG_ORDER, "", {}},
	{{"1", "3", LONG_NAME}, {}, 0, success(LONG_NAME), "", {{LONG_NAME, FILE_1_3}}},
	{{LONG_ONE, "3", "long.inc"}, {}, 0, success("long.inc"), "", {{"long.inc", FILE_1_3}}, TO_FILE, {}, {}, "",
	 "a 100 kB argument is longer than a Windows command line (32,767 characters)"},
	{{WIDE_ONE, "3", "a.inc"}, {}, 0, success("a.inc"), "", {{"a.inc", FILE_1_3}}},
	{{"0.1", WIDE_THREE, "x", "y"}, {}, 0, CONSOLE_01_3, "", {}},
	{{WIDE_1E5, "300000", "x", "y"}, {}, 0, CONSOLE_1E5_3E5, "", {}},
	{{"-2", LONG_NEGATIVE_TINY, "x", "y"}, {}, 1, NOT_POSITIVE, "", {}},
	/* exponents no integer holds: infinity, then zero */
	{{"1", "1e9223372036854775808", "x", "y"}, {}, 3, "", DOMAIN, {}},
	{{"1e-9223372036854775809", "1", "x", "y"}, {}, 1, NOT_POSITIVE, "", {}},

	/* Windows names: a backslash, and the current directory of a drive (wine's Z: is the host's root) */
	{{"1", "3", "sub\\ring.inc"}, {{"sub/ring.inc", PRECIOUS_TEXT}}, 0, success("sub\\ring.inc"), "",
	 {{"sub/", "<directory>"}, {"sub/ring.inc", FILE_1_3}}, TO_FILE, {}, {}, "", nullptr,
	 "a backslash separates directories only on Windows"},
	{{"1", "3", "Z:ring.inc"}, {}, 0, success("Z:ring.inc"), "", {{"ring.inc", FILE_1_3}}, TO_FILE, {}, {}, "",
	 nullptr, "drive letters are Windows'"},

	{{"1", "3", "missing/ring.inc"}, PRECIOUS, 1, CANNOT_CREATE, "", PRECIOUS},
	{{"1", "3", ""}, {}, 1, CANNOT_CREATE, "", {}},
	{{"1", "3", "."}, {}, 1, CANNOT_CREATE, "", {}},

	{{"1", "3", "x", "y"}, PRECIOUS, 0, CONSOLE_1_3, "", PRECIOUS},
	{{"2", "4", "x", "y", "z"}, {}, 0, CONSOLE_2_4, "", {}},
	{{"2", "1", "x", "y"}, PRECIOUS, 1, WRONG_ORDER, "", PRECIOUS},

	{{"1", "1e160"}, PRECIOUS, 3, "", OVERFLOW, PRECIOUS},
	{{"1", "1e160", "ring.inc"}, {}, 3, "", OVERFLOW, {}},
	{{"1", "1e160", "x", "y"}, PRECIOUS, 3, "", OVERFLOW, PRECIOUS},
	/* only the constant leaves the range */
	{{"1e77", "3e77"}, PRECIOUS, 3, "", OVERFLOW, PRECIOUS},
	{{"nan", "1"}, PRECIOUS, 3, "", DOMAIN, PRECIOUS},
	{{"nan", "0"}, {}, 3, "", DOMAIN, {}},
	{{"1", "-nan", "x", "y"}, {}, 3, "", DOMAIN, {}},
	{{"1", "inf"}, PRECIOUS, 3, "", DOMAIN, PRECIOUS},
	{{"1", "1e400"}, PRECIOUS, 3, "", DOMAIN, PRECIOUS},
	{{"abc", "def"}, PRECIOUS, 1, WRONG_ORDER, "", PRECIOUS},

	/* the file is the one standard output writes: no report lines in it */
	{{"1", "3", "/dev/stdout"}, PRECIOUS, 0, "", "", {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"out.inc", FILE_1_3}}, TO_OUT_INC,
	 {}, {}, "", "Windows has no /dev/stdout"},
	{{"1", "3", "out.inc"}, {}, 0, "", "", {{"out.inc", FILE_1_3}}, TO_OUT_INC},
	{{"1", "3", "x", "y"}, {}, 0, "", "", {{"out.inc", CONSOLE_1_3}}, TO_OUT_INC},
	/* appended to what standard output's file already holds */
	{{"1", "3", "out.inc"}, {{"out.inc", PRECIOUS_TEXT}}, 0, "", "", {{"out.inc", PRECIOUS_TEXT + FILE_1_3}},
	 TO_END_OF_OUT_INC, {}, {}, "", "Windows cannot tell that standard output is the output file"},

	{{}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_FULL},
	{{"2", "1"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_FULL},
	{{"1", "3", "x", "y"}, PRECIOUS, 1, "", CANNOT_WRITE_OUTPUT, PRECIOUS, TO_FULL},
	{{"1", "3", "ring.inc"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {{"ring.inc", FILE_1_3}}, TO_FULL},
	{{}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_HUNG_UP_TTY},
	{{"1", "3", "x", "y"}, PRECIOUS, 1, "", CANNOT_WRITE_OUTPUT, PRECIOUS, TO_HUNG_UP_TTY},
	{{"1", "3", "ring.inc"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {{"ring.inc", FILE_1_3}}, TO_HUNG_UP_TTY},
};


/* Setups a table row cannot write as plain files.  Paths are in the work directory. */
void make_dir_real(const std::string &work)
{
	mkdir((work + "/real").c_str(), 0755);
}

void link_to_real_file(const std::string &work)
{
	make_dir_real(work);
	rename((work + "/ring.inc").c_str(), (work + "/real/ring.inc").c_str());
	chmod((work + "/real/ring.inc").c_str(), 0640);
	symlink("real/ring.inc", (work + "/ring.inc").c_str());
}

void link_to_nowhere(const std::string &work)
{
	make_dir_real(work);
	symlink("real/new.inc", (work + "/ring.inc").c_str());
}

void second_hard_link(const std::string &work)
{
	link((work + "/ring.inc").c_str(), (work + "/other.inc").c_str());
}

void mode_0604(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0604);
}

void everyone_may_write(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0666);
}

void nobody_may_write(const std::string &work)
{
	chmod((work + "/ring.inc").c_str(), 0444);
}

/*
 * The null and full devices, as nodes of the work directory rather than
 * the system's own: a faulty build that renamed over them must not take
 * the machine's /dev/null with it.
 */
void device_nodes(const std::string &work)
{
	if (mknod((work + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
	    mknod((work + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
		perror("mknod");
}

const Files DEVICES = {{"TORUSDEF.QDL", PRECIOUS_TEXT}, {"null", "<device>"}, {"full", "<device>"}};

void owned_by_nobody(const std::string &work)
{
	if (chown((work + "/ring.inc").c_str(), 65534, 65534) != 0)
		perror("chown");
	chmod((work + "/ring.inc").c_str(), 0640);
}

const Files RING = {{"ring.inc", PRECIOUS_TEXT}};
const Files NEW_RING = {{"ring.inc", FILE_1_3}};

/*
 * Replacing a file: whole or not at all, whatever fails or strikes during
 * the write, and with what the old file carried.  A row that names meta
 * also checks the mode (and owner) of those files.
 */
const RunCase file_cases[] = {
	/* a full disk, as a file-size limit: the write fails, nothing changes */
	{{"1", "3", "ring.inc"}, RING, 1, CANNOT_WRITE_FILE, "", RING, TO_FILE,
	 {.file_size_limit = 100, .ignore_xfsz = true}},
	{{"1", "3", "ring.inc"}, {}, 1, CANNOT_WRITE_FILE, "", {}, TO_FILE,
	 {.file_size_limit = 100, .ignore_xfsz = true}},
	{{"1", "3"}, PRECIOUS, 1, CANNOT_WRITE_FILE, "", PRECIOUS, TO_FILE,
	 {.file_size_limit = 300, .ignore_xfsz = true}},
	/* killed by SIGXFSZ at the write that crosses the limit */
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGXFSZ, "", "", RING, TO_FILE, {.file_size_limit = 100}},
	/* interrupted during the write: the temporary goes, the old file stays */
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGTERM, "", "", RING, TO_FILE, {.raise_at_write = SIGTERM}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGINT, "", "", RING, TO_FILE, {.raise_at_write = SIGINT}},
	{{"1", "3", "ring.inc"}, {}, KILLED_BY + SIGHUP, "", "", {}, TO_FILE, {.raise_at_write = SIGHUP}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGQUIT, "", "", RING, TO_FILE, {.raise_at_write = SIGQUIT}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGPIPE, "", "", RING, TO_FILE, {.raise_at_write = SIGPIPE}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGALRM, "", "", RING, TO_FILE, {.raise_at_write = SIGALRM}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGUSR1, "", "", RING, TO_FILE, {.raise_at_write = SIGUSR1}},
	{{"1", "3", "ring.inc"}, {}, KILLED_BY + SIGUSR2, "", "", {}, TO_FILE, {.raise_at_write = SIGUSR2}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGXCPU, "", "", RING, TO_FILE, {.raise_at_write = SIGXCPU}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGXFSZ, "", "", RING, TO_FILE, {.raise_at_write = SIGXFSZ}},
	{{"1", "3", "ring.inc"}, RING, KILLED_BY + SIGVTALRM, "", "", RING, TO_FILE, {.raise_at_write = SIGVTALRM}},
	{{"1", "3", "ring.inc"}, {}, KILLED_BY + SIGPROF, "", "", {}, TO_FILE, {.raise_at_write = SIGPROF}},
	{{"1", "3", "ring.inc"}, {}, KILLED_BY + SIGTERM, "", "", {}, TO_FILE, {.raise_at_creation = SIGTERM}},
	/* a lost write that only the sync or the close reports: the old file stays */
	{{"1", "3", "ring.inc"}, RING, 1, CANNOT_WRITE_FILE, "", RING, TO_FILE, {.fail = "fsync"}},
	{{"1", "3", "ring.inc"}, {}, 1, CANNOT_WRITE_FILE, "", {}, TO_FILE, {.fail = "fsync"}},
	{{"1", "3", "ring.inc"}, RING, 1, CANNOT_WRITE_FILE, "", RING, TO_FILE, {.fail = "fclose"}},
	/* an entry already at the temporary's name is left alone, and another name drawn */
	{{"1", "3", "ring.inc"}, {{"ring.inc", PRECIOUS_TEXT}, {"victim.inc", PRECIOUS_TEXT}}, 0, success("ring.inc"), "",
	 {{"ring.inc", FILE_1_3}, {"victim.inc", PRECIOUS_TEXT}}, TO_FILE, {.plant = "victim.inc"}},
	{{"1", "3", "ring.inc"}, {{"victim.inc", PRECIOUS_TEXT}}, 0, success("ring.inc"), "",
	 {{"ring.inc", FILE_1_3}, {"victim.inc", PRECIOUS_TEXT}}, TO_FILE, {.plant = "victim.inc"}},
	/* what a replaced file carried, and what a new one gets */
	{{"1", "3", "ring.inc"}, RING, 0, success("ring.inc"), "", NEW_RING, TO_FILE,
	 {.umask = 077, .prepare = mode_0604}, {{"ring.inc", "0604"}}},
	{{"1", "3", "ring.inc"}, {}, 0, success("ring.inc"), "", NEW_RING, TO_FILE,
	 {.umask = 027}, {{"ring.inc", "0640"}}},
	/* a link stays a link; the file it leads to is replaced beside itself */
	{{"1", "3", "ring.inc"}, RING, 0, success("ring.inc"), "",
	 {{"ring.inc", "<link to real/ring.inc>"}, {"real/", "<directory>"}, {"real/ring.inc", FILE_1_3}},
	 TO_FILE, {.prepare = link_to_real_file}, {{"real/ring.inc", "0640"}}},
	{{"1", "3", "ring.inc"}, {}, 0, success("ring.inc"), "",
	 {{"ring.inc", "<link to real/new.inc>"}, {"real/", "<directory>"}, {"real/new.inc", FILE_1_3}},
	 TO_FILE, {.prepare = link_to_nowhere}},
	/* written in place: a rename would split the links */
	{{"1", "3", "ring.inc"}, RING, 0, success("ring.inc"), "",
	 {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}}, TO_FILE, {.prepare = second_hard_link}},
	/* written in place: a directory its user cannot write, around a file it can */
	{{"1", "3", "ring.inc"}, RING, 0, success("ring.inc"), "", NEW_RING, TO_FILE,
	 {.prepare = everyone_may_write, .as_other_user = true, .work_mode = 0555}, {{"ring.inc", "0666"}}},
	{{"1", "3", "new.inc"}, RING, 1, CANNOT_CREATE, "", RING, TO_FILE,
	 {.as_other_user = true, .work_mode = 0555}},
	/* a file its user cannot write is not replaced either, though its directory could be */
	{{"1", "3", "ring.inc"}, RING, 1, CANNOT_CREATE, "", RING, TO_FILE,
	 {.prepare = nobody_may_write, .as_other_user = true, .work_mode = 0777}, {{"ring.inc", "0444"}}},
	/* a named pipe stays a pipe, and what is read from it is the file */
	{{"1", "3", "pipe.inc"}, {}, 0, success("pipe.inc"), "", {{"pipe.inc", "<fifo>"}}, TO_FILE,
	 {.fifo = "pipe.inc"}, {}, FILE_1_3},
	/* the pipe is standard output too: the declaration, then the report */
	{{"1", "3", "pipe.inc"}, {}, 0, "", "", {{"pipe.inc", "<fifo>"}}, TO_PIPE_INC,
	 {.fifo = "pipe.inc"}, {}, FILE_1_3 + success("pipe.inc")},
};

/* Only root can make a device node or give a file away; elsewhere these rows are skipped. */
const RunCase root_file_cases[] = {
	/* devices are written in place: a rename would put a plain file there */
	{{"1", "3", "full"}, PRECIOUS, 1, CANNOT_WRITE_FILE, "", DEVICES, TO_FILE, {.prepare = device_nodes}},
	{{"1", "3", "null"}, PRECIOUS, 0, success("null"), "", DEVICES, TO_FILE, {.prepare = device_nodes}},
	{{"1", "3", "ring.inc"}, RING, 0, success("ring.inc"), "", NEW_RING, TO_FILE,
	 {.prepare = owned_by_nobody}, {{"ring.inc", "0640 65534:65534"}}},
};

bool tool_is_windows()
{
	const char *w = getenv("QDL_TOOL_WINDOWS");
	return w != nullptr && strcmp(w, "1") == 0;
}

/* The text a text-mode stream of the tool's platform writes for text. */
std::string as_written(const std::string &text)
{
	if (!tool_is_windows())
		return text;
	std::string crlf;
	for (char c : text) {
		if (c == '\n')
			crlf += '\r';
		crlf += c;
	}
	return crlf;
}

/* The files after a run: what the run wrote in its platform's text, the rest as they were. */
Files as_written(const Files &after, const Files &before)
{
	Files written;
	for (const auto &[name, text] : after) {
		auto was = before.find(name);
		bool kept = was != before.end() && was->second == text;
		written[name] = kept || text[0] == '<' ? text : as_written(text);
	}
	return written;
}

/* The tool to run: QDL_TOOL, or the one built with these tests. */
std::string tool_path()
{
	const char *tool = getenv("QDL_TOOL");
	return tool && *tool ? tool : QDL_BINARY;
}

/* The launch words, the tool, then its arguments; the strings live in words. */
std::vector<char *> tool_argv(const std::vector<std::string> &args, std::vector<std::string> *words,
	const std::string &tool = tool_path())
{
	const char *launch = getenv("QDL_LAUNCH");
	std::string word;
	words->clear();
	for (const char *p = launch ? launch : ""; ; p++) {
		if (*p == ' ' || *p == '\0') {
			if (!word.empty())
				words->push_back(word);
			word.clear();
			if (*p == '\0')
				break;
		} else {
			word += *p;
		}
	}
	words->push_back(tool);
	words->insert(words->end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &w : *words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	return argv;
}

/* The tool built with this suite, linked statically (QDL_STATIC): no dynamic loader preloads into it. */
bool tool_is_static()
{
#ifdef QDL_TOOL_STATIC
	return tool_path() == QDL_BINARY;
#else
	return false;
#endif
}

bool launched_by_qemu()
{
	const char *launch = getenv("QDL_LAUNCH");
	return launch != nullptr && strncmp(launch, "qemu-", 5) == 0;
}

void write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	fwrite(text.data(), 1, text.size(), f);
	ASSERT_EQ(fclose(f), 0);
}

/*
 * Every entry under dir, dot files (temporaries) included: a regular file
 * as its text, anything else as what it is, a directory with its entries.
 */
void list_into(const std::string &dir, const std::string &prefix, Files *files,
	std::map<std::string, std::string> *meta)
{
	DIR *d = opendir(dir.c_str());
	if (d == nullptr) {
		(*files)["<unlistable>"] = dir;
		return;
	}
	while (struct dirent *e = readdir(d)) {
		std::string name = e->d_name, path = dir + "/" + name;
		struct stat st;
		if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0)
			continue;
		char info[64];
		snprintf(info, sizeof info, "%04o %u:%u", (unsigned)(st.st_mode & 07777),
			(unsigned)st.st_uid, (unsigned)st.st_gid);
		(*meta)[prefix + name] = info;
		if (S_ISLNK(st.st_mode)) {
			char to[4096];
			ssize_t n = readlink(path.c_str(), to, sizeof to);
			(*files)[prefix + name] = "<link to " + std::string(to, n > 0 ? n : 0) + ">";
		} else if (S_ISFIFO(st.st_mode)) {
			(*files)[prefix + name] = "<fifo>";
		} else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
			(*files)[prefix + name] = "<device>";
		} else if (S_ISDIR(st.st_mode)) {
			(*files)[prefix + name + "/"] = "<directory>";
			list_into(path, prefix + name + "/", files, meta);
		} else {
			(*files)[prefix + name] = read_file(path);
		}
	}
	closedir(d);
}

struct Outcome {
	int status;
	std::string out, err;
	Files after;
	std::map<std::string, std::string> meta;
	std::string from_fifo;
};

/* The terminal side of a pseudo-terminal whose master is already closed. */
int open_hung_up_tty()
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		return -1;
	int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
	close(master);
	return tty;
}

int open_stdout(const RunCase &c, const std::string &out, const std::string &work)
{
	switch (c.stdout_to) {
	case TO_FULL:
		return open("/dev/full", O_WRONLY);
	case TO_HUNG_UP_TTY:
		return open_hung_up_tty();
	case TO_OUT_INC:
		return open((work + "/out.inc").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	case TO_END_OF_OUT_INC:
		return open((work + "/out.inc").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
	case TO_PIPE_INC:
		return open((work + "/pipe.inc").c_str(), O_WRONLY);
	default:
		return open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	}
}

/* What a finished run left in a pipe, without waiting for more. */
std::string drain(int fd)
{
	std::string text;
	char buf[4096];
	ssize_t n;
	if (fd < 0)
		return text;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		text.append(buf, n);
	close(fd);
	return text;
}

bool needs_preload(const Conditions &when)
{
	return when.raise_at_write || when.raise_at_creation || when.fail || when.plant;
}

/* In the child, before exec: the limits, the signals and the user of the run. */
void apply_conditions(const Conditions &when)
{
	struct rlimit no_core = {0, 0};
	setrlimit(RLIMIT_CORE, &no_core);
	if (when.file_size_limit >= 0) {
		struct rlimit fsize = {(rlim_t)when.file_size_limit, (rlim_t)when.file_size_limit};
		setrlimit(RLIMIT_FSIZE, &fsize);
	}
	signal(SIGXFSZ, when.ignore_xfsz ? SIG_IGN : SIG_DFL);
	umask(when.umask);
	if (needs_preload(when)) {
		std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
		/* the sanitizer runtime must otherwise come first of all libraries */
		setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
		/* through qemu-user, for the emulated tool and not for qemu itself */
		if (launched_by_qemu())
			setenv("QEMU_SET_ENV", "LD_PRELOAD=" INTERPOSE, 1);
		else
			setenv("LD_PRELOAD", INTERPOSE, 1);
	}
	if (when.raise_at_write)
		setenv("QDL_TEST_RAISE", std::to_string(when.raise_at_write).c_str(), 1);
	if (when.raise_at_creation) {
		setenv("QDL_TEST_RAISE", std::to_string(when.raise_at_creation).c_str(), 1);
		setenv("QDL_TEST_RAISE_AT", "fdopen", 1);
	}
	if (when.fail)
		setenv("QDL_TEST_FAIL", when.fail, 1);
	if (when.plant)
		setenv("QDL_TEST_PLANT", when.plant, 1);
	if (when.as_other_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
		_exit(126);
}

/* qemu-user reports a signal that ends the emulated tool ("qemu: uncaught target signal 3"); the tool does not. */
std::string without_emulator_notes(const std::string &err)
{
	std::string kept;
	for (size_t start = 0, end; start < err.size(); start = end) {
		end = err.find('\n', start);
		end = end == std::string::npos ? err.size() : end + 1;
		if (!launched_by_qemu() || err.compare(start, 6, "qemu: ") != 0)
			kept += err.substr(start, end - start);
	}
	return kept;
}

/* Runs qdl in a work directory of its own; its streams go beside it. */
Outcome run_qdl(const RunCase &c)
{
	char scratch[] = "/tmp/qdl-e2e-XXXXXX";
	if (mkdtemp(scratch) == nullptr)
		return {-1, "", "<mkdtemp failed>", {}, {}, ""};
	std::string base = scratch, work = base + "/work";
	std::string out = base + "/stdout", err = base + "/stderr";
	mkdir(work.c_str(), 0700);
	for (const auto &[name, text] : c.before) {
		if (name.find('/') != std::string::npos)
			mkdir((work + "/" + name.substr(0, name.rfind('/'))).c_str(), 0700);
		write_file(work + "/" + name, text);
	}
	if (c.when.prepare)
		c.when.prepare(work);
	/* opened before the run, so that neither side waits for the other */
	int reader = -1;
	if (c.when.fifo && mkfifo((work + "/" + c.when.fifo).c_str(), 0600) == 0)
		reader = open((work + "/" + c.when.fifo).c_str(), O_RDONLY | O_NONBLOCK);
	/* nobody must reach the work directory, and the tool wherever it was built */
	std::string tool = tool_path();
	if (c.when.as_other_user) {
		chmod(base.c_str(), 0755);
		write_file(base + "/qdl", read_file(tool));
		chmod((base + "/qdl").c_str(), 0755);
		tool = base + "/qdl";
	}
	chmod(work.c_str(), c.when.work_mode);

	std::vector<std::string> words;
	std::vector<char *> argv = tool_argv(c.args, &words, tool);

	pid_t pid = fork();
	if (pid == 0) {
		int o = open_stdout(c, out, work);
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || e < 0 || chdir(work.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
			_exit(127);
		apply_conditions(c.when);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	Outcome r;
	int wstatus = 0;
	waitpid(pid, &wstatus, 0);
	r.from_fifo = drain(reader);
	r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : KILLED_BY + WTERMSIG(wstatus);
	r.out = c.stdout_to == TO_FILE ? read_file(out) : "";
	r.err = without_emulator_notes(read_file(err));
	list_into(work, "", &r.after, &r.meta);
	chmod(work.c_str(), 0700);
	std::string cleanup = "rm -rf '" + base + "'";
	if (system(cleanup.c_str()) != 0)
		r.err += "<cleanup failed>";
	return r;
}

std::string describe(const RunCase &c)
{
	std::string s = "qdl";
	for (const std::string &a : c.args)
		s += " '" + (a.size() > 40 ? a.substr(0, 40) + "...(" + std::to_string(a.size()) + ")" : a) + "'";
	if (c.stdout_to == TO_FULL)
		s += " >/dev/full";
	if (c.stdout_to == TO_HUNG_UP_TTY)
		s += " >hung-up-terminal";
	if (c.stdout_to == TO_OUT_INC)
		s += " >out.inc";
	if (c.stdout_to == TO_END_OF_OUT_INC)
		s += " >>out.inc";
	if (c.stdout_to == TO_PIPE_INC)
		s += " >pipe.inc";
	if (!c.before.empty())
		s += " beside an existing file";
	if (c.when.file_size_limit >= 0)
		s += " with a file-size limit of " + std::to_string(c.when.file_size_limit) +
			(c.when.ignore_xfsz ? " (SIGXFSZ ignored)" : "");
	if (c.when.raise_at_write)
		s += " with signal " + std::to_string(c.when.raise_at_write) + " at the first write";
	if (c.when.raise_at_creation)
		s += " with signal " + std::to_string(c.when.raise_at_creation) + " when the temporary is made";
	if (c.when.fail)
		s += std::string(" with a failing ") + c.when.fail;
	if (c.when.plant)
		s += std::string(" with a link to ") + c.when.plant + " at the temporary's name";
	if (c.when.as_other_user)
		s += " as another user";
	if (c.when.prepare || c.when.fifo)
		s += " (prepared)";
	return s;
}

void expect_outcome(const RunCase &c)
{
	SCOPED_TRACE(describe(c));
	if (tool_is_windows() && c.not_on_windows != nullptr) {
		printf("skipped on Windows: %s: %s\n", describe(c).c_str(), c.not_on_windows);
		return;
	}
	if (!tool_is_windows() && c.only_on_windows != nullptr) {
		printf("skipped: %s: %s\n", describe(c).c_str(), c.only_on_windows);
		return;
	}
	if (tool_is_static() && needs_preload(c.when)) {
		printf("skipped: %s: a statically linked tool takes no preloaded library\n", describe(c).c_str());
		return;
	}
	Outcome r = run_qdl(c);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.out, as_written(c.out));
	EXPECT_EQ(r.err, as_written(c.err));
	EXPECT_EQ(r.after, as_written(c.after, c.before));
	for (const auto &[name, meta] : c.meta)
		EXPECT_EQ(r.meta[name].substr(0, meta.size()), meta) << name;
	EXPECT_EQ(r.from_fifo, c.from_fifo);
}

TEST(EndToEnd, RunsTheTableOfCases)
{
	for (const RunCase &c : run_cases)
		expect_outcome(c);
}

TEST(EndToEnd, ReplacesAFileWholeOrNotAtAll)
{
	if (tool_is_windows())
		GTEST_SKIP() << "links, modes, owners, signals and file-size limits are POSIX's";
	for (const RunCase &c : file_cases)
		expect_outcome(c);
	if (geteuid() != 0) {
		printf("skipped %zu rows: making a device node or giving a file away needs root\n",
			sizeof root_file_cases / sizeof root_file_cases[0]);
		return;
	}
	for (const RunCase &c : root_file_cases)
		expect_outcome(c);
}

/* Starts qdl with these radii on ring.inc in work; its output goes to log. */
pid_t start_qdl(const char *inner, const char *outer, const std::string &work, const std::string &log)
{
	std::vector<std::string> words;
	std::vector<char *> argv = tool_argv({inner, outer, "ring.inc"}, &words);
	pid_t pid = fork();
	if (pid == 0) {
		int o = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		if (o < 0 || chdir(work.c_str()) != 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0)
			_exit(127);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}

bool whole_declaration(const std::string &text)
{
	return text == as_written(FILE_1_3) || text == as_written(FILE_05_1);
}

/*
 * Pairs of runs writing one file with different radii, while the file is
 * read over and over: every read and every file left is one whole
 * declaration (or no file, before the first run has renamed its own).
 */
TEST(EndToEnd, ConcurrentRunsAndReadersSeeOnlyWholeFiles)
{
	/* a Windows run under wine costs a hundred times a native one */
	const int PAIRS = tool_is_windows() ? 100 : 300;
	char scratch[] = "/tmp/qdl-e2e-XXXXXX";
	ASSERT_NE(mkdtemp(scratch), nullptr);
	std::string base = scratch, work = base + "/work", log = base + "/log", ring = work + "/ring.inc";
	mkdir(work.c_str(), 0700);
	int reads = 0, torn_reads = 0, torn_files = 0, failed_runs = 0;

	for (int i = 0; i < PAIRS; i++) {
		pid_t a = start_qdl("1", "3", work, log), b = start_qdl("0.5", "1", work, log);
		int running = 2, wstatus;
		while (running > 0) {
			std::string text = read_file(ring);
			reads++;
			if (text != "<unreadable>" && !whole_declaration(text) && ++torn_reads <= 3)
				ADD_FAILURE() << "pair " << i << ": a reader saw:\n" << text;
			for (pid_t *p : {&a, &b})
				if (*p > 0 && waitpid(*p, &wstatus, WNOHANG) == *p) {
					*p = 0;
					running--;
					failed_runs += !(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
				}
		}
		if (!whole_declaration(read_file(ring)) && ++torn_files <= 3)
			ADD_FAILURE() << "pair " << i << " left:\n" << read_file(ring);
	}
	Files left, meta;
	list_into(work, "", &left, &meta);
	EXPECT_EQ(left.size(), 1u) << "temporaries left behind";
	EXPECT_EQ(failed_runs, 0) << read_file(log);
	EXPECT_EQ(torn_reads, 0) << "of " << reads << " reads";
	EXPECT_EQ(torn_files, 0) << "of " << PAIRS << " pairs";
	printf("%d pairs, %d reads, %d torn reads, %d torn files\n", PAIRS, reads, torn_reads, torn_files);
	std::string cleanup = "rm -rf '" + base + "'";
	EXPECT_EQ(system(cleanup.c_str()), 0);
}

}
