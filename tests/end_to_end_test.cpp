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

#include <map>
#include <string>
#include <vector>

#include "end_to_end_cases.h"
#include "harness.h"

namespace end_to_end {

using harness::launched_by_qemu;
using harness::read_file;
using harness::tool_is_static;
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
};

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
	default:
		return -1;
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

/* What the preloaded library is asked to do, as environment variables. */
std::vector<std::string> preload_environment(const Conditions &when)
{
	if (!needs_preload(when))
		return {};
	std::vector<std::string> env = harness::preload(INTERPOSE);
	if (when.raise_at_write)
		env.push_back("QDL_TEST_RAISE=" + std::to_string(when.raise_at_write));
	if (when.raise_at_creation) {
		env.push_back("QDL_TEST_RAISE=" + std::to_string(when.raise_at_creation));
		env.push_back("QDL_TEST_RAISE_AT=fdopen");
	}
	if (when.fail)
		env.push_back(std::string("QDL_TEST_FAIL=") + when.fail);
	if (when.plant)
		env.push_back(std::string("QDL_TEST_PLANT=") + when.plant);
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

/* Runs qdl in a work directory of its own; its streams go beside it. */
Outcome run_qdl(const RunCase &c)
{
	std::string base = harness::make_scratch(), work = base + "/work";
	if (base.empty())
		return {-1, "", "<no scratch directory>", {}, {}, ""};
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
	harness::Run r;
	std::string tool = harness::tool_under_test();
	r.user = harness::current_user();
	if (c.when.as_other_user && geteuid() == 0) {
		tool = base + "/qdl";
		harness::copy_program(harness::tool_under_test(), tool);
		r.user = {65534, 65534, {65534}};
	}
	chmod(work.c_str(), c.when.work_mode);

	r.argv = harness::launch_words(tool);
	r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
	r.dir = work;
	r.umask = c.when.umask;
	r.out = base + "/stdout";
	r.err = base + "/stderr";
	r.stdout_fd = open_stdout(c, work);
	r.file_size_limit = c.when.file_size_limit;
	r.ignore_xfsz = c.when.ignore_xfsz;
	r.env = preload_environment(c.when);
	Outcome o;
	o.status = harness::run(r);
	if (r.stdout_fd >= 0)
		close(r.stdout_fd);
	o.from_fifo = drain(reader);
	o.out = c.stdout_to == TO_FILE ? read_file(r.out) : "";
	o.err = without_emulator_notes(read_file(r.err));
	harness::list_files(work, &o.after, &o.meta);
	if (!harness::remove_tree(base))
		o.err += "<cleanup failed>";
	return o;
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

/* Why the row cannot run here, or nullptr. */
const char *missing_for(const RunCase &c)
{
	if (tool_is_windows() && c.not_on_windows != nullptr)
		return c.not_on_windows;
	if (!tool_is_windows() && c.only_on_windows != nullptr)
		return c.only_on_windows;
	if (tool_is_static() && needs_preload(c.when))
		return "a statically linked tool takes no preloaded library";
	return nullptr;
}

void expect_outcome(const RunCase &c)
{
	SCOPED_TRACE(describe(c));
	if (const char *missing = missing_for(c))
		GTEST_SKIP() << missing;
	Outcome r = run_qdl(c);
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.out, as_written(c.out));
	EXPECT_EQ(r.err, as_written(c.err));
	EXPECT_EQ(r.after, as_written(c.after, c.before));
	for (const auto &[name, meta] : c.meta)
		EXPECT_EQ(r.meta[name].substr(0, meta.size()), meta) << name;
	EXPECT_EQ(r.from_fifo, c.from_fifo);
}

/* A row's test name: its place in the table, then its description in letters and digits. */
std::string row_name(const testing::TestParamInfo<RunCase> &info)
{
	std::string name = std::to_string(info.index) + "_";
	for (char ch : describe(info.param).substr(3)) {
		bool word = isalnum((unsigned char)ch);
		if (word)
			name += ch;
		else if (name.back() != '_')
			name += '_';
		if (name.size() >= 72)
			break;
	}
	while (name.back() == '_')
		name.pop_back();
	return info.param.args.empty() ? name + "_no_arguments" : name;
}

void PrintTo(const RunCase &c, std::ostream *os)
{
	*os << describe(c);
}

class Table : public testing::TestWithParam<RunCase> {};
class FileTable : public testing::TestWithParam<RunCase> {};
class RootFileTable : public testing::TestWithParam<RunCase> {};

TEST_P(Table, Runs)
{
	expect_outcome(GetParam());
}

TEST_P(FileTable, Runs)
{
	if (tool_is_windows())
		GTEST_SKIP() << "links, modes, owners, signals and file-size limits are POSIX's";
	expect_outcome(GetParam());
}

TEST_P(RootFileTable, Runs)
{
	if (tool_is_windows())
		GTEST_SKIP() << "devices and owners are POSIX's";
	if (geteuid() != 0)
		GTEST_SKIP() << "making a device node or giving a file away needs root";
	expect_outcome(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Table, testing::ValuesIn(run_cases), row_name);
INSTANTIATE_TEST_SUITE_P(EndToEnd, FileTable, testing::ValuesIn(file_cases), row_name);
INSTANTIATE_TEST_SUITE_P(EndToEnd, RootFileTable, testing::ValuesIn(root_file_cases), row_name);

/* Starts qdl with these radii on ring.inc in work; its output goes to log. */
pid_t start_qdl(const char *inner, const char *outer, const std::string &work, const std::string &log)
{
	harness::Run r;
	r.argv = harness::launch_words(harness::tool_under_test());
	r.argv.insert(r.argv.end(), {inner, outer, "ring.inc"});
	r.dir = work;
	r.user = harness::current_user();
	r.out = r.err = log;
	r.append = true;
	return harness::start(r);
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
TEST(EndToEndConcurrency, RunsAndReadersSeeOnlyWholeFiles)
{
	/* a Windows run under wine costs a hundred times a native one */
	const int PAIRS = tool_is_windows() ? 100 : 300;
	std::string base = harness::make_scratch(), work = base + "/work", log = base + "/log", ring = work + "/ring.inc";
	ASSERT_FALSE(base.empty());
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
	harness::list_files(work, &left, &meta);
	EXPECT_EQ(left.size(), 1u) << "temporaries left behind";
	EXPECT_EQ(failed_runs, 0) << read_file(log);
	EXPECT_EQ(torn_reads, 0) << "of " << reads << " reads";
	EXPECT_EQ(torn_files, 0) << "of " << PAIRS << " pairs";
	printf("%d pairs, %d reads, %d torn reads, %d torn files\n", PAIRS, reads, torn_reads, torn_files);
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

}
