/*
 * Files that only a file system of the test's own, or a terminal, can
 * show: mounted in a mount namespace of the test's own (OwnNamespace),
 * which goes with its mounts when the test ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "expected.h"
#include "harness.h"
#include "setups.h"

namespace {

using namespace expected;
namespace need = harness::need;

/*
 * Two filesystems number their files alike: the first file of a fresh
 * tmpfs has the same inode number in each.  With standard output on one
 * and the output file on the other, the file gets the text and standard
 * output the report.
 */
TEST(StandardOutput, GetsTheReportWhereTheFileOnAnotherFilesystemHasItsInodeNumber)
{
	QDL_SKIP_WITHOUT(need::MOUNTS | need::POSIX);
	harness::Scratch scratch;
	std::string base = scratch.path, a = base + "/a", b = base + "/b";
	ASSERT_FALSE(base.empty());
	mkdir(a.c_str(), 0755);
	mkdir(b.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(mount("qdl-a", a.c_str(), "tmpfs", 0, nullptr), 0);
	ASSERT_EQ(mount("qdl-b", b.c_str(), "tmpfs", 0, nullptr), 0);
	ASSERT_TRUE(harness::write_file(a + "/out.inc", ""));
	ASSERT_TRUE(harness::write_file(b + "/ring.inc", PRECIOUS_TEXT));
	if (harness::inode_of(a + "/out.inc") != harness::inode_of(b + "/ring.inc"))
		GTEST_SKIP() << "this kernel numbers the two tmpfs files apart";
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", b + "/ring.inc"}),
		base, harness::current_user(), a + "/out.inc", base + "/err");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(base + "/err");
	EXPECT_EQ(harness::read_file(b + "/ring.inc"), FILE_1_3);
	EXPECT_EQ(harness::read_file(a + "/out.inc"), success(b + "/ring.inc"));
}

/*
 * A claimed name is moved aside in its own directory before it is removed,
 * which may be on another file system than the working directory: a signal
 * right after the claim leaves nothing.
 */
TEST(ClaimedName, IsRemovedOnAnotherFileSystemThanTheWorkingDirectory)
{
	QDL_SKIP_WITHOUT(need::MOUNTS | need::POSIX | need::PRELOAD);
	harness::Scratch scratch;
	std::string base = scratch.path, mounted = base + "/mounted";
	ASSERT_FALSE(base.empty());
	mkdir(mounted.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(mount("qdl-claim", mounted.c_str(), "tmpfs", 0, nullptr), 0);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "mounted/ring.inc"}),
		base, harness::current_user(), base + "/log");
	r.env = harness::preload(INTERPOSE);
	r.env.push_back("QDL_TEST_RAISE=15");
	r.env.push_back("QDL_TEST_RAISE_AT=create:ring.inc");
	EXPECT_EQ(harness::run(r), harness::KILLED_BY + SIGTERM) << harness::read_file(base + "/log");
	harness::Listing files, meta;
	harness::list_files(mounted, &files, &meta);
	EXPECT_EQ(files, harness::Listing{}) << "the claimed name was left behind";
}

/*
 * Bob writes alice's group-writable file, which fills a file system of
 * one page.  No temporary can be given her owner, so none is written: the
 * file is written in place, which needs no room beside it, as writing in
 * place does.
 */
TEST(FullFileSystem, AFileWrittenInPlaceNeedsNoRoomBesideIt)
{
	QDL_SKIP_WITHOUT(need::MOUNTS | need::POSIX | need::OTHER_USERS | need::OWNERS);
	harness::Scratch scratch;
	std::string base = scratch.path, mounted = base + "/mounted", tool = base + "/qdl", ring = mounted + "/ring.inc";
	ASSERT_FALSE(base.empty());
	/* a copy that bob can reach, wherever the build is */
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	mkdir(mounted.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(mount("qdl-full", mounted.c_str(), "tmpfs", 0, "size=4k"), 0);
	ASSERT_TRUE(harness::write_file(ring, std::string(4096, 'x')));
	ASSERT_EQ(chown(mounted.c_str(), setups::ALICE.uid, setups::PROJ), 0);
	ASSERT_EQ(chmod(mounted.c_str(), 0775), 0);
	ASSERT_EQ(chown(ring.c_str(), setups::ALICE.uid, setups::PROJ), 0);
	ASSERT_EQ(chmod(ring.c_str(), 0664), 0);
	struct statvfs fs;
	ASSERT_EQ(statvfs(mounted.c_str(), &fs), 0);
	ASSERT_EQ(fs.f_bavail, 0u) << "the file leaves room on the file system";
	harness::HeldInode before(ring);
	harness::Run r = harness::run_of(harness::launch_words(tool, {"1", "3", "ring.inc"}), mounted, setups::BOB,
		base + "/log");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(base + "/log");
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	EXPECT_EQ(harness::inode_of(ring), before.number) << "replaced, where it must be written in place";
}

/*
 * A terminal as the output file, hanging up once the run has opened it:
 * the write of the text fails, and the run must fail.  The terminal's name is in /dev: one
 * of the test's own.
 */
TEST(Terminal, HangingUpDuringTheWriteFailsTheRun)
{
	QDL_SKIP_WITHOUT(need::POSIX | need::PRELOAD | need::OWN_DEV);
	harness::Scratch scratch;
	std::string base = scratch.path;
	ASSERT_FALSE(base.empty());
	harness::OwnNamespace ns(true);
	ASSERT_TRUE(ns.made) << "no /dev of the test's own";
	/* the run must not hold the master open too, or nothing hangs up */
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	harness::Hold hold;
	ASSERT_GE(hold.test, 0);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", ptsname(master)}),
		base, harness::current_user(), base + "/out", base + "/err");
	r.env = harness::preload(INTERPOSE);
	r.env.push_back("QDL_TEST_HOLD_AT=write");
	r.hold = &hold;
	pid_t run = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	close(master);
	ASSERT_TRUE(harness::let_go(hold));
	EXPECT_EQ(harness::finish(run), 1);
	EXPECT_EQ(harness::read_file(r.out), CANNOT_WRITE_FILE);
}

/* Runs a command of the host's; its status. */
int command(const std::vector<std::string> &argv, const std::string &log)
{
	return harness::run(harness::run_of(argv, "/tmp", harness::current_user(), log));
}

/*
 * On ext4 with inline data, a tiny file keeps its text in its inode, and
 * says so in a flag that no one can set; its temporary, still empty, has
 * no such flag.  The file is replaced all the same, since only the flags
 * a user can set make it another file.
 */
TEST(InlineData, ATinyFileIsReplacedByItsRename)
{
	QDL_SKIP_WITHOUT(need::LOOP_EXT4 | need::POSIX);
	harness::Scratch scratch;
	std::string base = scratch.path, image = base + "/ext4.img", mnt = base + "/mnt", log = base + "/log";
	std::string ring = mnt + "/ring.inc";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(harness::write_file(image, ""));
	ASSERT_EQ(truncate(image.c_str(), 8 << 20), 0);
	ASSERT_EQ(command({"mkfs.ext4", "-q", "-F", "-O", "inline_data", image}, log), 0) << harness::read_file(log);
	mkdir(mnt.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(command({"mount", "-o", "loop", image, mnt}, log), 0) << harness::read_file(log);
	ASSERT_TRUE(harness::write_file(ring, PRECIOUS_TEXT));
	int flags = 0, fd = open(ring.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
	close(fd);
	ASSERT_TRUE(flags & FS_INLINE_DATA_FL) << "the tiny file's text is not inline";
	/* held, so that its number stays its own */
	harness::HeldInode before(ring);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), mnt,
		harness::current_user(), log);
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(log);
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	ino_t after = harness::inode_of(ring);
	EXPECT_TRUE(after != 0 && after != before.number) << "written in place, where it must be replaced";
}

}
