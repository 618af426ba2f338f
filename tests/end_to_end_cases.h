/*
 * The end-to-end tables: each row a run of the built tool, with what it
 * meets, what it must print and end with, and every file it must leave.
 * A row names what it needs (root, a POSIX system, Windows); the runner
 * in end_to_end_test.cpp skips it, saying why, where that is missing.
 */
#ifndef QDL_TESTS_END_TO_END_CASES_H
#define QDL_TESTS_END_TO_END_CASES_H

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace end_to_end {



typedef harness::Listing Files;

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

using harness::KILLED_BY;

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
const std::string LONG_OLD_TEXT = std::string(2000, '#') + "\n";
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
	/* emptied first, as fopen empties it: nothing of a longer old text stays behind */
	{{"1", "3", "ring.inc"}, {{"ring.inc", LONG_OLD_TEXT}}, 0, success("ring.inc"), "",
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

}

#endif
