/*
 * Never worse than writing in place: each setup is made twice, the tool
 * runs in one copy and a plain in-place writer (fopen "w") in the other,
 * as the same user, and both must end alike: success or failure, and every
 * entry's kind, mode, owner, group, links, inode flags, extended
 * attributes and ACL, with no temporary left.  Where the tool may use its
 * rename, a row also says whether it must (the inode changes) or must not.
 *
 * Other users are numeric uids and gids set from root; run as anyone
 * else, every row reports itself skipped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

using harness::User;

const gid_t PROJ = 3001;
const User ROOT = {0, 0, {0}};
const User ALICE = {2001, 2001, {2001}};
const User ALICE_IN_PROJ = {2001, 2001, {2001, PROJ}};
const User BOB = {2002, 2002, {2002, PROJ}};
const User CAROL = {2003, 2003, {2003}};

#define RULE "// --------------------------------------------------------------------------\n"
const std::string FILE_1_3 = RULE "// QDL: Quendrel 1.2 (Lite)\n" RULE "// Torus specs:\n"
	"//    Major radius: 2\n//    Minor radius: 1\n//    Outer radius: 3\n//    Inner radius: 1\n"
	RULE "\n"
	"#declare torus = quartic { < 1 0 0 0 2 0 0 2 0 -10 0 0 0 0 0 0 0 0 0 0 "
	"1 0 0 2 0 6 0 0 0 0 1 0 -10 0 9 > }\n";

/* Setup steps, as root.  A failed step fails the row: the setup must be what it says. */
void put(const std::string &path, const User &owner, gid_t group, mode_t mode)
{
	ASSERT_TRUE(harness::write_file(path, "precious scene\n")) << path;
	ASSERT_EQ(chown(path.c_str(), owner.uid, group), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_dir(const std::string &path, const User &owner, gid_t group, mode_t mode)
{
	if (mkdir(path.c_str(), 0700) != 0) {
		ASSERT_EQ(errno, EEXIST) << path;
	}
	ASSERT_EQ(chown(path.c_str(), owner.uid, group), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

/* Where setup commands write, outside the directories compared. */
std::string setup_log;

void setfacl(const std::vector<std::string> &args)
{
	harness::Run r;
	r.argv = {"setfacl"};
	r.argv.insert(r.argv.end(), args.begin(), args.end());
	r.dir = "/tmp";
	r.user = ROOT;
	r.out = r.err = setup_log;
	ASSERT_EQ(harness::run(r), 0) << "setfacl " << args.back() << ": " << harness::read_file(setup_log);
}

void add_flag(const std::string &path, int flag)
{
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK), flags = 0;
	ASSERT_GE(fd, 0) << path;
	EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path;
	flags |= flag;
	EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << path;
	close(fd);
}

/* An existing ring.inc of alice's in her own directory. */
void alices_file(const std::string &d, gid_t group, mode_t mode)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	put(d + "/ring.inc", ALICE, group, mode);
}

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

void alices_in_a_foreign_group(const std::string &d)
{
	alices_file(d, PROJ, 0644);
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
	if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
	    mount((d + "/other.inc").c_str(), (d + "/ring.inc").c_str(), nullptr, MS_BIND, nullptr) != 0)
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
	EXPECT_EQ(write(fd, "precious scene\n", 15), 15);
	close(fd);
	close(dir);
}

void roots_setuid(const std::string &d) { put(d + "/ring.inc", ROOT, 0, 04755); }
void roots_setgid(const std::string &d) { put(d + "/ring.inc", ROOT, 0, 02755); }
void roots_sticky(const std::string &d) { put(d + "/ring.inc", ROOT, 0, 01644); }
void alices_readable_by_group(const std::string &d) { alices_file(d, PROJ, 0640); }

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

void alices_write_only(const std::string &d) { alices_file(d, ALICE.gid, 0200); }

/* What the tool must do with the inode of the path's file, beyond ending as in place. */
enum Inode { RENAMED, KEPT, EITHER };

struct SameFileCase {
	const char *name;
	void (*setup)(const std::string &dir);
	User user;
	std::string path;
	Inode inode;
	void (*in_child)(const std::string &dir) = nullptr;
	bool needs_acl = false;
};

const SameFileCase same_file_cases[] = {
	/* where the symlink protection is on, both are refused; where off, both write it */
	{"RootThroughALinkPlantedToARootOnlyFile", planted_link, ROOT, "pub/x.inc", EITHER},
	{"BobWritesAlicesGroupWritableFile", alices_group_writable, BOB, "ring.inc", KEPT},
	{"CarolWritesAlicesWorldWritableFile", alices_world_writable, CAROL, "ring.inc", KEPT},
	{"AliceWritesHerFileInAForeignGroup", alices_in_a_foreign_group, ALICE, "ring.inc", KEPT},
	{"AliceWritesHerFileWithANamedAclAndAnAttribute", alices_with_acl_and_attribute, ALICE, "ring.inc",
	 RENAMED, nullptr, true},
	{"AliceWritesHerFileWithANarrowGroupEntry", alices_with_narrow_group_entry, ALICE_IN_PROJ, "ring.inc",
	 RENAMED, nullptr, true},
	{"AliceWritesHerFileBelowADefaultAcl", default_acl_after_the_file, ALICE, "ring.inc", RENAMED, nullptr, true},
	{"AliceWritesANewFileBelowADefaultAcl", default_acl_new_file, ALICE, "ring.inc", EITHER, nullptr, true},
	{"RootWritesAFileBoundOverAnother", two_files, ROOT, "ring.inc", KEPT, bind_other_over_ring},
	{"CarolWritesAlicesFileInAStickyDirectory", alices_in_sticky_directory, CAROL, "ring.inc", KEPT},
	{"RootWritesAPathOf4095Bytes", deep_file, ROOT, DEEP, EITHER},
	{"RootWritesAlicesFile", alices_readable_by_group, ROOT, "ring.inc", RENAMED},
	{"RootWritesASetUserIdFile", roots_setuid, ROOT, "ring.inc", RENAMED},
	{"RootWritesASetGroupIdFile", roots_setgid, ROOT, "ring.inc", RENAMED},
	{"RootWritesAStickyFile", roots_sticky, ROOT, "ring.inc", RENAMED},
	{"AliceThroughALinkIntoAMissingDirectory", dangling_into_missing_directory, ALICE, "ring.inc", EITHER},
	/* a link stays a link, and the file it leads to is replaced by a rename in its own directory */
	{"AliceWritesThroughALinkToHerFile", alices_link_to_her_file, ALICE, "ring.inc", RENAMED},
	{"AliceThroughALinkToItself", link_to_itself, ALICE, "ring.inc", EITHER},
	{"AliceWritesANewFileWithA255ByteName", alices_directory, ALICE, NAME_255, EITHER},
	{"AliceWritesHerFileWithA255ByteName", alices_255_byte_name, ALICE, NAME_255, RENAMED},
	{"RootWritesAFileInAnImmutableDirectory", immutable_directory, ROOT, "ring.inc", KEPT},
	{"AliceWritesHerNoDumpFile", alices_nodump, ALICE, "ring.inc", RENAMED},
	{"AliceWritesHerWriteOnlyFile", alices_write_only, ALICE, "ring.inc", RENAMED},
};

void PrintTo(const SameFileCase &c, std::ostream *os)
{
	*os << c.name;
}

/* The inode the path leads to, or 0; a path too long to name is not looked at. */
ino_t inode_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SameFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, EndsAsWritingInPlaceEnds)
{
	const SameFileCase &c = GetParam();
	if (geteuid() != 0)
		GTEST_SKIP() << "other users, owners, mounts and inode flags need root";
	if (harness::tool_is_windows())
		GTEST_SKIP() << "owners, modes and ACLs are POSIX's";
	if (c.needs_acl && access("/usr/bin/setfacl", X_OK) != 0)
		GTEST_SKIP() << "setfacl is not installed (Debian: acl)";

	std::string base = harness::make_scratch(), tool = base + "/qdl", writer = base + "/writer";
	ASSERT_FALSE(base.empty());
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	ASSERT_TRUE(harness::copy_program(IN_PLACE_WRITER, writer));

	harness::Run with_tool, in_place;
	setup_log = base + "/setup.log";
	with_tool.dir = base + "/tool";
	in_place.dir = base + "/in-place";
	for (harness::Run *r : {&with_tool, &in_place}) {
		make_dir(r->dir, ROOT, 0, 0755);
		c.setup(r->dir);
		r->user = c.user;
		r->in_child = c.in_child;
		r->out = r->dir + ".out";
		r->err = r->dir + ".err";
	}
	if (HasFatalFailure())
		return;
	with_tool.argv = harness::launch_words(tool);
	with_tool.argv.insert(with_tool.argv.end(), {"1", "3", c.path});
	in_place.argv = harness::launch_words(writer);
	in_place.argv.insert(in_place.argv.end(), {c.path, FILE_1_3});
	ino_t before = inode_of(with_tool.dir + "/" + c.path);

	int tool_status = harness::run(with_tool), writer_status = harness::run(in_place);
	EXPECT_TRUE(tool_status == 0 || tool_status == 1) << tool_status;
	EXPECT_EQ(tool_status == 0, writer_status == 0) << "the tool ended with " << tool_status
		<< ", writing in place with " << writer_status;
	EXPECT_EQ(harness::read_file(with_tool.out), tool_status == 0 ?
		"QDL: Quendrel 1.2 (Lite)\n     output file generated as: " + c.path + "\n" :
		std::string("ERROR: Unable to create output file\n"));
	EXPECT_EQ(harness::read_file(with_tool.err), "");
	EXPECT_EQ(harness::describe_tree(with_tool.dir), harness::describe_tree(in_place.dir));
	ino_t after = inode_of(with_tool.dir + "/" + c.path);
	if (c.inode == RENAMED) {
		EXPECT_NE(after, before) << "not replaced by its rename";
	}
	if (c.inode == KEPT) {
		EXPECT_EQ(after, before) << "replaced by a rename, where it must be written in place";
	}
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

INSTANTIATE_TEST_SUITE_P(Setups, SameFile, testing::ValuesIn(same_file_cases),
	[](const testing::TestParamInfo<SameFileCase> &info) { return std::string(info.param.name); });

/*
 * Races, made deterministic: the run is held right after it has synced its
 * temporary, something happens to the name, and the run goes on.
 */
struct HeldCase {
	const char *name;
	void (*setup)(const std::string &dir);
	User user;
	void (*meanwhile)(const std::string &dir, const std::string &tool);
	int status;
	std::string out;
	std::map<std::string, std::string> after;	/* text of each file left, by name */
	std::map<std::string, uid_t> owners;
	bool at_first_write = false;	/* held there instead of after the sync */
	mode_t mode = 0;		/* of ring.inc after the run, where given */
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
	*os << c.name;
}

void roots_file(const std::string &d)
{
	put(d + "/ring.inc", ROOT, 0, 0644);
}

void shared_directory(const std::string &d)
{
	make_dir(d, ROOT, 0, 0777);
}

void shared_directory_with_alices_file(const std::string &d)
{
	make_dir(d, ROOT, 0, 0777);
	put(d + "/ring.inc", ALICE, ALICE.gid, 0644);
}

void another_run_replaces_it(const std::string &d, const std::string &tool)
{
	harness::Run r;
	r.argv = harness::launch_words(tool);
	r.argv.insert(r.argv.end(), {"0.5", "1", "ring.inc"});
	r.dir = d;
	r.user = ROOT;
	r.out = r.err = d + "/../other-run.log";
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(r.out);
}

void carol_creates_it(const std::string &d, const std::string &)
{
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
}

void alices_own_file(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
}

void the_owner_narrows_the_mode(const std::string &d, const std::string &)
{
	EXPECT_EQ(chmod((d + "/ring.inc").c_str(), 0600), 0);
}

void carols_file_is_renamed_over_it(const std::string &d, const std::string &)
{
	put(d + "/carol.inc", CAROL, CAROL.gid, 0644);
	EXPECT_EQ(rename((d + "/carol.inc").c_str(), (d + "/ring.inc").c_str()), 0);
}

const HeldCase held_cases[] = {
	/* the held run starts again from the name, and its own declaration lands */
	{"AnotherRunReplacesTheFile", roots_file, ROOT, another_run_replaces_it, 0,
	 "QDL: Quendrel 1.2 (Lite)\n     output file generated as: ring.inc\n", {{"ring.inc", FILE_1_3}}, {{"ring.inc", 0}}},
	/* a new file's rename must not replace what appeared at its name */
	{"AnotherUserCreatesTheNewName", shared_directory, ALICE, carol_creates_it, 1,
	 "ERROR: Unable to write output file\n", {{"ring.inc", "precious scene\n"}}, {{"ring.inc", CAROL.uid}}},
	/* the entry must still be the file opened, or nothing is replaced */
	{"AnotherUsersFileTakesTheName", shared_directory_with_alices_file, ALICE, carols_file_is_renamed_over_it, 1,
	 "ERROR: Unable to write output file\n", {{"ring.inc", "precious scene\n"}}, {{"ring.inc", CAROL.uid}}},
	/* a file whose mode changes while it is written is written in place, keeping the new mode */
	{"TheModeChangesDuringTheWrite", alices_own_file, ALICE, the_owner_narrows_the_mode, 0,
	 "QDL: Quendrel 1.2 (Lite)\n     output file generated as: ring.inc\n", {{"ring.inc", FILE_1_3}},
	 {{"ring.inc", ALICE.uid}}, true, 0600},
};

class HeldRun : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldRun, EndsWithOneWholeFileAtTheName)
{
	const HeldCase &c = GetParam();
	if (geteuid() != 0)
		GTEST_SKIP() << "other users need root";
	if (harness::tool_is_windows())
		GTEST_SKIP() << "a Windows tool takes no preloaded library";
	if (harness::tool_is_static())
		GTEST_SKIP() << "a statically linked tool takes no preloaded library";
	std::string base = harness::make_scratch(), tool = base + "/qdl", hold = base + "/sync/hold";
	std::string library = base + "/interpose.so";
	ASSERT_FALSE(base.empty());
	/* copies that the run's user can reach, wherever the build is */
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	ASSERT_TRUE(harness::copy_program(INTERPOSE, library));
	make_dir(base + "/sync", ROOT, 0, 0777);
	harness::Run r;
	r.dir = base + "/work";
	make_dir(r.dir, ROOT, 0, 0755);
	setup_log = base + "/setup.log";
	c.setup(r.dir);
	ASSERT_FALSE(HasFatalFailure());
	r.argv = harness::launch_words(tool);
	r.argv.insert(r.argv.end(), {"1", "3", "ring.inc"});
	r.user = c.user;
	r.out = base + "/held.out";
	r.err = base + "/held.err";
	r.env = harness::preload(library.c_str());
	r.env.push_back("QDL_TEST_HOLD=" + hold);
	if (c.at_first_write)
		r.env.push_back("QDL_TEST_HOLD_AT=write");

	pid_t held = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	c.meanwhile(r.dir, tool);
	harness::write_file(hold + ".go", "");
	EXPECT_EQ(harness::finish(held), c.status) << harness::read_file(r.err);
	EXPECT_EQ(harness::read_file(r.out), c.out);
	std::map<std::string, std::string> after;
	for (const auto &[name, what] : harness::describe_tree(r.dir))
		after[name] = what.substr(what.find('\n') + 1);
	EXPECT_EQ(after, c.after);
	for (const auto &[name, uid] : c.owners) {
		struct stat st;
		EXPECT_EQ(lstat((r.dir + "/" + name).c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, uid) << name;
	}
	struct stat ring;
	if (c.mode != 0) {
		EXPECT_EQ(lstat((r.dir + "/ring.inc").c_str(), &ring), 0);
		EXPECT_EQ(ring.st_mode & 07777, c.mode);
	}
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

INSTANTIATE_TEST_SUITE_P(Races, HeldRun, testing::ValuesIn(held_cases),
	[](const testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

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
	if (geteuid() != 0)
		GTEST_SKIP() << "other users need root";
	if (harness::tool_is_windows())
		GTEST_SKIP() << "owners and modes are POSIX's";
	const int RUNS = 300;
	std::string base = harness::make_scratch(), tool = base + "/qdl", dir = base + "/work";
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

	harness::Run r;
	r.argv = harness::launch_words(tool);
	r.argv.insert(r.argv.end(), {"1", "3", "ring.inc"});
	r.dir = dir;
	r.user = ALICE;
	r.out = r.err = base + "/run.log";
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
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

/*
 * Two filesystems number their files alike: the first file of a fresh
 * tmpfs has the same inode number in each.  Standard output on one and
 * the output file on the other are two files, told apart by the device.
 * Mounted in a mount namespace of a child's own; the child leaves what it
 * saw in files outside the mounts.
 */
TEST(StandardOutput, IsToldFromAFileOfTheSameNumberOnAnotherFilesystem)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting needs root";
	if (harness::tool_is_windows())
		GTEST_SKIP() << "the standard-output case is POSIX's";
	std::string base = harness::make_scratch(), a = base + "/a", b = base + "/b";
	ASSERT_FALSE(base.empty());
	mkdir(a.c_str(), 0755);
	mkdir(b.c_str(), 0755);
	pid_t child = fork();
	if (child == 0) {
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("qdl-a", a.c_str(), "tmpfs", 0, nullptr) != 0 || mount("qdl-b", b.c_str(), "tmpfs", 0, nullptr) != 0)
			_exit(125);
		struct stat sa, sb;
		if (!harness::write_file(a + "/out.inc", "") || !harness::write_file(b + "/ring.inc", "precious scene\n") ||
		    stat((a + "/out.inc").c_str(), &sa) != 0 || stat((b + "/ring.inc").c_str(), &sb) != 0)
			_exit(124);
		if (sa.st_ino != sb.st_ino)
			_exit(123);
		harness::Run r;
		r.argv = harness::launch_words(harness::tool_under_test());
		r.argv.insert(r.argv.end(), {"1", "3", b + "/ring.inc"});
		r.dir = base;
		r.user = ROOT;
		r.out = a + "/out.inc";
		r.err = base + "/err";
		int status = harness::run(r);
		harness::write_file(base + "/seen-out", harness::read_file(a + "/out.inc"));
		harness::write_file(base + "/seen-ring", harness::read_file(b + "/ring.inc"));
		_exit(status);
	}
	int wstatus = 0;
	ASSERT_EQ(waitpid(child, &wstatus, 0), child);
	ASSERT_TRUE(WIFEXITED(wstatus));
	if (WEXITSTATUS(wstatus) == 123)
		GTEST_SKIP() << "this kernel numbers the two tmpfs files apart";
	EXPECT_EQ(WEXITSTATUS(wstatus), 0) << harness::read_file(base + "/err");
	EXPECT_EQ(harness::read_file(base + "/seen-ring"), FILE_1_3);
	EXPECT_EQ(harness::read_file(base + "/seen-out"),
		"QDL: Quendrel 1.2 (Lite)\n     output file generated as: " + b + "/ring.inc\n");
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

/*
 * A terminal as the output file, hanging up once the run has opened it:
 * each line's write fails as it is made, so that only the stream's error
 * flag knows, and the run must fail.
 */
TEST(Terminal, HangingUpDuringTheWriteFailsTheRun)
{
	if (harness::tool_is_windows())
		GTEST_SKIP() << "terminals as files are POSIX's";
	if (harness::tool_is_static())
		GTEST_SKIP() << "a statically linked tool takes no preloaded library";
	std::string base = harness::make_scratch(), hold = base + "/hold";
	ASSERT_FALSE(base.empty());
	/* the run must not hold the master open too, or nothing hangs up */
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	harness::Run r;
	r.argv = harness::launch_words(harness::tool_under_test());
	r.argv.insert(r.argv.end(), {"1", "3", ptsname(master)});
	r.dir = base;
	r.user = ROOT;
	r.user.uid = geteuid();
	r.out = base + "/out";
	r.err = base + "/err";
	r.env = harness::preload(INTERPOSE);
	r.env.push_back("QDL_TEST_HOLD=" + hold);
	r.env.push_back("QDL_TEST_HOLD_AT=write");
	pid_t run = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	close(master);
	ASSERT_TRUE(harness::write_file(hold + ".go", ""));
	EXPECT_EQ(harness::finish(run), 1);
	EXPECT_EQ(harness::read_file(r.out), "ERROR: Unable to write output file\n");
	EXPECT_TRUE(harness::remove_tree(base)) << base;
}

}
