/*
 * Runs the built qdl as a user would, each case in a fresh directory, and
 * checks its status, both output streams and every file left behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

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

/* What a user had before the run and must still have after a failed one. */
const Files PRECIOUS = {{"TORUSDEF.QDL", "precious scene\n"}};

const std::string LONG_NAME = std::string(196, 'n') + ".inc";
/* 1, written with a 100 kB fraction and an exponent. */
const std::string LONG_ONE = "0." + std::string(99990, '0') + "1e99991";

/*
 * Where standard output goes.  /dev/full fails the final flush; a terminal
 * whose master side has closed fails each line's write as it is made, so
 * that the final flush has nothing left and succeeds.
 */
enum Stdout { TO_FILE, TO_FULL, TO_HUNG_UP_TTY };

struct RunCase {
	std::vector<std::string> args;
	Files before;
	int status;
	std::string out, err;
	Files after;
	Stdout stdout_to = TO_FILE;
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
	 {{"TORUSDEF.QDL", "precious scene\n"}, {"ring.inc", FILE_1_3}}},
	{{"1.5xyz", "2"}, {}, 0, success("TORUSDEF.QDL"), "", {{"TORUSDEF.QDL", FILE_15_2}}},
	{{"0.1234567891234", "1", "ring.inc"}, {}, 0, success("ring.inc"), "", {{"ring.inc", FILE_0123_1}}},
	{{"0.99999999999909", "1.00000000000091", "x", "y"}, {}, 0, CONSOLE_THIN_1, "", {}},
	{{" +1e0", "0x10", "r.inc"}, {}, 1, WRONG_ORDER, "", {}},
	{{"1", "3", LONG_NAME}, {}, 0, success(LONG_NAME), "", {{LONG_NAME, FILE_1_3}}},
	{{LONG_ONE, "3", "long.inc"}, {}, 0, success("long.inc"), "", {{"long.inc", FILE_1_3}}},

	{{"1", "3", "missing/ring.inc"}, PRECIOUS, 1, CANNOT_CREATE, "", PRECIOUS},
	{{"1", "3", ""}, {}, 1, CANNOT_CREATE, "", {}},
	{{"1", "3", "."}, {}, 1, CANNOT_CREATE, "", {}},
	{{"1", "3", "/dev/full"}, PRECIOUS, 1, CANNOT_WRITE_FILE, "", PRECIOUS},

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

	{{}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_FULL},
	{{"2", "1"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_FULL},
	{{"1", "3", "x", "y"}, PRECIOUS, 1, "", CANNOT_WRITE_OUTPUT, PRECIOUS, TO_FULL},
	{{"1", "3", "ring.inc"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {{"ring.inc", FILE_1_3}}, TO_FULL},
	{{}, {}, 1, "", CANNOT_WRITE_OUTPUT, {}, TO_HUNG_UP_TTY},
	{{"1", "3", "x", "y"}, PRECIOUS, 1, "", CANNOT_WRITE_OUTPUT, PRECIOUS, TO_HUNG_UP_TTY},
	{{"1", "3", "ring.inc"}, {}, 1, "", CANNOT_WRITE_OUTPUT, {{"ring.inc", FILE_1_3}}, TO_HUNG_UP_TTY},
};

std::string read_file(const std::string &path)
{
	std::string text;
	FILE *f = fopen(path.c_str(), "rb");
	if (f == nullptr)
		return "<unreadable>";
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		text.append(buf, n);
	fclose(f);
	return text;
}

void write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	fwrite(text.data(), 1, text.size(), f);
	ASSERT_EQ(fclose(f), 0);
}

Files list_directory(const std::string &dir)
{
	Files files;
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return {{"<unlistable>", dir}};
	while (struct dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name != "." && name != "..")
			files[name] = read_file(dir + "/" + name);
	}
	closedir(d);
	return files;
}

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

struct Outcome {
	int status;
	std::string out, err;
	Files after;
};

/* Runs qdl in a work directory of its own; its streams go beside it. */
Outcome run_qdl(const RunCase &c)
{
	char scratch[] = "/tmp/qdl-e2e-XXXXXX";
	if (mkdtemp(scratch) == nullptr)
		return {-1, "", "<mkdtemp failed>", {}};
	std::string base = scratch, work = base + "/work";
	std::string out = base + "/stdout", err = base + "/stderr";
	mkdir(work.c_str(), 0700);
	for (const auto &[name, text] : c.before)
		write_file(work + "/" + name, text);

	std::vector<char *> argv;
	argv.push_back(const_cast<char *>(QDL_BINARY));
	for (const std::string &a : c.args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);

	pid_t pid = fork();
	if (pid == 0) {
		int o = c.stdout_to == TO_HUNG_UP_TTY ? open_hung_up_tty() :
			open(c.stdout_to == TO_FULL ? "/dev/full" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || e < 0 || chdir(work.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
			_exit(127);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int wstatus = 0;
	waitpid(pid, &wstatus, 0);
	Outcome r;
	r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
	r.out = c.stdout_to == TO_FILE ? read_file(out) : "";
	r.err = read_file(err);
	r.after = list_directory(work);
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
	if (!c.before.empty())
		s += " beside an existing file";
	return s;
}

TEST(EndToEnd, RunsTheTableOfCases)
{
	for (const RunCase &c : run_cases) {
		SCOPED_TRACE(describe(c));
		Outcome r = run_qdl(c);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.after, c.after);
	}
}

}
