/*
 * Files that only a file system of the test's own, or a terminal, can
 * show: mounted in a mount namespace of the test's own (OwnNamespace),
 * which goes with its mounts when the test ends.  Then the rows of faults
 * the other tables let through, each its own setup.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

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

/* The rows below each show one fault of the writer that the tables above let through. */

/* The run of the tool on ring.inc in dir, as the tests' own user, with the preloaded library. */
harness::Run preloaded_run(const std::string &dir, const std::string &log, harness::Hold *hold, const char *hold_at)
{
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), dir,
		harness::current_user(), log + ".out", log + ".err");
	r.env = harness::preload(INTERPOSE);
	r.hold = hold;
	if (hold_at)
		r.env.push_back(std::string("QDL_TEST_HOLD_AT=") + hold_at);
	return r;
}

/*
 * ramfs reports no attributes of its files: whether a directory of it
 * keeps every entry made in it (append-only) cannot be told, so the file
 * is written in place.
 */
TEST(NoAttributes, AFileOnRamfsIsWrittenInPlace)
{
	QDL_SKIP_WITHOUT(need::MOUNTS | need::POSIX);
	harness::Scratch scratch;
	std::string base = scratch.path, mounted = base + "/mounted", ring = mounted + "/ring.inc";
	ASSERT_FALSE(base.empty());
	mkdir(mounted.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(mount("qdl-ramfs", mounted.c_str(), "ramfs", 0, nullptr), 0) << "no ramfs of the test's own";
	ASSERT_TRUE(harness::write_file(ring, PRECIOUS_TEXT));
	harness::HeldInode before(ring);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}),
		mounted, harness::current_user(), base + "/log");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(base + "/log");
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	EXPECT_EQ(harness::inode_of(ring), before.number) << "replaced, where it must be written in place";
}

/* Two runs draw two names for their temporaries: another user cannot make the names a run will draw. */
TEST(HeldRunFaults, TwoRunsDrawTwoTemporaryNames)
{
	QDL_SKIP_WITHOUT(need::POSIX | need::PRELOAD);
	harness::Scratch scratch;
	std::string base = scratch.path, dirs[2] = {base + "/one", base + "/two"}, names[2];
	ASSERT_FALSE(base.empty());
	harness::Hold holds[2];
	pid_t runs[2];
	for (int i = 0; i < 2; i++) {
		mkdir(dirs[i].c_str(), 0755);
		ASSERT_TRUE(harness::write_file(dirs[i] + "/ring.inc", PRECIOUS_TEXT));
		runs[i] = harness::start(preloaded_run(dirs[i], dirs[i], &holds[i], nullptr));
		ASSERT_TRUE(harness::wait_until_held(holds[i])) << "run " << i << " was never held";
		names[i] = harness::temporary_in(dirs[i]);
	}
	for (int i = 0; i < 2; i++) {
		harness::let_go(holds[i]);
		EXPECT_EQ(harness::finish(runs[i]), 0);
		EXPECT_EQ(names[i].rfind(".ring.inc.", 0), 0u) << names[i];
	}
	EXPECT_NE(names[0], names[1]);
}

/*
 * A second signal, arriving while the handler of the first moves the
 * claimed name aside, waits until the handler is done: the claim goes.
 */
TEST(HeldRunFaults, ASecondSignalDuringTheRemovalOfTheClaimLeavesNothing)
{
	QDL_SKIP_WITHOUT(need::POSIX | need::PRELOAD);
	harness::Scratch scratch;
	std::string base = scratch.path, dir = base + "/work";
	ASSERT_FALSE(base.empty());
	mkdir(dir.c_str(), 0755);
	harness::Hold hold;
	harness::Run r = preloaded_run(dir, base + "/run", &hold, "moved:ring.inc");
	r.env.push_back("QDL_TEST_RAISE=" + std::to_string(SIGTERM));
	pid_t run = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	ASSERT_EQ(kill(run, SIGUSR1), 0);
	harness::let_go(hold);
	int status = harness::finish(run);
	EXPECT_TRUE(status == harness::KILLED_BY + SIGTERM || status == harness::KILLED_BY + SIGUSR1) << status;
	harness::Listing files, meta;
	harness::list_files(dir, &files, &meta);
	EXPECT_EQ(files, harness::Listing{}) << "the claim is left";
}

/*
 * Whether the process sleeps in an open: the kernel's wait for the other
 * end of a named pipe, or a sleep in the system call openat.
 */
bool waits_in_open(pid_t pid)
{
	std::string proc = "/proc/" + std::to_string(pid);
	std::string where = harness::read_file(proc + "/wchan"), call = harness::read_file(proc + "/syscall");
	std::string stat = harness::read_file(proc + "/stat");
	size_t after_name = stat.rfind(") ");
	bool sleeping = after_name != std::string::npos && stat.compare(after_name + 2, 1, "S") == 0;
	return where == "wait_for_partner" || where == "fifo_open" ||
		(sleeping && call.rfind(std::to_string(SYS_openat) + " ", 0) == 0);
}

/*
 * A named pipe at the name, whose reader comes only once the run waits
 * for one in its open: the run waits, as fopen does, and writes.
 */
TEST(HeldRunFaults, APipeWhoseReaderComesLaterIsWaitedFor)
{
	QDL_SKIP_WITHOUT(need::POSIX | need::NATIVE);
	harness::Scratch scratch;
	std::string base = scratch.path, pipe = base + "/ring.inc";
	ASSERT_FALSE(base.empty());
	ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), base,
		harness::current_user(), base + "/out", base + "/err");
	pid_t run = harness::start(r);
	ASSERT_GT(run, 0);
	/* the run waits in its open of the pipe, or has ended */
	for (;;) {
		siginfo_t info = {};
		if ((waitid(P_PID, run, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run) ||
		    waits_in_open(run))
			break;
		sched_yield();
	}
	int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(reader, 0);
	ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
	std::string got;
	char buf[4096];
	for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
		got.append(buf, (size_t)n);
	close(reader);
	EXPECT_EQ(harness::finish(run), 0) << harness::read_file(r.err);
	EXPECT_EQ(got, FILE_1_3);
	EXPECT_EQ(harness::read_file(r.out), success("ring.inc"));
}


/* An image of size bytes beside the test, made by mkfs's words with the image's path last. */
bool make_image(const std::string &image, std::vector<std::string> mkfs, off_t size, const std::string &log)
{
	mkfs.push_back(image);
	return harness::write_file(image, "") && truncate(image.c_str(), size) == 0 && command(mkfs, log) == 0;
}

/* The quota project of the file at path; -1 where it cannot be read. */
long project_of(const std::string &path)
{
	struct fsxattr fsx;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	bool read = fd >= 0 && ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0;
	if (fd >= 0)
		close(fd);
	return read ? (long)fsx.fsx_projid : -1;
}

bool set_project(const std::string &path, uint32_t project)
{
	struct fsxattr fsx;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	bool set = fd >= 0 && ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0 &&
		(fsx.fsx_projid = project, ioctl(fd, FS_IOC_FSSETXATTR, &fsx) == 0);
	if (fd >= 0)
		close(fd);
	return set;
}

/*
 * XFS, which keeps a quota project for every file whether quotas are on
 * or not, on a loop image mounted at mnt, in the test's own namespace by
 * then; ring.inc there of project 7.
 */
void mount_xfs_with_a_file_of_project_7(const std::string &base, const std::string &mnt)
{
	std::string image = base + "/xfs.img", log = base + "/log";
	ASSERT_TRUE(make_image(image, {"mkfs.xfs", "-q", "-f"}, 300 << 20, log)) << harness::read_file(log);
	mkdir(mnt.c_str(), 0755);
	ASSERT_EQ(command({"mount", "-o", "loop", image, mnt}, log), 0)
		<< "the file system could not be mounted: " << harness::read_file(log);
	ASSERT_TRUE(harness::write_file(mnt + "/ring.inc", PRECIOUS_TEXT));
	ASSERT_TRUE(set_project(mnt + "/ring.inc", 7));
}

/* A file of quota project 7 is replaced, and the file at the name keeps the project. */
TEST(QuotaProject, AFileOfAProjectIsReplacedAndKeepsIt)
{
	QDL_SKIP_WITHOUT(need::LOOP_XFS | need::PROJECTS | need::POSIX);
	harness::Scratch scratch;
	std::string base = scratch.path, mnt = base + "/mnt", ring = mnt + "/ring.inc";
	ASSERT_FALSE(base.empty());
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	mount_xfs_with_a_file_of_project_7(base, mnt);
	ASSERT_FALSE(HasFatalFailure());
	harness::HeldInode before(ring);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), mnt,
		harness::current_user(), base + "/run");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(base + "/run");
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	ino_t after = harness::inode_of(ring);
	EXPECT_TRUE(after != 0 && after != before.number) << "written in place, where it must be replaced";
	EXPECT_EQ(project_of(ring), 7) << "the project";
}

/* The project changed after the sync is a change to the file: it is written in place, and keeps it. */
TEST(QuotaProject, AProjectChangedAfterTheSyncIsKept)
{
	QDL_SKIP_WITHOUT(need::LOOP_XFS | need::PROJECTS | need::POSIX | need::PRELOAD);
	harness::Scratch scratch;
	std::string base = scratch.path, mnt = base + "/mnt", ring = mnt + "/ring.inc";
	ASSERT_FALSE(base.empty());
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	mount_xfs_with_a_file_of_project_7(base, mnt);
	ASSERT_FALSE(HasFatalFailure());
	harness::HeldInode before(ring);
	harness::Hold hold;
	harness::Run r = preloaded_run(mnt, base + "/run", &hold, nullptr);
	pid_t run = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	EXPECT_TRUE(set_project(ring, 8));
	harness::let_go(hold);
	EXPECT_EQ(harness::finish(run), 0) << harness::read_file(r.err);
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	EXPECT_EQ(harness::inode_of(ring), before.number) << "replaced, where it must be written in place";
	EXPECT_EQ(project_of(ring), 8) << "the project";
}

/*
 * On btrfs, a file without copy on write (chattr +C, which only an empty
 * file takes) is replaced by a temporary given the flag while it is
 * empty still.
 */
TEST(NoCopyOnWrite, AFileWithoutCopyOnWriteIsReplacedAndKeepsTheFlag)
{
	QDL_SKIP_WITHOUT(need::LOOP_BTRFS | need::POSIX);
	harness::Scratch scratch;
	std::string base = scratch.path, image = base + "/btrfs.img", mnt = base + "/mnt", ring = mnt + "/ring.inc";
	std::string log = base + "/log";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(make_image(image, {"mkfs.btrfs", "-q", "-f"}, 128 << 20, log)) << harness::read_file(log);
	mkdir(mnt.c_str(), 0755);
	harness::OwnNamespace ns;
	ASSERT_TRUE(ns.made) << "no mount namespace of the test's own";
	ASSERT_EQ(command({"mount", "-o", "loop", image, mnt}, log), 0)
		<< "the file system could not be mounted: " << harness::read_file(log);
	ASSERT_TRUE(harness::write_file(ring, ""));
	setups::add_flag(ring, FS_NOCOW_FL);
	ASSERT_FALSE(HasFailure()) << "the flag could not be set";
	ASSERT_TRUE(harness::write_file(ring, PRECIOUS_TEXT));
	harness::HeldInode before(ring);
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), mnt,
		harness::current_user(), base + "/run");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(base + "/run");
	EXPECT_EQ(harness::read_file(ring), FILE_1_3);
	ino_t after = harness::inode_of(ring);
	EXPECT_TRUE(after != 0 && after != before.number) << "written in place, where it must be replaced";
	int flags = 0, fd = open(ring.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
	close(fd);
	EXPECT_TRUE(flags & FS_NOCOW_FL) << "the flag is lost";
}


/*
 * On Windows, a read-only file is refused at its first open: only a
 * refusal of a file that is not read-only may be another run's
 * replacement, and waited out.  Root may write any file a mode forbids, so
 * the file is immutable as well as read-only.  Wine's trace of its file
 * calls counts the opens; the suite's name begins as the end-to-end
 * tables' do, so that the Windows tool's test preset runs it.
 */
TEST(EndToEndOnWindows, AReadOnlyFileIsRefusedAtItsFirstOpen)
{
	QDL_SKIP_WITHOUT(need::WINDOWS | need::INODE_FLAGS);
	harness::Scratch scratch;
	std::string base = scratch.path, work = base + "/work", ring = work + "/ring.inc";
	ASSERT_FALSE(base.empty());
	mkdir(work.c_str(), 0755);
	ASSERT_TRUE(harness::write_file(ring, PRECIOUS_TEXT));
	ASSERT_EQ(chmod(ring.c_str(), 0444), 0);
	setups::add_flag(ring, FS_IMMUTABLE_FL);
	ASSERT_FALSE(HasFailure());
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), work,
		harness::current_user(), base + "/out", base + "/err");
	r.env = {"WINEDEBUG=trace+file"};
	EXPECT_EQ(harness::run(r), 1);
	/* each open of the existing name for writing: "open always", creation 4 */
	std::string trace = harness::read_file(r.err);
	int opens = 0;
	for (size_t start = 0, end; start < trace.size(); start = end + 1) {
		end = trace.find('\n', start);
		std::string line = trace.substr(start, end - start);
		if (line.find("CreateFileW L\"ring.inc\" GENERIC_WRITE") != std::string::npos &&
		    line.find("creation 4 ") != std::string::npos)
			opens++;
		if (end == std::string::npos)
			break;
	}
	EXPECT_EQ(opens, 1) << "opened more than once: the refusal was waited out";
	EXPECT_EQ(harness::read_file(ring), PRECIOUS_TEXT);
}


/* Where the run's child sends the listener of the filter that notify_writes installs. */
int listener_channel = -1;

/* A message of one byte that carries a descriptor, as SCM_RIGHTS passes it. */
struct DescriptorMessage {
	char byte = 'l';
	struct iovec iov = {&byte, 1};
	struct msghdr message = {};
	/* last: its header ends in an array of no size */
	union {
		struct cmsghdr header;
		char room[CMSG_SPACE(sizeof(int))];
	} control = {};

	DescriptorMessage()
	{
		message.msg_iov = &iov;
		message.msg_iovlen = 1;
		message.msg_control = control.room;
		message.msg_controllen = sizeof control.room;
	}
	DescriptorMessage(const DescriptorMessage &) = delete;
	DescriptorMessage &operator=(const DescriptorMessage &) = delete;
};

/*
 * Installed in the run's child before wine starts: every write of the run
 * waits until the test, told of it, lets it go on.
 */
void notify_writes(const std::string &)
{
	struct sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 2, 0),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
	};
	struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
	int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
	DescriptorMessage m;
	struct cmsghdr *c = CMSG_FIRSTHDR(&m.message);
	c->cmsg_level = SOL_SOCKET;
	c->cmsg_type = SCM_RIGHTS;
	c->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(c), &listener, sizeof listener);
	if (listener < 0 || sendmsg(listener_channel, &m.message, 0) != 1)
		_exit(125);
	close(listener);
	close(listener_channel);
}

int receive_listener(int channel)
{
	DescriptorMessage m;
	int listener = -1;
	if (recvmsg(channel, &m.message, 0) == 1 && CMSG_FIRSTHDR(&m.message) != nullptr)
		memcpy(&listener, CMSG_DATA(CMSG_FIRSTHDR(&m.message)), sizeof listener);
	return listener;
}

/*
 * Lets every write of the run go on, but one to its temporary, which waits
 * (and, interrupted by a signal, waits again) until the run ends; held is
 * written to once the first such write waits.
 */
void hold_writes_to_the_temporary(int listener, int held)
{
	bool told = false;
	for (;;) {
		/* the filter's end: every process it was installed in has ended */
		struct pollfd p = {listener, POLLIN, 0};
		if (poll(&p, 1, -1) < 0 && errno == EINTR)
			continue;
		if (!(p.revents & POLLIN))
			break;
		struct seccomp_notif notice = {};
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notice) != 0) {
			if (errno == EINTR || errno == ENOENT)
				continue;
			break;
		}
		char link[PATH_MAX] = "";
		std::string fd = "/proc/" + std::to_string(notice.pid) + "/fd/" +
			std::to_string(notice.data.args[0] & 0xffffffff);
		ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
		if (n > 0 && std::string(link, (size_t)n).find("/.ring.inc.") != std::string::npos) {
			if (!told && write(held, "h", 1) == 1)
				told = true;
			continue;
		}
		struct seccomp_notif_resp response = {};
		response.id = notice.id;
		response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
		/* a kernel that cannot let the call go on (before 5.5) would keep the run waiting: the test ends it */
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT) {
			if (!told && write(held, "x", 1) == 1)
				told = true;
			break;
		}
	}
	if (!told)
		close(held);
}

/*
 * On Windows, Ctrl+C while the run writes its temporary removes the
 * temporary and the name it claimed.  The write waits, held by a seccomp
 * filter of the test's (Linux sees wine's writes), while the console's
 * handler runs on a thread of its own.
 */
TEST(EndToEndOnWindows, CtrlCDuringTheWriteLeavesNothing)
{
	QDL_SKIP_WITHOUT(need::WINDOWS | need::ROOT_RUN);
#ifndef __x86_64__
	GTEST_SKIP() << "the filter reads x86-64's system calls, where wine runs";
#endif
	harness::Scratch scratch;
	std::string base = scratch.path, work = base + "/work";
	ASSERT_FALSE(base.empty());
	mkdir(work.c_str(), 0755);
	int channel[2], held[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
	ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
	listener_channel = channel[1];
	harness::Run r = harness::run_of(harness::launch_words(harness::tool_under_test(), {"1", "3", "ring.inc"}), work,
		harness::current_user(), base + "/out", base + "/err");
	r.in_child = notify_writes;
	pid_t run = harness::start(r);
	close(channel[1]);
	int listener = receive_listener(channel[0]);
	close(channel[0]);
	if (listener < 0) {
		harness::finish(run);
		GTEST_SKIP() << "this kernel gives no listener of a seccomp filter";
	}
	std::thread holder(hold_writes_to_the_temporary, listener, held[1]);
	char byte = 0;
	bool was_held = read(held[0], &byte, 1) == 1 && byte == 'h';
	if (byte == 'x') {
		kill(run, SIGKILL);
		harness::finish(run);
		holder.join();
		close(listener);
		close(held[0]);
		close(held[1]);
		GTEST_SKIP() << "this kernel cannot let a call held by a seccomp filter go on";
	}
	if (was_held) {
		harness::Listing during, meta;
		harness::list_files(work, &during, &meta);
		EXPECT_EQ(during.size(), 2u) << "the claim and the temporary, while the run writes";
		kill(run, SIGINT);
	} else {
		kill(run, SIGKILL);
	}
	int status = harness::finish(run);
	holder.join();
	close(listener);
	close(held[0]);
	close(held[1]);
	ASSERT_TRUE(was_held) << "the run never wrote its temporary";
	EXPECT_NE(status, 0);
	harness::Listing files, meta;
	harness::list_files(work, &files, &meta);
	EXPECT_EQ(files, harness::Listing{}) << "the claim or the temporary is left";
}

}
