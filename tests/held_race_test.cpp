/*
 * Races, made deterministic: the run is held right after it has synced its
 * temporary (or at another point of interpose.cpp's), something happens to
 * the name or the file, and the run goes on, or a signal ends it.  Each row
 * says how the run must end and what it must leave; where the plain
 * in-place writer (in_place_writer.cpp) can meet the same moments, it runs
 * in a copy of the setup beside the tool, and must end the same.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "expected.h"
#include "harness.h"
#include "setups.h"

namespace {

using namespace expected;
using namespace setups;
namespace need = harness::need;

struct HeldCase {
	std::string name;
	void (*setup)(const std::string &dir);
	User user;
	void (*meanwhile)(const std::string &dir, const std::string &tool);
	/* at a second hold, where hold_at names two points */
	void (*then)(const std::string &dir, const std::string &tool) = nullptr;
	int status = 0;
	std::string out = success("ring.inc");
	/* each entry left, as harness::list_files gives it */
	std::map<std::string, std::string> after = {{"ring.inc", FILE_1_3}};
	std::map<std::string, uid_t> owners = {};
	const char *hold_at = nullptr;	/* the points to hold at (interpose.cpp), instead of after the sync */
	/* the file is the one opened, written in place, with what meanwhile made of it, at this name */
	bool keeps_the_change = false;
	const char *opened_at = "ring.inc";
	unsigned needs = 0;
	int signal = 0;			/* sent to the held run instead of letting it go on */
	int raise_at_write = 0;		/* the run raises it itself, at its first write */
	mode_t renamed_with_mode = 0;	/* ring.inc is a new file, the temporary renamed, of this mode */
	const char *watch = nullptr;	/* a directory in which the run must make no entry */
	const char *unmoved = nullptr;	/* a directory in which the run must move no entry once meanwhile is done */
	/* standard output is ring.inc, opened as the shell opens >ring.inc; out is what that file holds */
	bool stdout_is_the_file = false;
	/*
	 * A named pipe that the test reads from once it exists (after the
	 * setup, or else after meanwhile), so that an open for writing would
	 * not wait; from_pipe is what it got.
	 */
	const char *read_pipe = nullptr;
	std::string from_pipe = "";
	const char *unopened = nullptr;	/* a file that the run must not even open */
	const char *path = "ring.inc";	/* the name the run is given */
	/* the points at which the in-place writer meets the moments of hold_at; nullptr: it cannot */
	const char *in_place_at = nullptr;
	/* a file that the test holds a read lease on, which no run may break: an open for writing would */
	const char *leased = nullptr;
	/* the row runs in a mount namespace of the test's own, where its setup mounts a file system */
	bool mounts = false;
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
	*os << c.name;
}

/* An inotify descriptor that reads these events of path. */
int watch(const std::string &path, uint32_t events)
{
	int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	EXPECT_GE(fd, 0);
	EXPECT_GE(inotify_add_watch(fd, path.c_str(), events), 0) << path;
	return fd;
}

/* Whether an event has come since the last look; every one is read. */
bool had_event(int fd)
{
	bool had = false;
	char events[4096];
	while (read(fd, events, sizeof events) > 0)
		had = true;
	return had;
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

void alices_own_file(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
}

void alices_file_shared_with_carol(const std::string &d)
{
	alices_file(d, ALICE.gid, 0640);
	setfacl({"-m", "u:2003:rw", d + "/ring.inc"});
}

void alices_file_with_an_attribute(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
	ASSERT_EQ(setxattr((d + "/ring.inc").c_str(), "user.origin", "scene", 5, 0), 0);
}

void alices_file_with_two_names(const std::string &d)
{
	alices_file(d, ALICE.gid, 0644);
	ASSERT_EQ(link((d + "/ring.inc").c_str(), (d + "/other.inc").c_str()), 0);
}

/* so that it still has two once ring.inc is another file */
void alices_file_with_three_names(const std::string &d)
{
	alices_file_with_two_names(d);
	ASSERT_EQ(link((d + "/ring.inc").c_str(), (d + "/third.inc").c_str()), 0);
}

void another_run_replaces_it(const std::string &d, const std::string &tool)
{
	harness::Run r = harness::run_of(harness::launch_words(tool, {"0.5", "1", "ring.inc"}), d, ROOT,
		d + "/../other-run.log");
	EXPECT_EQ(harness::run(r), 0) << harness::read_file(r.out);
}

/* Carol writes the name as any program would: the run has claimed it, so she is refused. */
void carol_tries_to_create_it(const std::string &d, const std::string &)
{
	harness::Run r = harness::run_of(harness::launch_words(d + "/../writer", {"ring.inc", "carol's scene\n"}), d, CAROL,
		d + "/../carol.log");
	EXPECT_NE(harness::run(r), 0) << "carol wrote the name that the run had claimed";
}

void the_owner_narrows_the_mode(const std::string &d, const std::string &)
{
	EXPECT_EQ(chmod((d + "/ring.inc").c_str(), 0600), 0);
}

/* the owner alone: the group is the same */
void the_file_is_given_to_carol(const std::string &d, const std::string &)
{
	EXPECT_EQ(chown((d + "/ring.inc").c_str(), CAROL.uid, (gid_t)-1), 0);
}

void the_group_changes(const std::string &d, const std::string &)
{
	EXPECT_EQ(chown((d + "/ring.inc").c_str(), (uid_t)-1, PROJ), 0);
}

void carols_entry_is_revoked(const std::string &d, const std::string &)
{
	setfacl({"-x", "u:2003", d + "/ring.inc"});
}

void the_attribute_changes(const std::string &d, const std::string &)
{
	EXPECT_EQ(setxattr((d + "/ring.inc").c_str(), "user.origin", "other", 5, 0), 0);
}

/* "scene" made "sce": a value that begins as the old one did, and is shorter */
void the_attribute_is_shortened(const std::string &d, const std::string &)
{
	EXPECT_EQ(setxattr((d + "/ring.inc").c_str(), "user.origin", "sce", 3, 0), 0);
}

void the_file_is_marked_no_dump(const std::string &d, const std::string &)
{
	add_flag(d + "/ring.inc", FS_NODUMP_FL);
}

void a_second_name_is_linked(const std::string &d, const std::string &)
{
	EXPECT_EQ(link((d + "/ring.inc").c_str(), (d + "/other.inc").c_str()), 0);
}

/* alice's file, still whole and with one name, is moved aside, and carol's takes its name */
void carols_file_takes_the_name_of_one_moved_aside(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/aside.inc").c_str()), 0);
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
}

void the_file_is_moved_aside(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/aside.inc").c_str()), 0);
}

void text_is_appended(const std::string &d, const std::string &)
{
	FILE *f = fopen((d + "/ring.inc").c_str(), "a");
	ASSERT_NE(f, nullptr);
	fputs("appended\n", f);
	fclose(f);
}

void carols_file_is_renamed_over_it(const std::string &d, const std::string &)
{
	put(d + "/carol.inc", CAROL, CAROL.gid, 0644);
	EXPECT_EQ(rename((d + "/carol.inc").c_str(), (d + "/ring.inc").c_str()), 0);
}

void alices_new_file_is_renamed_over_it(const std::string &d, const std::string &)
{
	put(d + "/new.inc", ALICE, ALICE.gid, 0644);
	EXPECT_EQ(rename((d + "/new.inc").c_str(), (d + "/ring.inc").c_str()), 0);
}

void nothing_happens(const std::string &, const std::string &) {}

/* not sticky, so that no protection of sticky directories refuses the setup itself */
void shared_directory_with_carols_file_and_her_trap(const std::string &d)
{
	make_dir(d, ROOT, 0, 0777);
	put(d + "/ring.inc", CAROL, CAROL.gid, 0666);
	make_dir(d + "/trap", CAROL, CAROL.gid, 0777);
	put(d + "/trap/target", CAROL, CAROL.gid, 0644);
}

/* carol moves her file aside, the run's still, and links the name into her own directory */
void carol_links_the_name_into_her_trap(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/moved.inc").c_str()), 0);
	EXPECT_EQ(symlink("trap/target", (d + "/ring.inc").c_str()), 0);
}

void carol_takes_the_name(const std::string &d, const std::string &)
{
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
}

/* Nothing but the file and one dot file named for it, which a plain listing leaves out. */
void the_temporary_is_hidden(const std::string &d, const std::string &)
{
	harness::Listing files, meta;
	harness::list_files(d, &files, &meta);
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files.begin()->first.rfind(".ring.inc.", 0), 0u) << files.begin()->first;
	EXPECT_EQ(files.rbegin()->first, "ring.inc");
}

/* The text the run writes, whole, in its temporary: the sync follows every byte. */
void the_synced_temporary_holds_the_text(const std::string &d, const std::string &)
{
	harness::Listing files, meta;
	harness::list_files(d, &files, &meta);
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files.begin()->second, FILE_1_3) << files.begin()->first;
}

void the_name_is_removed(const std::string &d, const std::string &)
{
	EXPECT_EQ(unlink((d + "/ring.inc").c_str()), 0);
}

void the_attribute_is_removed(const std::string &d, const std::string &)
{
	EXPECT_EQ(removexattr((d + "/ring.inc").c_str(), "user.origin"), 0);
}

void the_set_user_id_bit_is_set(const std::string &d, const std::string &)
{
	EXPECT_EQ(chmod((d + "/ring.inc").c_str(), 04644), 0);
}

void alices_file_of_her_own_alone(const std::string &d)
{
	alices_file(d, ALICE.gid, 0600);
}

/* the name leads to the file still, through a link: which is not the file's entry */
void the_name_is_linked_to_the_file_moved_aside(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/moved.inc").c_str()), 0);
	EXPECT_EQ(symlink("moved.inc", (d + "/ring.inc").c_str()), 0);
}

void alices_pipe(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	ASSERT_EQ(mkfifo((d + "/ring.inc").c_str(), 0644), 0);
	ASSERT_EQ(lchown((d + "/ring.inc").c_str(), ALICE.uid, ALICE.gid), 0);
}

/* a pipe no longer leads anywhere once its name is gone; no regular file takes its place */
void the_pipes_name_is_removed(const std::string &d, const std::string &)
{
	EXPECT_EQ(unlink((d + "/ring.inc").c_str()), 0);
}

/* one the run may write, whoever made it */
void a_pipe_takes_the_name(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/ring.old").c_str()), 0);
	EXPECT_EQ(mkfifo((d + "/ring.inc").c_str(), 0666), 0);
	EXPECT_EQ(chmod((d + "/ring.inc").c_str(), 0666), 0);
}

/* Carol's file renamed over the temporary alice's run has made in a directory open to both. */
bool rename_a_file_over_the_temporary(const std::string &d)
{
	std::string temporary = harness::temporary_in(d);
	return !temporary.empty() && harness::write_file(d + "/carol.inc", "carol's scene\n") &&
		rename((d + "/carol.inc").c_str(), (d + "/" + temporary).c_str()) == 0;
}

void carol_renames_her_file_over_the_temporary(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, rename_a_file_over_the_temporary, d));
}

/* The root-only file beside the directory's entries, which no other user may reach. */
void root_only_file(const std::string &d)
{
	make_dir(d + "/root-only", ROOT, 0, 0700);
	put(d + "/root-only/secret", ROOT, 0, 0600);
}

void project_directory_with_roots_file(const std::string &d)
{
	make_dir(d, ROOT, PROJ, 02775);
	put(d + "/ring.inc", ROOT, 0, 0644);
	root_only_file(d);
}

void open_directory_with_roots_file(const std::string &d)
{
	make_dir(d, ROOT, 0, 0777);
	put(d + "/ring.inc", ROOT, 0, 0644);
	root_only_file(d);
}

void sticky_directory_with_carols_file(const std::string &d)
{
	make_dir(d, ROOT, 0, 01777);
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
	root_only_file(d);
}

void second_name(const std::string &d)
{
	ASSERT_EQ(link((d + "/ring.inc").c_str(), (d + "/other.inc").c_str()), 0);
}

void project_directory_with_roots_file_of_two_names(const std::string &d)
{
	project_directory_with_roots_file(d);
	second_name(d);
}

void open_directory_with_roots_file_of_two_names(const std::string &d)
{
	open_directory_with_roots_file(d);
	second_name(d);
}

void sticky_directory_with_carols_file_of_two_names(const std::string &d)
{
	sticky_directory_with_carols_file(d);
	second_name(d);
}

/*
 * Alice's file in an open directory, beside her database, a named pipe
 * of hers (that she reads: the row's read_pipe), and a private directory; carol may move every
 * entry of the directory, but may write none of them.  The test moves
 * them, standing in for carol, so that the rows need no other user.
 */
void open_directory_with_alices_file_and_database(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0777);
	put(d + "/ring.inc", ALICE, ALICE.gid, 0644);
	put(d + "/database", ALICE, ALICE.gid, 0600);
	ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0);
	ASSERT_EQ(lchown((d + "/pipe").c_str(), ALICE.uid, ALICE.gid), 0);
	make_dir(d + "/private", ALICE, ALICE.gid, 0700);
	put(d + "/private/secret", ALICE, ALICE.gid, 0600);
}

/* What is at the name moved to aside, and the entry from moved to the name. */
void move_to_the_name(const std::string &d, const char *aside, const char *from)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/" + aside).c_str()), 0);
	EXPECT_EQ(rename((d + "/" + from).c_str(), (d + "/ring.inc").c_str()), 0);
}

/*
 * What is at the name moved to aside, and a second name of from put at
 * the name.  The test makes the link, standing in for carol, who where
 * fs.protected_hardlinks is off may link any file she can reach by its
 * path.
 */
void link_to_the_name(const std::string &d, const char *aside, const char *from)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/" + aside).c_str()), 0);
	EXPECT_EQ(link((d + "/" + from).c_str(), (d + "/ring.inc").c_str()), 0);
}

void the_database_is_moved_to_the_name(const std::string &d, const std::string &)
{
	move_to_the_name(d, "ring.old", "database");
}

void the_pipe_is_moved_to_the_name(const std::string &d, const std::string &)
{
	move_to_the_name(d, "ring.old", "pipe");
}

void the_name_is_hard_linked_to_the_database(const std::string &d, const std::string &)
{
	link_to_the_name(d, "ring.old", "database");
}

/* Her file moved away, and another file put at the name, which carol may make in the directory. */
void another_file_is_put_at_the_name(const std::string &d, const std::string &)
{
	EXPECT_EQ(rename((d + "/ring.inc").c_str(), (d + "/ring.old").c_str()), 0);
	EXPECT_TRUE(harness::write_file(d + "/ring.inc", PRECIOUS_TEXT));
}

/* The other file moved aside, and her named pipe, which she reads, moved to the name. */
void the_other_file_is_swapped_for_the_pipe(const std::string &d, const std::string &)
{
	move_to_the_name(d, "other.inc", "pipe");
}

void the_other_file_is_swapped_for_the_database(const std::string &d, const std::string &)
{
	link_to_the_name(d, "other.inc", "database");
}

/* The file moved to another name, and a link to the root-only file put at its own. */
bool link_the_name_to_the_secret(const std::string &d)
{
	return rename((d + "/ring.inc").c_str(), (d + "/ring.old").c_str()) == 0 &&
		symlink("root-only/secret", (d + "/ring.inc").c_str()) == 0;
}

void bob_links_the_name_to_the_secret(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(BOB, link_the_name_to_the_secret, d));
}

void carol_links_the_name_to_the_secret(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, link_the_name_to_the_secret, d));
}

const harness::Listing SECRET_KEPT = {
	{"ring.inc", "<link to root-only/secret>"}, {"ring.old", PRECIOUS_TEXT},
	{"root-only/", "<directory>"}, {"root-only/secret", PRECIOUS_TEXT}};

/*
 * Alice writes sub/ring.inc in an open directory of hers, beside a
 * directory only she may enter, which holds a ring.inc of its own.
 */
void open_directory_with_alices_sub_and_her_private_ring(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0777);
	make_dir(d + "/sub", ALICE, ALICE.gid, 0755);
	put(d + "/sub/ring.inc", ALICE, ALICE.gid, 0644);
	make_dir(d + "/private", ALICE, ALICE.gid, 0700);
	put(d + "/private/ring.inc", ALICE, ALICE.gid, 0600);
}

void open_directory_with_alices_empty_sub_and_her_private_ring(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0777);
	make_dir(d + "/sub", ALICE, ALICE.gid, 0755);
	make_dir(d + "/private", ALICE, ALICE.gid, 0700);
	put(d + "/private/ring.inc", ALICE, ALICE.gid, 0600);
}

/* The directory of the path moved aside, and a link to alice's private directory put at its name. */
bool link_sub_to_private(const std::string &d)
{
	return rename((d + "/sub").c_str(), (d + "/sub.old").c_str()) == 0 &&
		symlink("private", (d + "/sub").c_str()) == 0;
}


void carol_links_sub_to_private(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, link_sub_to_private, d));
}


/* The run's temporary moved to stolen.inc, and a file of one's own put at its name. */
bool swap_the_temporary(const std::string &d)
{
	std::string temporary = harness::temporary_in(d);
	if (temporary.empty() || rename((d + "/" + temporary).c_str(), (d + "/stolen.inc").c_str()) != 0)
		return false;
	int fd = open((d + "/" + temporary).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
	bool written = fd >= 0 && write(fd, PRECIOUS_TEXT.data(), PRECIOUS_TEXT.size()) == (ssize_t)PRECIOUS_TEXT.size();
	return close(fd) == 0 && written;
}

void carol_swaps_the_temporary(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, swap_the_temporary, d));
}

/* The run's temporary moved away, so that the rename cannot be made. */
void the_temporary_is_taken(const std::string &d, const std::string &)
{
	std::string temporary = harness::temporary_in(d);
	ASSERT_FALSE(temporary.empty());
	EXPECT_EQ(rename((d + "/" + temporary).c_str(), (d + "/taken.inc").c_str()), 0);
}

/* Carol's file in a shared sticky directory, beside another of hers. */
void sticky_directory_with_carols_two_files(const std::string &d)
{
	make_dir(d, ROOT, 0, 01777);
	put(d + "/ring.inc", CAROL, CAROL.gid, 0644);
	put(d + "/y.inc", CAROL, CAROL.gid, 0644);
}

/* Her file at the name swapped for a link to her other file. */
bool swap_the_name_for_a_link(const std::string &d)
{
	return symlink("y.inc", (d + "/ring.new").c_str()) == 0 &&
		rename((d + "/ring.new").c_str(), (d + "/ring.inc").c_str()) == 0;
}

bool remove_the_link_target(const std::string &d)
{
	return unlink((d + "/y.inc").c_str()) == 0;
}

void carol_swaps_the_name_for_a_link(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, swap_the_name_for_a_link, d));
}

void carol_removes_the_link_target(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(CAROL, remove_the_link_target, d));
}

/* Root's file in a project directory, beside root's database and a set-user-ID program of root's. */
void project_directory_with_roots_database(const std::string &d)
{
	project_directory_with_roots_file(d);
	put(d + "/database", ROOT, 0, 0600);
	put(d + "/program", ROOT, 0, 04755);
}

constexpr char DATABASE[] = "database", PROGRAM[] = "program", LEASED[] = "leased.inc";

/* The file moved away, and the entry FROM of the directory moved to its name. */
template <const char *FROM>
bool move_to_the_name_from(const std::string &d)
{
	return rename((d + "/ring.inc").c_str(), (d + "/ring.old").c_str()) == 0 &&
		rename((d + "/" + FROM).c_str(), (d + "/ring.inc").c_str()) == 0;
}

/* As bob, of the project's group, may move any entry of the project's directory. */
template <const char *FROM>
void bob_moves_to_the_name(const std::string &d, const std::string &)
{
	EXPECT_TRUE(as_user(BOB, move_to_the_name_from<FROM>, d));
}

/* Root's file in a project directory, beside a file of bob's, which the test holds a lease on for him. */
void project_directory_with_bobs_file(const std::string &d)
{
	project_directory_with_roots_file(d);
	put(d + "/leased.inc", BOB, BOB.gid, 0644);
}


/*
 * Alice's file on a file system of two pages, whose other page a file of
 * carol's takes (a file takes a page, however short): no room is left
 * beside alice's file, and writing in place frees its page before it
 * writes.
 */
const std::string CAROLS_FILE = "carol's file\n";

void alices_file_on_a_file_system_that_carol_fills(const std::string &d)
{
	ASSERT_EQ(mount("qdl-held", d.c_str(), "tmpfs", 0, "size=8k,mode=0755"), 0) << d;
	ASSERT_EQ(chown(d.c_str(), ALICE.uid, ALICE.gid), 0);
	put(d + "/ring.inc", ALICE, ALICE.gid, 0644);
	put(d + "/carol.fill", CAROL, CAROL.gid, 0644);
	ASSERT_TRUE(harness::write_file(d + "/carol.fill", CAROLS_FILE));
	struct statvfs fs;
	ASSERT_EQ(statvfs(d.c_str(), &fs), 0);
	ASSERT_EQ(fs.f_bavail, 0u) << "room is left on the file system";
}

/* The files, with these entries added or made over. */
harness::Listing with(harness::Listing files, const harness::Listing &more)
{
	for (const auto &[name, what] : more)
		files[name] = what;
	return files;
}

const HeldCase held_cases[] = {
	/* the file opened has lost its last name to another run's whole file: the text is superseded */
	{.name = "AnotherRunReplacesTheFile", .setup = roots_file, .user = ROOT, .meanwhile = another_run_replaces_it,
	 .after = {{"ring.inc", FILE_05_1}}, .owners = {{"ring.inc", 0}}, .needs = need::ROOT_RUN, .in_place_at = "write"},
	/* a new name is the run's from its start: another user cannot take it */
	{.name = "AnotherUserTriesTheNewName", .setup = shared_directory, .user = ALICE,
	 .meanwhile = carol_tries_to_create_it, .owners = {{"ring.inc", ALICE.uid}},
	 .needs = need::OWNERS | need::OTHER_USERS, .in_place_at = "write"},
	/* the entry must still be the file opened, or nothing is replaced: carol's file stays, alice's is superseded */
	{.name = "AnotherUsersFileTakesTheName", .setup = shared_directory_with_alices_file, .user = ALICE,
	 .meanwhile = carols_file_is_renamed_over_it, .after = {{"ring.inc", PRECIOUS_TEXT}},
	 .owners = {{"ring.inc", CAROL.uid}}, .needs = need::OWNERS, .in_place_at = "write"},
	/* the file moved aside is written in place, and carol's file at the name is not alice's to replace */
	{.name = "AnotherUsersFileTakesTheNameOfOneMovedAside", .setup = shared_directory_with_alices_file,
	 .user = ALICE, .meanwhile = carols_file_takes_the_name_of_one_moved_aside,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"aside.inc", FILE_1_3}},
	 .owners = {{"ring.inc", CAROL.uid}, {"aside.inc", ALICE.uid}}, .needs = need::OWNERS, .in_place_at = "write"},
	/* the file opened goes on being the file: moved, it takes the text with it */
	{.name = "TheFileIsMovedAside", .setup = alices_own_file, .user = ALICE, .meanwhile = the_file_is_moved_aside,
	 .after = {{"aside.inc", FILE_1_3}}, .in_place_at = "write"},
	/* and what is appended to the old file goes with it */
	{.name = "TextAppendedDuringTheRunIsLost", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = text_is_appended, .in_place_at = "write"},
	/* what is done to the file meanwhile is kept: it is written in place */
	{.name = "TheModeChangesDuringTheWrite", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .hold_at = "write", .keeps_the_change = true, .in_place_at = "write"},
	{.name = "TheModeChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .keeps_the_change = true, .in_place_at = "write"},
	{.name = "TheOwnerChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_given_to_carol, .keeps_the_change = true, .needs = need::OWNERS, .in_place_at = "write"},
	{.name = "TheGroupChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_group_changes, .keeps_the_change = true, .needs = need::OWNERS, .in_place_at = "write"},
	{.name = "AnAclEntryIsRevokedAfterTheSync", .setup = alices_file_shared_with_carol, .user = ALICE,
	 .meanwhile = carols_entry_is_revoked, .keeps_the_change = true, .needs = need::SETFACL, .in_place_at = "write"},
	{.name = "AnAttributeChangesAfterTheSync", .setup = alices_file_with_an_attribute, .user = ALICE,
	 .meanwhile = the_attribute_changes, .keeps_the_change = true, .in_place_at = "write"},
	{.name = "AnAttributeIsShortenedAfterTheSync", .setup = alices_file_with_an_attribute, .user = ALICE,
	 .meanwhile = the_attribute_is_shortened, .keeps_the_change = true, .in_place_at = "write"},
	{.name = "AnInodeFlagIsSetAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_marked_no_dump, .keeps_the_change = true, .in_place_at = "write"},
	{.name = "ASecondNameIsLinkedAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_second_name_is_linked, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .keeps_the_change = true, .in_place_at = "write"},
	/* written in place, a file of two names keeps the text under the other when the name goes to a new file */
	{.name = "TheNameIsReplacedWhileTheFileIsWrittenInPlace", .setup = alices_file_with_two_names, .user = ALICE,
	 .meanwhile = alices_new_file_is_renamed_over_it,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"other.inc", FILE_1_3}}, .hold_at = "write", .in_place_at = "write"},
	/* a file that has lost this name but has others is written in place; the new file at the name stays */
	{.name = "TheNameIsReplacedBeforeTheFileIsWrittenInPlace", .setup = alices_file_with_three_names,
	 .user = ALICE, .meanwhile = alices_new_file_is_renamed_over_it,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"other.inc", FILE_1_3}, {"third.inc", FILE_1_3}},
	 .hold_at = "open", .in_place_at = "open"},
	/* standard output's file loses its last name: the text is superseded, and the report goes to that file */
	{.name = "TheNameIsReplacedWhileStandardOutputIsTheFile", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = alices_new_file_is_renamed_over_it, .after = {{"ring.inc", PRECIOUS_TEXT}}, .hold_at = "open",
	 .stdout_is_the_file = true, .in_place_at = "open"},
	/* a signal removes what the run made, and only that */
	{.name = "ASignalRemovesTheClaimedName", .setup = shared_directory, .user = ALICE,
	 .meanwhile = nothing_happens, .status = harness::KILLED_BY + SIGTERM, .out = "", .after = {},
	 .needs = need::OWNERS, .signal = SIGTERM},
	/* not even for an instant: her file is not moved away and back */
	{.name = "ASignalLeavesAnotherUsersFileAtTheClaimedName", .setup = shared_directory, .user = ALICE,
	 .meanwhile = carols_file_is_renamed_over_it, .status = harness::KILLED_BY + SIGTERM, .out = "",
	 .after = {{"ring.inc", PRECIOUS_TEXT}}, .owners = {{"ring.inc", CAROL.uid}}, .needs = need::OWNERS,
	 .signal = SIGTERM, .unmoved = "."},
	/* what another run renames onto a claimed name while the claim is being removed stays */
	{.name = "AnotherRunsFileLandsWhileTheClaimedNameIsRemoved", .setup = shared_directory, .user = ALICE,
	 .meanwhile = another_run_replaces_it, .status = harness::KILLED_BY + SIGTERM, .out = "",
	 .after = {{"ring.inc", FILE_05_1}}, .hold_at = "move:ring.inc", .needs = need::OWNERS | need::ROOT_RUN,
	 .raise_at_write = SIGTERM},
	/*
	 * Nor where it lands between the look that finds the claim the run's
	 * own and its removal, which a removal by the name would take with it.
	 */
	{.name = "AnotherRunsFileLandsBetweenTheLookAtTheClaimAndItsRemoval", .setup = shared_directory, .user = ALICE,
	 .meanwhile = another_run_replaces_it, .status = harness::KILLED_BY + SIGTERM, .out = "",
	 .after = {{"ring.inc", FILE_05_1}}, .hold_at = "look:ring.inc", .needs = need::OWNERS | need::ROOT_RUN,
	 .raise_at_write = SIGTERM},
	/* and where the name is taken again while that file is aside, it stays aside: nothing of another's goes */
	{.name = "AnotherRunsFileStaysAsideWhereTheNameIsTakenAgain", .setup = shared_directory, .user = ALICE,
	 .meanwhile = another_run_replaces_it, .then = carol_takes_the_name, .status = harness::KILLED_BY + SIGTERM,
	 .out = "", .after = {{".ring.inc.*", FILE_05_1}, {"ring.inc", PRECIOUS_TEXT}},
	 .owners = {{"ring.inc", CAROL.uid}}, .hold_at = "move:ring.inc,move:.ring.inc.*",
	 .needs = need::OWNERS | need::ROOT_RUN, .raise_at_write = SIGTERM},
	/* a link put at the name after the open is not followed: no temporary is made where it leads; the file moved gets the text */
	{.name = "ALinkPutAtTheNameMakesNoTemporaryWhereItLeads", .setup = shared_directory_with_carols_file_and_her_trap,
	 .user = ALICE, .meanwhile = carol_links_the_name_into_her_trap,
	 .after = {{"moved.inc", FILE_1_3}, {"ring.inc", "<link to trap/target>"}, {"trap/", "<directory>"},
		   {"trap/target", PRECIOUS_TEXT}},
	 .hold_at = "open", .needs = need::OWNERS, .watch = "trap", .in_place_at = "open"},
	/* what is left: the instant between the last look and the rename, in which a change is undone */
	{.name = "AChangeInTheLastInstantIsUndone", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .hold_at = "rename", .renamed_with_mode = 0644},
	{.name = "TheTemporaryIsHidden", .setup = alices_own_file, .user = ALICE, .meanwhile = the_temporary_is_hidden},
	/* a signal once the file is moved aside: its temporary goes, and no name is made for the text */
	{.name = "ASignalAfterTheFileIsMovedAsideMakesNoName", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_moved_aside, .status = harness::KILLED_BY + SIGTERM, .out = "",
	 .after = {{"aside.inc", PRECIOUS_TEXT}}, .signal = SIGTERM},
	/* what another user puts at the temporary's name is not removed with it */
	{.name = "ASignalLeavesAnotherUsersFileAtTheTemporarysName", .setup = shared_directory_with_alices_file,
	 .user = ALICE, .meanwhile = carol_renames_her_file_over_the_temporary, .status = harness::KILLED_BY + SIGTERM,
	 .out = "", .after = {{"ring.inc", PRECIOUS_TEXT}, {".ring.inc.*", "carol's scene\n"}},
	 .needs = need::OTHER_USERS | need::OWNERS, .signal = SIGTERM},
	/* the temporary taken away before its rename: the file is written in place, and what was taken keeps the text */
	{.name = "TheTemporaryTakenBeforeItsRenameLeavesTheFileWrittenInPlace", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_temporary_is_taken, .after = {{"ring.inc", FILE_1_3}, {"taken.inc", FILE_1_3}},
	 .keeps_the_change = true},
	/* the text is whole in the temporary when it is synced */
	{.name = "TheSyncedTemporaryHoldsTheText", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_synced_temporary_holds_the_text},
	/* a file of two names loses this one while it is written in place: the other keeps the text, none is made */
	{.name = "TheNameIsRemovedWhileTheFileIsWrittenInPlace", .setup = alices_file_with_two_names, .user = ALICE,
	 .meanwhile = the_name_is_removed, .after = {{"other.inc", FILE_1_3}}, .hold_at = "write", .in_place_at = "write"},
	/* a pipe whose name goes is still written, to its reader; no regular file appears at the name */
	{.name = "APipesNameIsRemovedWhileItIsWritten", .setup = alices_pipe, .user = ALICE,
	 .meanwhile = the_pipes_name_is_removed, .after = {}, .hold_at = "write", .read_pipe = "ring.inc",
	 .from_pipe = FILE_1_3, .in_place_at = "write"},
	/* her own file moved aside keeps its mode, written in place; no file is made at the name */
	{.name = "AFileOfHerOwnAloneIsMovedAsideAfterTheSync", .setup = alices_file_of_her_own_alone, .user = ALICE,
	 .meanwhile = the_file_is_moved_aside, .after = {{"aside.inc", FILE_1_3}}, .keeps_the_change = true,
	 .opened_at = "aside.inc", .in_place_at = "write"},
	/* a link at the entry is not the file, though it leads there: the link stays, and the file is written in place */
	{.name = "TheNameIsLinkedToTheFileMovedAsideAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_name_is_linked_to_the_file_moved_aside,
	 .after = {{"ring.inc", "<link to moved.inc>"}, {"moved.inc", FILE_1_3}}, .in_place_at = "write"},
	{.name = "AnAttributeIsRemovedAfterTheSync", .setup = alices_file_with_an_attribute, .user = ALICE,
	 .meanwhile = the_attribute_is_removed, .keeps_the_change = true, .in_place_at = "write"},
	/* root's write keeps the bit, which a write by anyone else would clear */
	{.name = "TheSetUserIdBitIsSetAfterTheSync", .setup = roots_file, .user = ROOT,
	 .meanwhile = the_set_user_id_bit_is_set, .keeps_the_change = true, .needs = need::ROOT_RUN, .in_place_at = "write"},
	/* a pipe put at the name is not opened, with a reader or without: the file moved gets the text */
	{.name = "APipeWithoutAReaderTakesTheName", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_pipe_takes_the_name, .after = {{"ring.inc", "<fifo>"}, {"ring.old", FILE_1_3}},
	 .in_place_at = "write"},
	{.name = "APipeWithAReaderTakesTheName", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_pipe_takes_the_name, .after = {{"ring.inc", "<fifo>"}, {"ring.old", FILE_1_3}},
	 .read_pipe = "ring.inc", .in_place_at = "write"},
	/* a second name of her database put at the name is not opened: the database, which carol may not write, keeps its text */
	{.name = "AHardLinkToAnotherFileOfHersAtTheLastLookInAnOpenDirectory",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = the_name_is_hard_linked_to_the_database,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"database", PRECIOUS_TEXT},
		   {"pipe", "<fifo>"}, {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .read_pipe = "pipe", .unopened = "database", .in_place_at = "write"},
	/*
	 * Her file is moved away and her database to its name: the database
	 * stays whole at the name, the very file, never opened; her file,
	 * moved, gets the text.
	 */
	{.name = "AnotherFileMovedToTheNameKeepsItsData", .setup = open_directory_with_alices_file_and_database,
	 .user = ALICE, .meanwhile = the_database_is_moved_to_the_name,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"pipe", "<fifo>"},
		   {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .read_pipe = "pipe", .unopened = "database", .in_place_at = "write"},
	/* her named pipe moved to the name is not opened */
	{.name = "APipeMovedToTheNameIsNotOpened", .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = the_pipe_is_moved_to_the_name,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", FILE_1_3}, {"database", PRECIOUS_TEXT},
		   {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .read_pipe = "pipe", .unopened = "pipe", .in_place_at = "write"},
	/*
	 * The entry is swapped again between the last look and the write in
	 * place: what is written is the file opened, never what is at the
	 * name by then (a named pipe with a reader, or a second name of her
	 * database).
	 */
	{.name = "APipeSwappedInBeforeTheWriteInPlaceIsNotOpened",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = another_file_is_put_at_the_name, .then = the_other_file_is_swapped_for_the_pipe,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", FILE_1_3}, {"other.inc", PRECIOUS_TEXT},
		   {"database", PRECIOUS_TEXT}, {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .hold_at = "sync,truncate", .read_pipe = "pipe", .unopened = "pipe", .in_place_at = "open,write"},
	{.name = "AHardLinkSwappedInBeforeTheWriteInPlaceIsNotOpened",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = another_file_is_put_at_the_name, .then = the_other_file_is_swapped_for_the_database,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"other.inc", PRECIOUS_TEXT},
		   {"database", PRECIOUS_TEXT}, {"pipe", "<fifo>"}, {"private/", "<directory>"},
		   {"private/secret", PRECIOUS_TEXT}},
	 .hold_at = "sync,truncate", .read_pipe = "pipe", .unopened = "database", .in_place_at = "open,write"},
	/*
	 * The path's directory is swapped for a link to a private directory
	 * right after the open: the run keeps to the directory it opened the
	 * file in, so that file gets the text, as writing in place would give
	 * it, and nothing in the private directory is opened or made.
	 */
	{.name = "ADirectoryOfThePathSwappedForALinkAfterTheOpen",
	 .setup = open_directory_with_alices_sub_and_her_private_ring, .user = ALICE,
	 .meanwhile = carol_links_sub_to_private, .out = success("sub/ring.inc"),
	 .after = {{"sub", "<link to private>"}, {"sub.old/", "<directory>"}, {"sub.old/ring.inc", FILE_1_3},
		   {"private/", "<directory>"}, {"private/ring.inc", PRECIOUS_TEXT}},
	 .hold_at = "open", .needs = need::OTHER_USERS, .watch = "private", .unopened = "private/ring.inc",
	 .path = "sub/ring.inc", .in_place_at = "open"},
	/*
	 * A claimed name is removed from the directory it was made in: the
	 * path's directory swapped for a link to a private one as the claim is
	 * about to be moved aside moves nothing of that directory.
	 */
	{.name = "AClaimedNameIsRemovedOnlyFromItsOwnDirectory",
	 .setup = open_directory_with_alices_empty_sub_and_her_private_ring, .user = ALICE,
	 .meanwhile = carol_links_sub_to_private, .status = harness::KILLED_BY + SIGTERM, .out = "",
	 .after = {{"sub", "<link to private>"}, {"sub.old/", "<directory>"}, {"private/", "<directory>"},
		   {"private/ring.inc", PRECIOUS_TEXT}},
	 .hold_at = "move:ring.inc", .needs = need::OTHER_USERS, .raise_at_write = SIGTERM, .watch = "private",
	 .unopened = "private/ring.inc", .path = "sub/ring.inc"},
	/*
	 * The temporary's name is another user's file by the time of the rename:
	 * the rename moves only the run's own temporary, so the name holds the
	 * text, as alice's, and carol's file stays where she put it.
	 */
	{.name = "TheTemporarysNameIsSwappedAfterTheSync", .setup = shared_directory_with_alices_file, .user = ALICE,
	 .meanwhile = carol_swaps_the_temporary,
	 .after = {{"ring.inc", FILE_1_3}, {"stolen.inc", FILE_1_3}, {".ring.inc.*", PRECIOUS_TEXT}},
	 .owners = {{"ring.inc", ALICE.uid}}, .needs = need::OTHER_USERS | need::OWNERS},
	/*
	 * Carol swaps her file for a link to her other file once the run has
	 * made its temporary, and removes that file before the rename: the
	 * file opened has lost its last name, so nothing is written, and no
	 * file of root's is made where the link leads.
	 */
	{.name = "ALinkSwappedInAndItsTargetRemovedMakesNoFileInAStickyDirectory",
	 .setup = sticky_directory_with_carols_two_files, .user = ROOT, .meanwhile = carol_swaps_the_name_for_a_link,
	 .then = carol_removes_the_link_target, .after = {{"ring.inc", "<link to y.inc>"}},
	 .hold_at = "create:.ring.inc.*,sync", .needs = need::ROOT_RUN | need::OTHER_USERS | need::REGULAR_UNPROTECTED,
	 .in_place_at = "open,write"},
	/*
	 * Bob, of the project's group, moves root's file away and root's
	 * database, or a set-user-ID program, to its name: what he moved stays
	 * whole, the very file, never opened; root's file, moved, gets the text.
	 */
	{.name = "ADatabaseMovedToTheNameInAProjectDirectoryKeepsItsData", .setup = project_directory_with_roots_database,
	 .user = ROOT, .meanwhile = bob_moves_to_the_name<DATABASE>,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"program", PRECIOUS_TEXT},
		   {"root-only/", "<directory>"}, {"root-only/secret", PRECIOUS_TEXT}},
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "database", .in_place_at = "write"},
	{.name = "AProgramMovedToTheNameInAProjectDirectoryKeepsItsData", .setup = project_directory_with_roots_database,
	 .user = ROOT, .meanwhile = bob_moves_to_the_name<PROGRAM>,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"database", PRECIOUS_TEXT},
		   {"root-only/", "<directory>"}, {"root-only/secret", PRECIOUS_TEXT}},
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "program", .in_place_at = "write"},
	/*
	 * Another user has filled the file system: writing in place empties
	 * the file first, so the text fits where the old one was, and the run
	 * must not fail where writing in place succeeds.
	 */
	{.name = "AFileSystemFilledByAnotherUserTakesTheTextInPlace",
	 .setup = alices_file_on_a_file_system_that_carol_fills, .user = ALICE, .meanwhile = nothing_happens,
	 .after = {{"ring.inc", FILE_1_3}, {"carol.fill", CAROLS_FILE}}, .hold_at = "open",
	 .needs = need::MOUNTS | need::OWNERS, .in_place_at = "open", .mounts = true},
	/* a file of bob's that he holds a lease on, moved to the name, is not opened: the lease is not broken, nothing waits */
	{.name = "ALeasedFileMovedToTheNameIsNotOpened", .setup = project_directory_with_bobs_file, .user = ROOT,
	 .meanwhile = bob_moves_to_the_name<LEASED>,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", FILE_1_3}, {"root-only/", "<directory>"},
		   {"root-only/secret", PRECIOUS_TEXT}},
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .in_place_at = "write", .leased = "leased.inc"},
};

/*
 * Root writes a file that another user may move: a project directory
 * (group-writable, set-group-ID), an open one, or a sticky one where the
 * file is that user's.  The user moves it and links its name to a file
 * only root may write: at the last look, or before or after a write in
 * place (of a file of two names).  The link is never followed: the file
 * moved gets the text, and the root-only file is not even opened.
 */
struct LinkDirectory {
	const char *name;
	void (*setup)(const std::string &dir);
	void (*setup_of_two_names)(const std::string &dir);
	void (*relink)(const std::string &dir, const std::string &tool);
	unsigned needs;
};

const LinkDirectory LINK_DIRECTORIES[] = {
	{"InAProjectDirectory", project_directory_with_roots_file, project_directory_with_roots_file_of_two_names,
	 bob_links_the_name_to_the_secret, 0},
	{"InAnOpenDirectory", open_directory_with_roots_file, open_directory_with_roots_file_of_two_names,
	 carol_links_the_name_to_the_secret, 0},
	/* where the kernel refuses root carol's file, writing in place is refused too, and nothing is held */
	{"InAStickyDirectory", sticky_directory_with_carols_file, sticky_directory_with_carols_file_of_two_names,
	 carol_links_the_name_to_the_secret, need::REGULAR_UNPROTECTED},
};

struct LinkMoment {
	const char *name;
	bool two_names;
	const char *hold_at;	/* nullptr: after the sync */
	const char *in_place_at;
};

const LinkMoment LINK_MOMENTS[] = {
	{"AtTheLastLook", false, nullptr, "write"},
	{"BeforeAWriteInPlace", true, "open", "open"},
	{"AfterAWriteInPlace", true, "write", "write"},
};

std::vector<HeldCase> link_cases()
{
	std::vector<HeldCase> cases;
	for (const LinkMoment &m : LINK_MOMENTS)
		for (const LinkDirectory &d : LINK_DIRECTORIES) {
			harness::Listing moved = {{"ring.old", FILE_1_3}};
			if (m.two_names)
				moved["other.inc"] = FILE_1_3;
			cases.push_back({.name = std::string("ALinkToARootOnlyFile") + m.name + d.name,
				.setup = m.two_names ? d.setup_of_two_names : d.setup, .user = ROOT, .meanwhile = d.relink,
				.after = with(SECRET_KEPT, moved), .hold_at = m.hold_at,
				.needs = need::ROOT_RUN | need::OTHER_USERS | d.needs, .unopened = "root-only/secret",
				.in_place_at = m.in_place_at});
		}
	return cases;
}

/* The rows that the in-place writer can run too, or else those that it cannot. */
std::vector<HeldCase> cases_where(bool in_place)
{
	std::vector<HeldCase> cases;
	for (const HeldCase &c : held_cases)
		if ((c.in_place_at != nullptr) == in_place)
			cases.push_back(c);
	for (const HeldCase &c : link_cases())
		if ((c.in_place_at != nullptr) == in_place)
			cases.push_back(c);
	return cases;
}

/* A reader of the row's named pipe, once it is there; -1 until then. */
void open_pipe_reader(const HeldCase &c, const std::string &dir, int *reader)
{
	struct stat st;
	std::string path = dir + "/" + (c.read_pipe ? c.read_pipe : "");
	if (c.read_pipe == nullptr || *reader >= 0 || lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
		return;
	*reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	EXPECT_GE(*reader, 0) << path;
}

/*
 * A read lease that the test holds: where a run opens the file for
 * writing, the kernel tells the holder, and holds the open until the lease
 * is given up.  The test gives it up at once, so that no run waits, and
 * notes that it was broken.
 */
int leased_fd = -1;
volatile sig_atomic_t lease_broken = 0;

void give_up_the_lease(int)
{
	lease_broken = 1;
	fcntl(leased_fd, F_SETLEASE, F_UNLCK);
}

void take_lease(const std::string &path)
{
	struct sigaction action = {};
	action.sa_handler = give_up_the_lease;
	ASSERT_EQ(sigaction(SIGIO, &action, nullptr), 0);
	lease_broken = 0;
	leased_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(leased_fd, 0) << path;
	ASSERT_EQ(fcntl(leased_fd, F_SETLEASE, F_RDLCK), 0) << path;
}

/* Whether the lease was broken; it is given up. */
bool lease_was_broken()
{
	fcntl(leased_fd, F_SETLEASE, F_UNLCK);
	close(leased_fd);
	leased_fd = -1;
	return lease_broken;
}

/* What a held run left. */
struct Ending {
	int status = -1;
	std::string out;			/* its standard output */
	harness::Listing after;			/* its directory, a hidden name beside ring.inc as ".ring.inc.*" */
	std::string from_pipe;
	std::map<std::string, std::string> changed;	/* the directory as meanwhile left it */
	ino_t opened = 0;			/* the number of the file at the name before the run */
};

/*
 * The row's setup in dir, a run of program with args there, held at the
 * points given, meanwhile (and then) done, and the run let go or signalled;
 * every check of what the run must not touch is made on it.
 */
void run_held(const HeldCase &c, const std::string &tool, const std::string &library, const std::string &program,
	const std::vector<std::string> &args, const char *hold_at, const std::string &dir, Ending *e)
{
	make_dir(dir, harness::current_user(), getegid(), 0755);
	c.setup(dir);
	ASSERT_FALSE(testing::Test::HasFatalFailure());
	int reader = -1;
	open_pipe_reader(c, dir, &reader);
	if (c.leased)
		take_lease(dir + "/" + c.leased);
	ASSERT_FALSE(testing::Test::HasFatalFailure());
	harness::Hold hold;
	ASSERT_GE(hold.test, 0);
	harness::Run r = harness::run_of(harness::launch_words(program, args), dir, c.user, dir + ".out", dir + ".err");
	r.env = harness::preload(library.c_str());
	r.hold = &hold;
	if (hold_at)
		r.env.push_back(std::string("QDL_TEST_HOLD_AT=") + hold_at);
	if (c.raise_at_write)
		r.env.push_back("QDL_TEST_RAISE=" + std::to_string(c.raise_at_write));
	int watcher = c.watch ? watch(r.dir + "/" + c.watch, IN_CREATE | IN_MOVED_TO) : -1;
	int open_watcher = c.unopened ? watch(r.dir + "/" + c.unopened, IN_OPEN) : -1;
	ASSERT_FALSE(testing::Test::HasFailure());
	/* held, so that its number stays its own */
	harness::HeldInode opened(r.dir + "/ring.inc", false);
	e->opened = opened.number;
	int standard_file = -1;
	if (c.stdout_is_the_file) {
		r.stdout_fd = open((r.dir + "/ring.inc").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
		standard_file = open((r.dir + "/ring.inc").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_GE(r.stdout_fd, 0);
		ASSERT_GE(standard_file, 0);
	}
	pid_t held = harness::start(r);
	ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held";
	c.meanwhile(r.dir, tool);
	if (c.then) {
		ASSERT_TRUE(harness::let_go(hold));
		ASSERT_TRUE(harness::wait_until_held(hold)) << "the run was never held a second time";
		c.then(r.dir, tool);
	}
	open_pipe_reader(c, dir, &reader);
	e->changed = harness::describe_tree(r.dir);
	/* what the test opened itself, to describe it */
	if (open_watcher >= 0)
		had_event(open_watcher);
	int move_watcher = c.unmoved ? watch(r.dir + "/" + c.unmoved, IN_MOVED_FROM | IN_MOVED_TO) : -1;
	if (c.signal)
		kill(held, c.signal);
	else
		harness::let_go(hold);
	e->status = harness::finish(held);
	if (standard_file >= 0) {
		/* the file standard output wrote, whatever name it has now */
		e->out = harness::read_file("/proc/self/fd/" + std::to_string(standard_file));
		close(standard_file);
		close(r.stdout_fd);
	} else {
		e->out = harness::read_file(r.out);
	}
	if (open_watcher >= 0) {
		EXPECT_FALSE(had_event(open_watcher)) << c.unopened << " was opened";
		close(open_watcher);
	}
	if (move_watcher >= 0) {
		EXPECT_FALSE(had_event(move_watcher)) << "an entry was moved in " << c.unmoved;
		close(move_watcher);
	}
	harness::Listing listed, meta;
	harness::list_files(r.dir, &listed, &meta);
	/* a hidden name beside ring.inc is drawn at random */
	for (const auto &[name, what] : listed)
		e->after[name.rfind(".ring.inc.", 0) == 0 ? ".ring.inc.*" : name] = what;
	if (watcher >= 0) {
		EXPECT_FALSE(had_event(watcher)) << "an entry was made in " << c.watch;
		close(watcher);
	}
	e->from_pipe = harness::drain(reader);
	if (c.leased) {
		EXPECT_FALSE(lease_was_broken()) << c.leased << " was opened for writing";
	}
}

/* The tool's run, held, must end as the row says. */
void check_tool_run(const HeldCase &c, const std::string &base, Ending *e)
{
	std::string tool = base + "/qdl", dir = base + "/work";
	run_held(c, tool, base + "/interpose.so", tool, {"1", "3", c.path}, c.hold_at, dir, e);
	ASSERT_FALSE(testing::Test::HasFatalFailure());
	EXPECT_EQ(e->status, c.status) << harness::read_file(dir + ".err");
	EXPECT_EQ(e->out, c.out);
	EXPECT_EQ(e->after, c.after);
	EXPECT_EQ(e->from_pipe, c.from_pipe);
	for (const auto &[name, uid] : c.owners) {
		struct stat st;
		EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, uid) << name;
	}
	if (c.renamed_with_mode) {
		struct stat now;
		EXPECT_EQ(lstat((dir + "/ring.inc").c_str(), &now), 0);
		EXPECT_EQ(now.st_mode & 07777, c.renamed_with_mode);
		EXPECT_NE(now.st_ino, e->opened) << "not replaced by its rename";
	}
	if (c.keeps_the_change) {
		struct stat now;
		EXPECT_EQ(lstat((dir + "/" + c.opened_at).c_str(), &now), 0);
		EXPECT_EQ(now.st_ino, e->opened) << "replaced, where it must be written in place";
		for (const auto &[name, what] : harness::describe_tree(dir))
			EXPECT_EQ(head(what), head(e->changed[name])) << name << ": what was done meanwhile is undone";
	}
}

/* Copies that the runs' users can reach, wherever the build is. */
bool copy_programs(const std::string &base)
{
	return harness::copy_program(harness::tool_under_test(), base + "/qdl") &&
		harness::copy_program(INTERPOSE, base + "/interpose.so") &&
		harness::copy_program(IN_PLACE_WRITER, base + "/writer");
}

/* A row's scratch directory, with copies of the programs, and a mount namespace of its own where the row mounts. */
void prepare_row(const HeldCase &c, const harness::Scratch &scratch, std::optional<harness::OwnNamespace> *ns)
{
	ASSERT_FALSE(scratch.path.empty());
	ASSERT_TRUE(copy_programs(scratch.path));
	setup_log = scratch.path + "/setup.log";
	if (c.mounts) {
		ASSERT_TRUE(ns->emplace().made) << "no mount namespace of the test's own";
	}
}

class HeldRun : public testing::TestWithParam<HeldCase> {};
class HeldRunBesideWritingInPlace : public testing::TestWithParam<HeldCase> {};

/* The writer's own rules: what the in-place writer has no part in (a temporary, a claim, a signal). */
TEST_P(HeldRun, EndsAsItsRuleSays)
{
	const HeldCase &c = GetParam();
	QDL_SKIP_WITHOUT(need::PRELOAD | c.needs);
	harness::Scratch scratch;
	std::optional<harness::OwnNamespace> ns;
	prepare_row(c, scratch, &ns);
	ASSERT_FALSE(HasFatalFailure());
	Ending tool;
	check_tool_run(c, scratch.path, &tool);
}

/*
 * The promise, where both can meet the same moments: the in-place writer,
 * held at the same moments in a copy of the setup, with the same done
 * meanwhile, ends as the tool does: success or failure, and every entry.
 */
TEST_P(HeldRunBesideWritingInPlace, EndsAsWritingInPlaceEnds)
{
	const HeldCase &c = GetParam();
	QDL_SKIP_WITHOUT(need::PRELOAD | c.needs);
	harness::Scratch scratch;
	std::optional<harness::OwnNamespace> ns;
	prepare_row(c, scratch, &ns);
	ASSERT_FALSE(HasFatalFailure());
	Ending tool, in_place;
	check_tool_run(c, scratch.path, &tool);
	ASSERT_FALSE(HasFatalFailure());
	run_held(c, scratch.path + "/qdl", scratch.path + "/interpose.so", scratch.path + "/writer", {c.path, FILE_1_3},
		c.in_place_at, scratch.path + "/in-place", &in_place);
	ASSERT_FALSE(HasFatalFailure());
	EXPECT_EQ(in_place.status == 0, tool.status == 0) << "in place: " << in_place.status;
	EXPECT_EQ(in_place.after, tool.after) << "in place";
	EXPECT_EQ(in_place.from_pipe, tool.from_pipe) << "in place";
}

std::string name_of(const testing::TestParamInfo<HeldCase> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Races, HeldRun, testing::ValuesIn(cases_where(false)), name_of);
INSTANTIATE_TEST_SUITE_P(Races, HeldRunBesideWritingInPlace, testing::ValuesIn(cases_where(true)), name_of);

}
