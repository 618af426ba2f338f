/*
 * Another user watching the directory, who opens every new entry the
 * moment it appears, never reaches the text of a file she may not read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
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

/*
 * Carol watches alice's directory and opens every new entry the moment it
 * appears; a byte goes down the pipe for each one she could open.
 */
[[noreturn]] void watch_and_open(const std::string &dir, int ready, int opened)
{
	char events[4096];
	int fd = -1;
	if (setgroups(1, &CAROL.gid) != 0 || setgid(CAROL.gid) != 0 || setuid(CAROL.uid) != 0 ||
	    (fd = inotify_init1(0)) < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE) < 0)
		_exit(1);
	if (write(ready, "r", 1) != 1)
		_exit(1);
	for (;;) {
		ssize_t n = read(fd, events, sizeof events);
		for (char *p = events; n > 0 && p < events + n;) {
			struct inotify_event *e = (struct inotify_event *)p;
			int file = open((dir + "/" + e->name).c_str(), O_RDONLY | O_NONBLOCK);
			if (file >= 0 && write(opened, "o", 1) == 1)
				close(file);
			p += sizeof *e + e->len;
		}
	}
}

TEST(Temporary, IsNeverOpenedByAnotherUserWatchingTheDirectory)
{
	QDL_SKIP_WITHOUT(need::ROOT | need::POSIX);
	const int RUNS = 300;
	harness::Scratch scratch;
	std::string base = scratch.path, tool = base + "/qdl", dir = base + "/work";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	alices_file(dir, ALICE.gid, 0600);
	int ready[2], opened[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe2(opened, O_NONBLOCK), 0);
	pid_t watcher = fork();
	if (watcher == 0)
		watch_and_open(dir, ready[1], opened[1]);
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the watcher did not start";

	harness::Run r = harness::run_of(tool, {"1", "3", "ring.inc"}, dir, ALICE, base + "/run.log");
	int failed = 0, seen = 0;
	for (int i = 0; i < RUNS; i++)
		failed += harness::run(r) != 0;
	usleep(100000);
	kill(watcher, SIGKILL);
	waitpid(watcher, nullptr, 0);
	while (read(opened[0], &byte, 1) == 1)
		seen++;
	EXPECT_EQ(failed, 0) << harness::read_file(r.out);
	EXPECT_EQ(seen, 0) << "carol opened a temporary of alice's 0600 file in " << seen << " of " << RUNS << " runs";
	EXPECT_EQ(harness::read_file(dir + "/ring.inc"), FILE_1_3);
	for (int fd : {ready[0], ready[1], opened[0], opened[1]})
		close(fd);
}

}
