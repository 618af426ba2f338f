/*
 * Runs the built qdl as a user would, each row of the tables in
 * end_to_end_cases.h in a fresh directory, one test a row, and checks its
 * status, both output streams and every file left behind.
 *
 * From the environment: QDL_LAUNCH, words that run the tool (an emulator:
 * "qemu-aarch64 -L /usr/aarch64-linux-gnu", "wine"); QDL_TOOL, a tool to
 * run instead of the one built with these tests; QDL_TOOL_WINDOWS=1 when
 * that tool is a Windows build, whose text streams end lines with CR LF
 * and which has none of the POSIX file cases.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "end_to_end_cases.h"
#include "harness.h"

namespace end_to_end {

using harness::launched_by_qemu;
using harness::read_file;
using harness::tool_is_windows;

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

struct Outcome {
	int status;
	std::string out, err;
	Files after;
	std::map<std::string, std::string> meta;
	std::string from_fifo;
	/* of the row's file, 0 where there is none; the file before is held until after the run */
	ino_t before_inode, after_inode;
	bool directory_changed;
};

/* A time the work directory cannot have by itself, so that any entry made in it shows. */
const struct timespec LONG_AGO[2] = {{946684800, 0}, {946684800, 0}};

bool changed_since_long_ago(const std::string &dir)
{
	struct stat st;
	return stat(dir.c_str(), &st) != 0 || st.st_mtim.tv_sec != LONG_AGO[1].tv_sec ||
		st.st_mtim.tv_nsec != LONG_AGO[1].tv_nsec;
}


const char *const WRITTEN[] = {"untouched", "replaced", "written in place", "created"};

/* Whether the inodes before and after the run show the file written so. */
bool ended_as(Written written, ino_t before, ino_t after)
{
	switch (written) {
	case UNTOUCHED:
		return before == after;
	case IN_PLACE:
		return before != 0 && after == before;
	case REPLACED:
		return before != 0 && after != 0 && after != before;
	case CREATED:
		return before == 0 && after != 0;
	}
	return false;
}

/* Standard output for the run, opened before it starts: -1 for the file beside the work directory. */
int open_stdout(const RunCase &c, const std::string &work)
{
	switch (c.stdout_to) {
	case TO_FULL:
		return open("/dev/full", O_WRONLY | O_CLOEXEC);
	case TO_HUNG_UP_TTY:
		return harness::open_hung_up_tty();
	case TO_OUT_INC:
		return open((work + "/out.inc").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	case TO_END_OF_OUT_INC:
		return open((work + "/out.inc").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	case TO_PIPE_INC:
		return open((work + "/pipe.inc").c_str(), O_WRONLY | O_CLOEXEC);
	case TO_NOTHING:
		return harness::CLOSED;
	case OVER_OUT_INC:
		return open((work + "/out.inc").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	case TO_BROKEN_PIPE: {
		int ends[2];
		if (pipe2(ends, O_CLOEXEC) != 0)
			return -1;
		close(ends[0]);
		return ends[1];
	}
	default:
		return -1;
	}
}

bool needs_preload(const Conditions &when)
{
	return when.raise_at_write || when.raise_at_create || when.fail || when.plant || when.replace;
}

/* What the preloaded library is asked to do, as environment variables. */
std::vector<std::string> preload_environment(const Conditions &when)
{
	if (!needs_preload(when))
		return {};
	std::vector<std::string> env = harness::preload(INTERPOSE);
	if (when.raise_at_write)
		env.push_back("QDL_TEST_RAISE=" + std::to_string(when.raise_at_write));
	if (when.raise_at_create) {
		env.push_back("QDL_TEST_RAISE=" + std::to_string(when.raise_at_create));
		env.push_back(std::string("QDL_TEST_RAISE_AT=create:") + when.created);
	}
	if (when.fail)
		env.push_back(std::string("QDL_TEST_FAIL=") + when.fail);
	if (when.plant)
		env.push_back(std::string("QDL_TEST_PLANT=") + when.plant);
	if (when.replace)
		env.push_back(std::string("QDL_TEST_REPLACE=") + when.replace);
	return env;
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

/* Runs qdl in a work directory of its own under base; its streams go beside it. */
Outcome run_qdl(const RunCase &c, const std::string &base)
{
	std::string work = base + "/work";
	if (base.empty())
		return {-1, "", "<no scratch directory>", {}, {}, "", 0, 0, false};
	mkdir(work.c_str(), 0700);
	for (const auto &[name, text] : c.before) {
		if (name.find('/') != std::string::npos)
			mkdir((work + "/" + name.substr(0, name.rfind('/'))).c_str(), 0700);
		harness::write_file(work + "/" + name, text);
	}
	if (c.when.prepare)
		c.when.prepare(work);
	/* opened before the run, so that neither side waits for the other */
	int reader = -1;
	if (c.when.fifo && mkfifo((work + "/" + c.when.fifo).c_str(), 0600) == 0)
		reader = open((work + "/" + c.when.fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	/* nobody must reach the work directory, and the tool wherever it was built */
	std::string tool = harness::tool_under_test();
	harness::User user = harness::current_user();
	if (c.when.as_other_user && geteuid() == 0) {
		tool = base + "/qdl";
		harness::copy_program(harness::tool_under_test(), tool);
		user = {65534, 65534, {65534}};
	}
	chmod(work.c_str(), c.when.work_mode);
	if (c.when.directory_kept)
		utimensat(AT_FDCWD, work.c_str(), LONG_AGO, 0);
	std::string file = c.file ? work + "/" + c.file : "";

	harness::Run r = harness::run_of(harness::launch_words(tool, c.args), work, user, base + "/stdout",
		base + "/stderr", c.when.run);
	r.stdout_fd = open_stdout(c, work);
	r.env = preload_environment(c.when);
	Outcome o;
	{
		harness::HeldInode before(file);
		o.before_inode = before.number;
		o.status = harness::run(r);
		o.after_inode = c.file ? harness::inode_of(file) : 0;
	}
	o.directory_changed = c.when.directory_kept && changed_since_long_ago(work);
	if (r.stdout_fd >= 0)
		close(r.stdout_fd);
	o.from_fifo = harness::drain(reader);
	o.out = c.stdout_to == TO_FILE ? read_file(r.out) : "";
	o.err = without_emulator_notes(read_file(r.err));
	harness::list_files(work, &o.after, &o.meta);
	return o;
}

std::string describe(const RunCase &c)
{
	std::string s = "qdl";
	for (const std::string &a : c.args)
		s += " '" + (a.size() > 40 ? a.substr(0, 40) + "...(" + std::to_string(a.size()) + ")" : a) + "'";
	const char *const redirections[] = {"", " >/dev/full", " >hung-up-terminal", " >out.inc", " >>out.inc",
		" >pipe.inc", " >&-", " 1<>out.inc",
		" | (a pipe closed for reading)"};
	s += redirections[c.stdout_to];
	if (!c.before.empty())
		s += " beside an existing file";
	if (c.when.run.file_size_limit >= 0)
		s += " with a file-size limit of " + std::to_string(c.when.run.file_size_limit) +
			(c.when.run.ignore_xfsz ? " (SIGXFSZ ignored)" : "");
	if (c.when.run.ignore_hup)
		s += " with SIGHUP ignored";
	if (c.when.raise_at_write)
		s += " with signal " + std::to_string(c.when.raise_at_write) + " at the first write";
	if (c.when.raise_at_create)
		s += " with signal " + std::to_string(c.when.raise_at_create) + " right after " + c.when.created + " is created";
	if (c.when.fail)
		s += std::string(" with a failing ") + c.when.fail;
	if (c.when.plant)
		s += std::string(" with a link to ") + c.when.plant + " at the temporary's name";
	if (c.when.replace)
		s += std::string(" with ") + c.when.replace + " replaced after every sync";
	if (c.when.run.open_files >= 0)
		s += " with " + std::to_string(c.when.run.open_files) + " descriptors";
	if (c.when.run.close_stdin)
		s += " with standard input closed";
	if (c.when.run.close_stderr)
		s += " with standard error closed";
	if (c.when.as_other_user)
		s += " as another user";
	if (c.when.prepare || c.when.fifo)
		s += " (prepared)";
	return s;
}

/*
 * Whether the row names a path from the root (/dev/stdout), or has a
 * device as standard output (/dev/full, a terminal): then it runs with a
 * /dev of its own, so that a wrong writer harms only what the test made,
 * and is skipped where it cannot have one.
 */
bool names_the_machine(const RunCase &c)
{
	for (const std::string &a : c.args)
		if (a.rfind("/", 0) == 0)
			return true;
	return c.stdout_to == TO_FULL || c.stdout_to == TO_HUNG_UP_TTY;
}

/* Runs the row, if this machine and tool have what it needs. */
void expect_outcome(const RunCase &c)
{
	SCOPED_TRACE(describe(c));
	bool own_dev = names_the_machine(c);
	QDL_SKIP_WITHOUT(c.needs | (needs_preload(c.when) ? (unsigned)need::PRELOAD : 0u) |
		(own_dev ? (unsigned)need::OWN_DEV : 0u));
	harness::Scratch scratch;
	std::optional<harness::OwnNamespace> ns;
	if (own_dev) {
		ns.emplace(true);
		ASSERT_TRUE(ns->made) << "no /dev of the test's own";
	}
	Outcome r = run_qdl(c, scratch.path);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.out, as_written(c.out));
	EXPECT_EQ(r.err, as_written(c.err));
	EXPECT_EQ(r.after, as_written(c.after, c.before));
	for (const auto &[name, meta] : c.meta)
		EXPECT_EQ(r.meta[name].substr(0, meta.size()), meta) << name;
	EXPECT_EQ(r.from_fifo, c.from_fifo);
	EXPECT_FALSE(r.directory_changed) << "an entry was made in the work directory";
	if (c.file) {
		EXPECT_TRUE(ended_as(c.written, r.before_inode, r.after_inode))
			<< c.file << " was to be " << WRITTEN[c.written] << ": inode " << r.before_inode << " before, "
			<< r.after_inode << " after";
	}
}

std::string row_name(const testing::TestParamInfo<RunCase> &info)
{
	return info.param.name;
}

void PrintTo(const RunCase &c, std::ostream *os)
{
	*os << describe(c);
}

/* Every table's rows, each with what its table needs among its own needs. */
std::vector<RunCase> every_row()
{
	std::vector<RunCase> rows;
	auto add = [&](const auto &table, unsigned table_needs) {
		for (const RunCase &c : table) {
			rows.push_back(c);
			rows.back().needs |= table_needs;
		}
	};
	add(run_cases, 0);
	add(file_cases, need::POSIX);
	add(root_file_cases, need::POSIX);
	return rows;
}

class Table : public testing::TestWithParam<RunCase> {};

TEST_P(Table, Runs)
{
	expect_outcome(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Table, testing::ValuesIn(every_row()), row_name);

/*
 * The /dev that a row naming one is run with: a file system of the test's
 * own, holding what the rows name there and nothing else, which a run the
 * test starts sees too, and which goes when the test leaves it.
 */
TEST(OwnDev, HoldsWhatTheRowsNameAndGoesWhenTheTestLeavesIt)
{
	QDL_SKIP_WITHOUT(need::OWN_DEV);
	harness::Scratch scratch;
	ASSERT_FALSE(scratch.path.empty());
	struct stat machine, own, after;
	ASSERT_EQ(stat("/dev", &machine), 0);
	{
		harness::OwnNamespace ns(true);
		ASSERT_TRUE(ns.made);
		ASSERT_EQ(stat("/dev", &own), 0);
		EXPECT_NE(own.st_dev, machine.st_dev);
		Files files, meta;
		harness::list_files("/dev", &files, &meta);
		EXPECT_EQ(files, (Files{{"fd", "<link to /proc/self/fd>"}, {"full", "<device>"}, {"null", "<device>"},
			{"ptmx", "<link to pts/ptmx>"}, {"pts/", "<directory>"}, {"pts/ptmx", "<device>"},
			{"stderr", "<link to /proc/self/fd/2>"}, {"stdin", "<link to /proc/self/fd/0>"},
			{"stdout", "<link to /proc/self/fd/1>"}, {"zero", "<device>"}}));
		std::string seen = scratch.path + "/seen";
		harness::Run r = harness::run_of({"stat", "-c", "%d", "/dev/"}, scratch.path, harness::current_user(), seen);
		EXPECT_EQ(harness::run(r), 0) << read_file(seen);
		EXPECT_EQ(read_file(seen), std::to_string(own.st_dev) + "\n");
	}
	ASSERT_EQ(stat("/dev", &after), 0);
	EXPECT_EQ(after.st_dev, machine.st_dev);
	EXPECT_EQ(after.st_ino, machine.st_ino);
}

/* Starts qdl with these radii on the file in work; its output goes to log. */
pid_t start_qdl(const char *inner, const char *outer, const std::string &file, const std::string &work,
	const std::string &log)
{
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {inner, outer, file}), work,
		harness::current_user(), log);
	r.append = true;
	return harness::start(r);
}

/* A torus for each of up to eight writers. */
const char *const RADII[][2] = {
	{"1", "3"}, {"0.5", "1"}, {"2", "4"}, {"1.5", "2"}, {"1.1", "2.3"}, {"0.7", "1.3"}, {"0.1", "0.3"}, {"3", "5"},
};

/*
 * Writers writing one file with different radii, round after round, while
 * the file is read without pause: every read is one whole declaration (or,
 * in the first round, the empty file that a run claims for a new name), no
 * run fails, and every round leaves one whole declaration and nothing else.
 */
void race(int writers, int rounds)
{
	harness::Scratch scratch;
	std::string base = scratch.path, work = base + "/work", log = base + "/log", ring = work + "/ring.inc";
	ASSERT_FALSE(base.empty());
	mkdir(work.c_str(), 0700);
	std::vector<std::string> whole;
	for (int w = 0; w < writers; w++) {
		/* appended, not concatenated: g++ 12 for i686 warns of an overlap in "..." + string */
		std::string name = "reference";
		name += std::to_string(w) + ".inc";
		ASSERT_EQ(harness::finish(start_qdl(RADII[w][0], RADII[w][1], name, base, log)), 0) << read_file(log);
		whole.push_back(read_file(base + "/" + name));
	}
	auto is_whole = [&](const std::string &text) {
		return std::find(whole.begin(), whole.end(), text) != whole.end();
	};
	int reads = 0, torn_reads = 0, torn_files = 0, failed_runs = 0;

	for (int round = 0; round < rounds; round++) {
		std::vector<pid_t> running;
		for (int w = 0; w < writers; w++)
			running.push_back(start_qdl(RADII[w][0], RADII[w][1], "ring.inc", work, log));
		for (size_t left = running.size(); left > 0;) {
			std::string text = read_file(ring);
			reads++;
			bool allowed = text == "<unreadable>" || is_whole(text) || (round == 0 && text.empty());
			if (!allowed && ++torn_reads <= 3)
				ADD_FAILURE() << "round " << round << ": a reader saw:\n" << text;
			for (pid_t &p : running) {
				int wstatus;
				if (p > 0 && waitpid(p, &wstatus, WNOHANG) == p) {
					p = 0;
					left--;
					failed_runs += !(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
				}
			}
		}
		if (!is_whole(read_file(ring)) && ++torn_files <= 3)
			ADD_FAILURE() << "round " << round << " left:\n" << read_file(ring);
	}
	Files left, meta;
	harness::list_files(work, &left, &meta);
	EXPECT_EQ(left.size(), 1u) << "temporaries left behind";
	EXPECT_EQ(failed_runs, 0) << read_file(log);
	EXPECT_EQ(torn_reads, 0) << "of " << reads << " reads";
	EXPECT_EQ(torn_files, 0) << "of " << rounds << " rounds";
	printf("%d writers, %d rounds, %d reads, %d torn reads, %d torn files, %d failed runs\n", writers, rounds, reads,
		torn_reads, torn_files, failed_runs);
}

/* a Windows run under wine costs a hundred times a native one */
TEST(EndToEndConcurrency, TwoWritersAndAReaderSeeOnlyWholeFiles)
{
	race(2, tool_is_windows() ? 100 : 300);
}

TEST(EndToEndConcurrency, EightWritersAndAReaderSeeOnlyWholeFiles)
{
	race(8, tool_is_windows() ? 15 : 60);
}

}
