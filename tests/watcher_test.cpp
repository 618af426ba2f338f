/*
 * Another user watching the directory, who opens every new entry the
 * moment it appears, never reaches the text of a file she may not read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "expected.h"
#include "harness.h"
#include "setups.h"

namespace {

using namespace expected;
using namespace setups;
namespace need = harness::need;

/* Made once the runs are over: events come in order, so the watcher has seen every earlier entry by then. */
const char LAST[] = "last";

/*
 * Carol watches alice's directory and opens every new entry the moment it
 * appears; a byte goes down the pipe for each one she could open, and one
 * more once she sees LAST, or her queue of events overflows, and stops.
 */
[[noreturn]] void watch_and_open(const std::string &dir, int ready, int opened)
{
	alignas(struct inotify_event) char events[4096];
	int fd = -1;
	if (setgroups(1, &CAROL.gid) != 0 || setgid(CAROL.gid) != 0 || setuid(CAROL.uid) != 0 ||
	    (fd = inotify_init1(0)) < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE) < 0)
		_exit(1);
	if (write(ready, "r", 1) != 1)
		_exit(1);
	for (;;) {
		ssize_t n = read(fd, events, sizeof events);
		if (n <= 0)
			_exit(1);
		for (char *p = events; p < events + n;) {
			struct inotify_event *e = (struct inotify_event *)p;
			p += sizeof *e + e->len;
			if (e->mask & IN_Q_OVERFLOW) {
				if (write(opened, "x", 1) != 1)
					_exit(1);
				_exit(0);
			}
			if (strcmp(e->name, LAST) == 0) {
				if (write(opened, "e", 1) != 1)
					_exit(1);
				_exit(0);
			}
			int file = open((dir + "/" + e->name).c_str(), O_RDONLY | O_NONBLOCK);
			if (file >= 0 && write(opened, "o", 1) == 1)
				close(file);
		}
	}
}

TEST(Temporary, IsNeverOpenedByAnotherUserWatchingTheDirectory)
{
	QDL_SKIP_WITHOUT(need::OTHER_USERS | need::POSIX);
	const int RUNS = 300;
	harness::Scratch scratch;
	std::string base = scratch.path, tool = base + "/qdl", dir = base + "/work";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	alices_file(dir, ALICE.gid, 0600);
	int ready[2], opened[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(opened), 0);
	pid_t watcher = fork();
	if (watcher == 0)
		watch_and_open(dir, ready[1], opened[1]);
	close(ready[1]);
	close(opened[1]);
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the watcher did not start";

	harness::Run r = harness::run_of(harness::launch_words(tool, {"1", "3", "ring.inc"}), dir, ALICE, base + "/run.log");
	int failed = 0, seen = 0;
	for (int i = 0; i < RUNS; i++)
		failed += harness::run(r) != 0;
	bool made_last = harness::write_file(dir + "/" + LAST, "");
	EXPECT_TRUE(made_last);
	/* to the watcher's last byte, or the end of the pipe should she fail */
	byte = '\0';
	while (made_last && read(opened[0], &byte, 1) == 1 && byte == 'o')
		seen++;
	EXPECT_EQ(byte, 'e') << (byte == 'x' ? "the watcher's queue of events overflowed" : "the watcher failed");
	kill(watcher, SIGKILL);
	waitpid(watcher, nullptr, 0);
	EXPECT_EQ(unlink((dir + "/" + LAST).c_str()), 0);
	EXPECT_EQ(failed, 0) << harness::read_file(r.out);
	EXPECT_EQ(seen, 0) << "carol opened a temporary of alice's 0600 file in " << seen << " of " << RUNS << " runs";
	EXPECT_EQ(harness::read_file(dir + "/ring.inc"), FILE_1_3);
	for (int fd : {ready[0], opened[0]})
		close(fd);
}

}
