/*
 * Never worse than writing in place: each setup is made twice, the tool
 * runs in one copy and a plain in-place writer (fopen "w") in the other,
 * as the same user, and both must end alike: success or failure, and every
 * entry's kind, mode, owner, group, links, inode flags, extended
 * attributes and ACL, with no temporary left.  Where the tool may use its
 * rename, a row also says whether it must (the inode changes) or must not.
 *
 * Other users are numeric uids and gids set from root; run as anyone
 * else, the rows that need root report themselves skipped, with what they
 * do that only root can, and the rest run as the tests' own user (alice,
 * setups.h).
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "expected.h"
#include "harness.h"
#include "setups.h"

namespace {

using namespace expected;
using namespace setups;
namespace need = harness::need;

/* Another user's link in a sticky directory, to a file only root may write. */
void planted_link(const std::string &d)
{
	make_dir(d + "/secret", ROOT, 0, 0700);
	put(d + "/secret/shadow", ROOT, 0, 0600);
	make_dir(d + "/pub", ROOT, 0, 01777);
	ASSERT_EQ(symlink("../secret/shadow", (d + "/pub/x.inc").c_str()), 0);
	ASSERT_EQ(lchown((d + "/pub/x.inc").c_str(), ALICE.uid, ALICE.gid), 0);
}

void alices_group_writable(const std::string &d)
{
	make_dir(d, ALICE, PROJ, 0775);
	put(d + "/ring.inc", ALICE, PROJ, 0664);
}

void alices_world_writable(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0777);
	put(d + "/ring.inc", ALICE, ALICE.gid, 0666);
}

void alices_with_acl_and_attribute(const std::string &d)
{
	alices_file(d, ALICE.gid, 0640);
	setfacl({"-m", "u:2003:rw", d + "/ring.inc"});
	ASSERT_EQ(setxattr((d + "/ring.inc").c_str(), "user.origin", "scene", 5, 0), 0);
}

void alices_with_narrow_group_entry(const std::string &d)
{
	alices_file(d, PROJ, 0660);
	setfacl({"-m", "g::r,m::rw", d + "/ring.inc"});
}

void default_acl_after_the_file(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
	setfacl({"-d", "-m", "u:2003:rw", d});
}

void default_acl_new_file(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	setfacl({"-d", "-m", "u:2003:rw", d});
}

void two_files(const std::string &d)
{
	put(d + "/ring.inc", ROOT, 0, 0644);
	put(d + "/other.inc", ROOT, 0, 0644);
}

/* In the run's own mount namespace: other.inc is bound over ring.inc. */
void bind_other_over_ring(const std::string &d)
{
	if (!harness::own_mount_namespace() ||
	    mount((d + "/other.inc").c_str(), (d + "/ring.inc").c_str(), nullptr, MS_BIND, nullptr) != 0)
		_exit(125);
}

/*
 * In the run's own mount namespace: the row's directory is bound over
 * itself, read-only, and entered again, since the working directory
 * entered before the mount is still the writable one.
 */
void read_only_mount(const std::string &d)
{
	if (!harness::own_mount_namespace() ||
	    mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
	    mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 || chdir(d.c_str()) != 0)
		_exit(125);
}

void alices_in_sticky_directory(const std::string &d)
{
	make_dir(d, ROOT, 0, 01777);
	put(d + "/ring.inc", ALICE, ALICE.gid, 0666);
}

/* ring.inc at the end of a path of 4,095 bytes (PATH_MAX less its terminator), relative to d. */
const std::string DEEP = [] {
	std::string path;
	while (path.size() + 200 + 9 < 4095)
		path += std::string(200, 'd') + "/";
	path += std::string(4095 - path.size() - 9, 'e') + "/ring.inc";
	return path;
}();

void deep_file(const std::string &d)
{
	int dir = open(d.c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(dir, 0);
	for (size_t start = 0, slash; (slash = DEEP.find('/', start)) != std::string::npos; start = slash + 1) {
		std::string part = DEEP.substr(start, slash - start);
		ASSERT_EQ(mkdirat(dir, part.c_str(), 0755), 0);
		int sub = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
		close(dir);
		dir = sub;
		ASSERT_GE(dir, 0);
	}
	int fd = openat(dir, "ring.inc", O_WRONLY | O_CREAT, 0644);
	EXPECT_EQ(write(fd, PRECIOUS_TEXT.data(), PRECIOUS_TEXT.size()), (ssize_t)PRECIOUS_TEXT.size());
	close(fd);
	close(dir);
}

/* The i-th of 16 directories of 249 bytes, which make a directory part of 4,000 bytes. */
std::string long_directory(int i)
{
	return std::string(249, (char)('a' + i));
}

/* ring.inc below the 16 directories: a path of 4,008 bytes */
const std::string BELOW_LONG_DIRECTORIES = [] {
	std::string path;
	for (int i = 0; i < 16; i++)
		path.append(long_directory(i)).append("/");
	return path.append("ring.inc");
}();

void alices_file_below_long_directories(const std::string &d)
{
	std::string dir = d;
	make_dir(dir, ALICE, ALICE.gid, 0755);
	for (int i = 0; i < 16; i++) {
		dir.append("/").append(long_directory(i));
		make_dir(dir, ALICE, ALICE.gid, 0755);
	}
	put(d + "/" + BELOW_LONG_DIRECTORIES, ALICE, ALICE.gid, 0644);
}

void dangling_into_missing_directory(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	ASSERT_EQ(symlink("missing/ring.inc", (d + "/ring.inc").c_str()), 0);
}

void alices_link_to_her_file(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	make_dir(d + "/real", ALICE, ALICE.gid, 0755);
	put(d + "/real/ring.inc", ALICE, ALICE.gid, 0644);
	ASSERT_EQ(symlink("real/ring.inc", (d + "/ring.inc").c_str()), 0);
	ASSERT_EQ(lchown((d + "/ring.inc").c_str(), ALICE.uid, ALICE.gid), 0);
}

void link_to_itself(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	ASSERT_EQ(symlink("ring.inc", (d + "/ring.inc").c_str()), 0);
}

const std::string NAME_255 = std::string(251, 'n') + ".inc";

void alices_directory(const std::string &d) { make_dir(d, ALICE, ALICE.gid, 0755); }

void alices_255_byte_name(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	put(d + "/" + NAME_255, ALICE, ALICE.gid, 0644);
}

void immutable_directory(const std::string &d)
{
	put(d + "/ring.inc", ROOT, 0, 0644);
	add_flag(d, FS_IMMUTABLE_FL);
}

void alices_nodump(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
	add_flag(d + "/ring.inc", FS_NODUMP_FL);
}

void carols_file_in_a_sticky_directory(const std::string &d)
{
	make_dir(d, ROOT, 0, 01777);
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
}

void carols_fifo_in_a_sticky_directory(const std::string &d)
{
	make_dir(d, ROOT, 0, 01777);
	ASSERT_EQ(mkfifo((d + "/ring.inc").c_str(), 0666), 0);
	ASSERT_EQ(lchown((d + "/ring.inc").c_str(), CAROL.uid, CAROL.gid), 0);
}

/* She may make and rename entries in it, not list it. */
void alices_in_an_unlistable_directory(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
	ASSERT_EQ(chmod(d.c_str(), 0300), 0);
}

void append_only_directory(const std::string &d)
{
	put(d + "/ring.inc", ROOT, 0, 0644);
	add_flag(d, FS_APPEND_FL);
}

void empty_append_only_directory(const std::string &d)
{
	add_flag(d, FS_APPEND_FL);
}

/* What the tool must do with the inode of the path's file, beyond ending as in place. */
enum Inode { RENAMED, KEPT, EITHER };

/* Where standard output goes: a log beside the directory, nowhere (>&-), or the row's file read-only (1<file). */
enum Standard { TO_LOG, CLOSED, READS_THE_FILE };

struct SameFileCase {
	const char *name;
	void (*setup)(const std::string &dir) = nullptr;
	RingFile ring = {};		/* the one file, where no setup is given */
	User user;
	std::string path;
	Inode inode;
	void (*in_child)(const std::string &dir) = nullptr;
	unsigned needs = 0;
	bool refused = false;		/* both must fail: the setup is refused as in place refuses it */
	Standard standard_output = TO_LOG;
	long open_files = -1;		/* RLIMIT_NOFILE */
};

const SameFileCase same_file_cases[] = {
	/* where the symlink protection is on, both are refused; where off, both write it */
	{.name = "RootThroughALinkPlantedToARootOnlyFile", .setup = planted_link, .user = ROOT, .path = "pub/x.inc",
	 .inode = EITHER, .needs = need::ROOT_RUN | need::OWNERS},
	{.name = "BobWritesAlicesGroupWritableFile", .setup = alices_group_writable, .user = BOB, .path = "ring.inc",
	 .inode = KEPT, .needs = need::OTHER_USERS | need::OWNERS},
	{.name = "CarolWritesAlicesWorldWritableFile", .setup = alices_world_writable, .user = CAROL,
	 .path = "ring.inc", .inode = KEPT, .needs = need::OTHER_USERS | need::OWNERS},
	{.name = "AliceWritesHerFileInAForeignGroup", .ring = {&ALICE, PROJ, 0644}, .user = ALICE, .path = "ring.inc",
	 .inode = KEPT, .needs = need::OWNERS},
	{.name = "AliceWritesHerFileWithANamedAclAndAnAttribute", .setup = alices_with_acl_and_attribute,
	 .user = ALICE, .path = "ring.inc", .inode = RENAMED, .needs = need::SETFACL},
	{.name = "AliceWritesHerFileWithANarrowGroupEntry", .setup = alices_with_narrow_group_entry,
	 .user = ALICE_IN_PROJ, .path = "ring.inc", .inode = RENAMED,
	 .needs = need::SETFACL | need::OTHER_USERS | need::OWNERS},
	{.name = "AliceWritesHerFileBelowADefaultAcl", .setup = default_acl_after_the_file, .user = ALICE,
	 .path = "ring.inc", .inode = RENAMED, .needs = need::SETFACL},
	{.name = "AliceWritesANewFileBelowADefaultAcl", .setup = default_acl_new_file, .user = ALICE,
	 .path = "ring.inc", .inode = EITHER, .needs = need::SETFACL},
	{.name = "RootWritesAFileBoundOverAnother", .setup = two_files, .user = ROOT, .path = "ring.inc",
	 .inode = KEPT, .in_child = bind_other_over_ring, .needs = need::ROOT_RUN | need::MOUNTS},
	/* opened as fopen opens it, so that a read-only mount refuses it at the open */
	{.name = "AliceIsRefusedHerFileOnAReadOnlyMount", .ring = {&ALICE, ALICE.gid, 0644}, .user = ALICE,
	 .path = "ring.inc", .inode = KEPT, .in_child = read_only_mount, .needs = need::MOUNTS, .refused = true},
	{.name = "CarolWritesAlicesFileInAStickyDirectory", .setup = alices_in_sticky_directory, .user = CAROL,
	 .path = "ring.inc", .inode = KEPT, .needs = need::OTHER_USERS | need::OWNERS},
	/* the kernel's protections of shared sticky directories apply to an open that may create */
	{.name = "CarolIsRefusedAlicesFileInAStickyDirectory", .setup = alices_in_sticky_directory, .user = CAROL,
	 .path = "ring.inc", .inode = KEPT, .needs = need::OTHER_USERS | need::OWNERS | need::PROTECTED_REGULAR,
	 .refused = true},
	{.name = "RootIsRefusedCarolsFileInAStickyDirectory", .setup = carols_file_in_a_sticky_directory,
	 .user = ROOT, .path = "ring.inc", .inode = KEPT, .needs = need::ROOT_RUN | need::OWNERS | need::PROTECTED_REGULAR,
	 .refused = true},
	{.name = "RootIsRefusedCarolsFifoInAStickyDirectory", .setup = carols_fifo_in_a_sticky_directory,
	 .user = ROOT, .path = "ring.inc", .inode = KEPT, .needs = need::ROOT_RUN | need::OWNERS | need::PROTECTED_FIFOS,
	 .refused = true},
	{.name = "RootWritesAPathOf4095Bytes", .setup = deep_file, .user = ROOT, .path = DEEP, .inode = EITHER,
	 .needs = need::ROOT_RUN},
	{.name = "RootWritesAlicesFile", .ring = {&ALICE, PROJ, 0640}, .user = ROOT, .path = "ring.inc",
	 .inode = RENAMED, .needs = need::ROOT_RUN | need::OWNERS},
	{.name = "RootWritesASetUserIdFile", .ring = {&ROOT, 0, 04755}, .user = ROOT, .path = "ring.inc",
	 .inode = RENAMED, .needs = need::ROOT_RUN},
	{.name = "RootWritesASetGroupIdFile", .ring = {&ROOT, 0, 02755}, .user = ROOT, .path = "ring.inc",
	 .inode = RENAMED, .needs = need::ROOT_RUN},
	{.name = "RootWritesAStickyFile", .ring = {&ROOT, 0, 01644}, .user = ROOT, .path = "ring.inc", .inode = RENAMED,
	 .needs = need::ROOT_RUN},
	{.name = "AliceThroughALinkIntoAMissingDirectory", .setup = dangling_into_missing_directory, .user = ALICE,
	 .path = "ring.inc", .inode = EITHER},
	/* a link stays a link, and the file it leads to is replaced by a rename in its own directory */
	{.name = "AliceWritesThroughALinkToHerFile", .setup = alices_link_to_her_file, .user = ALICE,
	 .path = "ring.inc", .inode = RENAMED},
	{.name = "AliceThroughALinkToItself", .setup = link_to_itself, .user = ALICE, .path = "ring.inc",
	 .inode = EITHER},
	{.name = "AliceWritesANewFileWithA255ByteName", .setup = alices_directory, .user = ALICE, .path = NAME_255,
	 .inode = EITHER},
	{.name = "AliceWritesHerFileWithA255ByteName", .setup = alices_255_byte_name, .user = ALICE,
	 .path = NAME_255, .inode = RENAMED},
	{.name = "RootWritesAFileInAnImmutableDirectory", .setup = immutable_directory, .user = ROOT,
	 .path = "ring.inc", .inode = KEPT, .needs = need::ROOT_RUN | need::INODE_FLAGS},
	/* no temporary can be removed from an append-only directory, so none is made */
	{.name = "RootWritesAFileInAnAppendOnlyDirectory", .setup = append_only_directory, .user = ROOT,
	 .path = "ring.inc", .inode = KEPT, .needs = need::ROOT_RUN | need::INODE_FLAGS},
	{.name = "RootWritesANewFileInAnAppendOnlyDirectory", .setup = empty_append_only_directory, .user = ROOT,
	 .path = "ring.inc", .inode = EITHER, .needs = need::ROOT_RUN | need::INODE_FLAGS},
	{.name = "AliceWritesHerNoDumpFile", .setup = alices_nodump, .user = ALICE, .path = "ring.inc",
	 .inode = RENAMED},
	{.name = "AliceWritesHerWriteOnlyFile", .ring = {&ALICE, ALICE.gid, 0200}, .user = ALICE, .path = "ring.inc",
	 .inode = RENAMED},
	{.name = "AliceIsRefusedHerReadOnlyFile", .ring = {&ALICE, ALICE.gid, 0444}, .user = ALICE, .path = "ring.inc",
	 .inode = KEPT, .refused = true},
	{.name = "AliceWritesHerFileInADirectorySheCannotList", .setup = alices_in_an_unlistable_directory,
	 .user = ALICE, .path = "ring.inc", .inode = RENAMED},
	/* the file takes no closed standard stream's number; the report is lost, and the tool says so */
	{.name = "AliceWritesHerFileWithStandardOutputClosed", .ring = {&ALICE, ALICE.gid, 0644}, .user = ALICE,
	 .path = "ring.inc", .inode = RENAMED, .standard_output = CLOSED},
	/* standard output that only reads the file is not writing it */
	{.name = "AliceWritesHerFileThatStandardOutputReads", .ring = {&ALICE, ALICE.gid, 0644}, .user = ALICE,
	 .path = "ring.inc", .inode = RENAMED, .standard_output = READS_THE_FILE},
	/* room for the file, not for its directory: written in place */
	{.name = "AliceWritesANewFileWithFourDescriptors", .setup = alices_directory, .user = ALICE,
	 .path = "ring.inc", .inode = EITHER, .needs = need::NATIVE, .open_files = 4},
	{.name = "AliceWritesHerFileWithFourDescriptors", .ring = {&ALICE, ALICE.gid, 0644}, .user = ALICE,
	 .path = "ring.inc", .inode = KEPT, .needs = need::NATIVE, .open_files = 4},
	/* a directory part of any length below PATH_MAX is held, and the file in it replaced */
	{.name = "AliceWritesHerFileBelowADirectoryPartOf4000Bytes", .setup = alices_file_below_long_directories,
	 .user = ALICE, .path = BELOW_LONG_DIRECTORIES, .inode = RENAMED},
};

void PrintTo(const SameFileCase &c, std::ostream *os)
{
	*os << c.name;
}


class SameFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, EndsAsWritingInPlaceEnds)
{
	const SameFileCase &c = GetParam();
	QDL_SKIP_WITHOUT(need::POSIX | c.needs);

	harness::Scratch scratch;
	std::string base = scratch.path, tool = base + "/qdl", writer = base + "/writer";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	ASSERT_TRUE(harness::copy_program(IN_PLACE_WRITER, writer));

	harness::Run settings;
	settings.in_child = c.in_child;
	settings.open_files = c.open_files;
	std::string tool_dir = base + "/tool", in_place_dir = base + "/in-place";
	harness::Run with_tool = harness::run_of(harness::launch_words(tool, {"1", "3", c.path}), tool_dir, c.user,
		tool_dir + ".out", tool_dir + ".err", settings);
	harness::Run in_place = harness::run_of(harness::launch_words(writer, {c.path, FILE_1_3}), in_place_dir, c.user,
		in_place_dir + ".out", in_place_dir + ".err", settings);
	setup_log = base + "/setup.log";
	int readers[2] = {-1, -1}, *reader = readers;
	for (harness::Run *r : {&with_tool, &in_place}) {
		make_dir(r->dir, harness::current_user(), getegid(), 0755);
		if (c.setup)
			c.setup(r->dir);
		else
			put_ring(r->dir, c.ring);
		std::string path = r->dir + "/" + c.path;
		/* a named pipe has a reader, so that neither run waits for one */
		struct stat st;
		if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
			*reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		reader++;
		if (c.standard_output == CLOSED)
			r->stdout_fd = harness::CLOSED;
		if (c.standard_output == READS_THE_FILE)
			r->stdout_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	}
	if (HasFatalFailure())
		return;
	harness::HeldInode before(with_tool.dir + "/" + c.path);

	int tool_status = harness::run(with_tool), writer_status = harness::run(in_place);
	for (harness::Run *r : {&with_tool, &in_place})
		if (r->stdout_fd >= 0)
			close(r->stdout_fd);
	for (int fd : readers)
		if (fd >= 0)
			close(fd);
	bool report_lost = c.standard_output != TO_LOG;
	bool tool_wrote = report_lost ? tool_status == 1 && harness::read_file(with_tool.err) == CANNOT_WRITE_OUTPUT :
		tool_status == 0;
	EXPECT_TRUE(tool_status == 0 || tool_status == 1) << tool_status;
	EXPECT_EQ(tool_wrote, writer_status == 0) << "the tool ended with " << tool_status
		<< ", writing in place with " << writer_status << ": " << harness::read_file(with_tool.err);
	if (c.refused) {
		EXPECT_NE(writer_status, 0) << "the setup is not refused";
	}
	if (!report_lost) {
		EXPECT_EQ(harness::read_file(with_tool.out), tool_status == 0 ? success(c.path) : CANNOT_CREATE);
		EXPECT_EQ(harness::read_file(with_tool.err), "");
	}
	EXPECT_EQ(harness::describe_tree(with_tool.dir), harness::describe_tree(in_place.dir));
	ino_t after = harness::inode_of(with_tool.dir + "/" + c.path);
	if (c.inode == RENAMED) {
		EXPECT_NE(after, before.number) << "not replaced by its rename";
	}
	if (c.inode == KEPT) {
		EXPECT_EQ(after, before.number) << "replaced by a rename, where it must be written in place";
	}
}

INSTANTIATE_TEST_SUITE_P(Setups, SameFile, testing::ValuesIn(same_file_cases),
	[](const testing::TestParamInfo<SameFileCase> &info) { return std::string(info.param.name); });

}
