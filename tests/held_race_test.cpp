/*
 * Races, made deterministic: the run is held right after it has synced its
 * temporary (or at its first write), something happens to the name or the
 * file, and the run goes on.  The preloaded library (interpose.cpp) holds
 * it.  Each must end as writing in place would, or as the rule says for a
 * name that now leads elsewhere: the run starts again from the name.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>

#include "expected.h"
#include "harness.h"
#include "setups.h"

namespace {

using namespace expected;
using namespace setups;
namespace need = harness::need;

struct HeldCase {
	const char *name;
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
	/* the file is the one opened, written in place, with what meanwhile made of it */
	bool keeps_the_change = false;
	unsigned needs = 0;
	int signal = 0;			/* sent to the held run instead of letting it go on */
	int raise_at_write = 0;		/* the run raises it itself, at its first write */
	mode_t mode = 0;		/* of ring.inc after the run, where given */
	const char *watch = nullptr;	/* a directory in which the run must make no entry */
	const char *unmoved = nullptr;	/* a directory in which the run must move no entry once meanwhile is done */
	/* standard output is ring.inc, opened as the shell opens >ring.inc; out is what that file holds */
	bool stdout_is_the_file = false;
	std::string from_pipe = "";	/* what the pipe that the setup or meanwhile opened for reading got */
	const char *unopened = nullptr;	/* a file that the run must not even open */
	const char *path = "ring.inc";	/* the name the run is given */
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

/* A reading end of a named pipe, held open by the test until the run is over. */
int pipe_reader = -1;

void open_pipe_reader(const std::string &path)
{
	pipe_reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(pipe_reader, 0) << path;
}

void alices_pipe_with_a_reader(const std::string &d)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	ASSERT_EQ(mkfifo((d + "/ring.inc").c_str(), 0644), 0);
	ASSERT_EQ(lchown((d + "/ring.inc").c_str(), ALICE.uid, ALICE.gid), 0);
	open_pipe_reader(d + "/ring.inc");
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

void a_pipe_with_a_reader_takes_the_name(const std::string &d, const std::string &tool)
{
	a_pipe_takes_the_name(d, tool);
	open_pipe_reader(d + "/ring.inc");
}

/* The name of the run's temporary beside ring.inc in d; empty where there is none. */
std::string temporary_in(const std::string &d)
{
	std::string temporary;
	if (DIR *dir = opendir(d.c_str())) {
		while (struct dirent *e = readdir(dir))
			if (std::string(e->d_name).rfind(".ring.inc.", 0) == 0)
				temporary = e->d_name;
		closedir(dir);
	}
	return temporary;
}

/* Carol's file renamed over the temporary alice's run has made in a directory open to both. */
bool rename_a_file_over_the_temporary(const std::string &d)
{
	std::string temporary = temporary_in(d);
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
 * of hers that she reads, and a private directory; carol may move every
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
	open_pipe_reader(d + "/pipe");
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
	std::string temporary = temporary_in(d);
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
	std::string temporary = temporary_in(d);
	ASSERT_FALSE(temporary.empty());
	EXPECT_EQ(rename((d + "/" + temporary).c_str(), (d + "/taken.inc").c_str()), 0);
}

/* The files, with these entries added or made over. */
harness::Listing with(harness::Listing files, const harness::Listing &more)
{
	for (const auto &[name, what] : more)
		files[name] = what;
	return files;
}

const HeldCase held_cases[] = {
	/* the held run starts again from the name, and its own declaration lands */
	{.name = "AnotherRunReplacesTheFile", .setup = roots_file, .user = ROOT, .meanwhile = another_run_replaces_it,
	 .owners = {{"ring.inc", 0}}, .needs = need::ROOT_RUN},
	/* a new name is the run's from its start: another user cannot take it */
	{.name = "AnotherUserTriesTheNewName", .setup = shared_directory, .user = ALICE,
	 .meanwhile = carol_tries_to_create_it, .owners = {{"ring.inc", ALICE.uid}},
	 .needs = need::OWNERS | need::OTHER_USERS},
	/* the entry must still be the file opened, or nothing is replaced */
	{.name = "AnotherUsersFileTakesTheName", .setup = shared_directory_with_alices_file, .user = ALICE,
	 .meanwhile = carols_file_is_renamed_over_it, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", PRECIOUS_TEXT}}, .owners = {{"ring.inc", CAROL.uid}}, .needs = need::OWNERS},
	/* the file moved aside keeps its text, and carol's file at the name is not alice's to replace */
	{.name = "AnotherUsersFileTakesTheNameOfOneMovedAside", .setup = shared_directory_with_alices_file,
	 .user = ALICE, .meanwhile = carols_file_takes_the_name_of_one_moved_aside, .status = 1,
	 .out = CANNOT_WRITE_FILE, .after = {{"ring.inc", PRECIOUS_TEXT}, {"aside.inc", PRECIOUS_TEXT}},
	 .owners = {{"ring.inc", CAROL.uid}, {"aside.inc", ALICE.uid}}, .needs = need::OWNERS},
	/* where the result differs from writing in place: the name gets the text, the file moved keeps its own */
	{.name = "TheFileIsMovedAside", .setup = alices_own_file, .user = ALICE, .meanwhile = the_file_is_moved_aside,
	 .after = {{"ring.inc", FILE_1_3}, {"aside.inc", PRECIOUS_TEXT}}},
	/* and what is appended to the old file goes with it */
	{.name = "TextAppendedDuringTheRunIsLost", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = text_is_appended},
	/* what is done to the file meanwhile is kept: it is written in place */
	{.name = "TheModeChangesDuringTheWrite", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .hold_at = "write", .keeps_the_change = true},
	{.name = "TheModeChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .keeps_the_change = true},
	{.name = "TheOwnerChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_given_to_carol, .keeps_the_change = true, .needs = need::OWNERS},
	{.name = "TheGroupChangesAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_group_changes, .keeps_the_change = true, .needs = need::OWNERS},
	{.name = "AnAclEntryIsRevokedAfterTheSync", .setup = alices_file_shared_with_carol, .user = ALICE,
	 .meanwhile = carols_entry_is_revoked, .keeps_the_change = true, .needs = need::SETFACL},
	{.name = "AnAttributeChangesAfterTheSync", .setup = alices_file_with_an_attribute, .user = ALICE,
	 .meanwhile = the_attribute_changes, .keeps_the_change = true},
	{.name = "AnInodeFlagIsSetAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_marked_no_dump, .keeps_the_change = true},
	{.name = "ASecondNameIsLinkedAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_second_name_is_linked, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .keeps_the_change = true},
	/* written in place into a file that has lost its name: the run starts again and lands under the name */
	{.name = "TheNameIsReplacedWhileTheFileIsWrittenInPlace", .setup = alices_file_with_two_names, .user = ALICE,
	 .meanwhile = alices_new_file_is_renamed_over_it, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}},
	 .hold_at = "write"},
	/* a file that has lost its name is not even emptied: the old name keeps its text */
	{.name = "TheNameIsReplacedBeforeTheFileIsWrittenInPlace", .setup = alices_file_with_three_names,
	 .user = ALICE, .meanwhile = alices_new_file_is_renamed_over_it,
	 .after = {{"ring.inc", FILE_1_3}, {"other.inc", PRECIOUS_TEXT}, {"third.inc", PRECIOUS_TEXT}},
	 .hold_at = "open"},
	/* standard output's file loses its name: the run starts again and lands under the name, its report in the old file */
	{.name = "TheNameIsReplacedWhileStandardOutputIsTheFile", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = alices_new_file_is_renamed_over_it, .hold_at = "open", .stdout_is_the_file = true},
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
	/* and where the name is taken again while that file is aside, it stays aside: nothing of another's goes */
	{.name = "AnotherRunsFileStaysAsideWhereTheNameIsTakenAgain", .setup = shared_directory, .user = ALICE,
	 .meanwhile = another_run_replaces_it, .then = carol_takes_the_name, .status = harness::KILLED_BY + SIGTERM,
	 .out = "", .after = {{".ring.inc.*", FILE_05_1}, {"ring.inc", PRECIOUS_TEXT}},
	 .owners = {{"ring.inc", CAROL.uid}}, .hold_at = "move:ring.inc,move:.ring.inc.*",
	 .needs = need::OWNERS | need::ROOT_RUN, .raise_at_write = SIGTERM},
	/* a link put at the name after the open is not followed: no temporary is made where it leads, nothing written */
	{.name = "ALinkPutAtTheNameMakesNoTemporaryWhereItLeads", .setup = shared_directory_with_carols_file_and_her_trap,
	 .user = ALICE, .meanwhile = carol_links_the_name_into_her_trap, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"moved.inc", PRECIOUS_TEXT}, {"ring.inc", "<link to trap/target>"}, {"trap/", "<directory>"},
		   {"trap/target", PRECIOUS_TEXT}},
	 .hold_at = "open", .needs = need::OWNERS, .watch = "trap"},
	/* what is left: the instant between the last look and the rename, in which a change is undone */
	{.name = "AChangeInTheLastInstantIsUndone", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_owner_narrows_the_mode, .hold_at = "rename", .mode = 0644},
	{.name = "TheTemporaryIsHidden", .setup = alices_own_file, .user = ALICE, .meanwhile = the_temporary_is_hidden},
	/* a start again claims a new name as the first start does, and a signal removes it */
	{.name = "ASignalRemovesTheNameAStartAgainClaimed", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_file_is_moved_aside, .then = nothing_happens, .status = harness::KILLED_BY + SIGTERM,
	 .out = "", .after = {{"aside.inc", PRECIOUS_TEXT}}, .hold_at = "sync,sync", .signal = SIGTERM},
	/* what another user puts at the temporary's name is not removed with it */
	{.name = "ASignalLeavesAnotherUsersFileAtTheTemporarysName", .setup = shared_directory_with_alices_file,
	 .user = ALICE, .meanwhile = carol_renames_her_file_over_the_temporary, .status = harness::KILLED_BY + SIGTERM,
	 .out = "", .after = {{"ring.inc", PRECIOUS_TEXT}, {".ring.inc.*", "carol's scene\n"}},
	 .needs = need::OTHER_USERS | need::OWNERS, .signal = SIGTERM},
	/* the text is whole in the temporary when it is synced */
	{.name = "TheSyncedTemporaryHoldsTheText", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_synced_temporary_holds_the_text},
	/* a file of two names loses its name while it is written in place: the name gets a new file */
	{.name = "TheNameIsRemovedWhileTheFileIsWrittenInPlace", .setup = alices_file_with_two_names, .user = ALICE,
	 .meanwhile = the_name_is_removed, .after = {{"ring.inc", FILE_1_3}, {"other.inc", FILE_1_3}}, .hold_at = "write"},
	/* a pipe whose name goes is still written, to its reader; no regular file appears at the name */
	{.name = "APipesNameIsRemovedWhileItIsWritten", .setup = alices_pipe_with_a_reader, .user = ALICE,
	 .meanwhile = the_pipes_name_is_removed, .after = {}, .hold_at = "write", .from_pipe = FILE_1_3},
	/* a new file at the name takes the umask, as fopen would create it, not the mode of the file moved */
	{.name = "AFileOfHerOwnAloneIsMovedAsideAfterTheSync", .setup = alices_file_of_her_own_alone, .user = ALICE,
	 .meanwhile = the_file_is_moved_aside, .after = {{"ring.inc", FILE_1_3}, {"aside.inc", PRECIOUS_TEXT}},
	 .mode = 0644},
	/* a link at the entry is not the file, though it leads there: the link stays, and the run fails */
	{.name = "TheNameIsLinkedToTheFileMovedAsideAfterTheSync", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = the_name_is_linked_to_the_file_moved_aside, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", "<link to moved.inc>"}, {"moved.inc", PRECIOUS_TEXT}}},
	{.name = "AnAttributeIsRemovedAfterTheSync", .setup = alices_file_with_an_attribute, .user = ALICE,
	 .meanwhile = the_attribute_is_removed, .keeps_the_change = true},
	/* root's write keeps the bit, which a write by anyone else would clear */
	{.name = "TheSetUserIdBitIsSetAfterTheSync", .setup = roots_file, .user = ROOT,
	 .meanwhile = the_set_user_id_bit_is_set, .keeps_the_change = true, .needs = need::ROOT_RUN},
	/* a pipe put at the name: a start again does not wait for a reader, and writes to none */
	{.name = "APipeWithoutAReaderTakesTheName", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_pipe_takes_the_name, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", PRECIOUS_TEXT}}},
	{.name = "APipeWithAReaderTakesTheName", .setup = alices_own_file, .user = ALICE,
	 .meanwhile = a_pipe_with_a_reader_takes_the_name, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", PRECIOUS_TEXT}}},
	/*
	 * Root writes a file that another user may move: a project directory
	 * (group-writable, set-group-ID), an open one, or a sticky one where the
	 * file is that user's.  The user moves it and links its name to a file
	 * only root may write.  Every start again refuses the link; the last
	 * look, and the looks before and after a write in place, alike.
	 */
	{.name = "ALinkToARootOnlyFileAtTheLastLookInAProjectDirectory", .setup = project_directory_with_roots_file,
	 .user = ROOT, .meanwhile = bob_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = SECRET_KEPT, .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileAtTheLastLookInAnOpenDirectory", .setup = open_directory_with_roots_file,
	 .user = ROOT, .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = SECRET_KEPT, .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileAtTheLastLookInAStickyDirectory", .setup = sticky_directory_with_carols_file,
	 .user = ROOT, .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = SECRET_KEPT,
	 .needs = need::SYMLINKS_UNPROTECTED | need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileBeforeAWriteInPlaceInAProjectDirectory",
	 .setup = project_directory_with_roots_file_of_two_names, .user = ROOT,
	 .meanwhile = bob_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"other.inc", PRECIOUS_TEXT}}), .hold_at = "open",
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileBeforeAWriteInPlaceInAnOpenDirectory",
	 .setup = open_directory_with_roots_file_of_two_names, .user = ROOT,
	 .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"other.inc", PRECIOUS_TEXT}}), .hold_at = "open",
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileBeforeAWriteInPlaceInAStickyDirectory",
	 .setup = sticky_directory_with_carols_file_of_two_names, .user = ROOT,
	 .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"other.inc", PRECIOUS_TEXT}}), .hold_at = "open",
	 .needs = need::SYMLINKS_UNPROTECTED | need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileAfterAWriteInPlaceInAProjectDirectory",
	 .setup = project_directory_with_roots_file_of_two_names, .user = ROOT,
	 .meanwhile = bob_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"ring.old", FILE_1_3}, {"other.inc", FILE_1_3}}), .hold_at = "write",
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileAfterAWriteInPlaceInAnOpenDirectory",
	 .setup = open_directory_with_roots_file_of_two_names, .user = ROOT,
	 .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"ring.old", FILE_1_3}, {"other.inc", FILE_1_3}}), .hold_at = "write",
	 .needs = need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	{.name = "ALinkToARootOnlyFileAfterAWriteInPlaceInAStickyDirectory",
	 .setup = sticky_directory_with_carols_file_of_two_names, .user = ROOT,
	 .meanwhile = carol_links_the_name_to_the_secret, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = with(SECRET_KEPT, {{"ring.old", FILE_1_3}, {"other.inc", FILE_1_3}}), .hold_at = "write",
	 .needs = need::SYMLINKS_UNPROTECTED | need::ROOT_RUN | need::OTHER_USERS, .unopened = "root-only/secret"},
	/* a start again opens no second name of a file: her database, which carol may not write, keeps its text */
	{.name = "AHardLinkToAnotherFileOfHersAtTheLastLookInAnOpenDirectory",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = the_name_is_hard_linked_to_the_database, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", PRECIOUS_TEXT}, {"database", PRECIOUS_TEXT},
		   {"pipe", "<fifo>"}, {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .unopened = "database"},
	/*
	 * Her file is moved away and her database to its name, and the start
	 * again's temporary is taken before its rename: the database is not
	 * written in place, as the first file would be, since the run was not
	 * given it to write.  The temporary taken holds the text.
	 */
	{.name = "AnotherFileMovedToTheNameIsNotWrittenInPlace", .setup = open_directory_with_alices_file_and_database,
	 .user = ALICE, .meanwhile = the_database_is_moved_to_the_name, .then = the_temporary_is_taken, .status = 1,
	 .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", PRECIOUS_TEXT}, {"taken.inc", FILE_1_3}, {"pipe", "<fifo>"},
		   {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .hold_at = "sync,sync"},
	/* a start again looks at what is at the name before it opens it: her named pipe is not opened */
	{.name = "APipeMovedToTheNameIsNotOpened", .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = the_pipe_is_moved_to_the_name, .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", PRECIOUS_TEXT}, {"database", PRECIOUS_TEXT},
		   {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .unopened = "pipe"},
	/*
	 * The entry is swapped once the start again holds it: what is opened
	 * is the file held, the other file put at the name first, never what
	 * is at the name by then (a named pipe with a reader, or a second name
	 * of her database).
	 */
	{.name = "APipeSwappedInAfterTheStartAgainHoldsTheEntryIsNotOpened",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = another_file_is_put_at_the_name, .then = the_other_file_is_swapped_for_the_pipe, .status = 1,
	 .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", "<fifo>"}, {"ring.old", PRECIOUS_TEXT}, {"other.inc", PRECIOUS_TEXT},
		   {"database", PRECIOUS_TEXT}, {"private/", "<directory>"}, {"private/secret", PRECIOUS_TEXT}},
	 .hold_at = "sync,hold:ring.inc", .unopened = "pipe"},
	{.name = "AHardLinkSwappedInAfterTheStartAgainHoldsTheEntryIsNotOpened",
	 .setup = open_directory_with_alices_file_and_database, .user = ALICE,
	 .meanwhile = another_file_is_put_at_the_name, .then = the_other_file_is_swapped_for_the_database,
	 .status = 1, .out = CANNOT_WRITE_FILE,
	 .after = {{"ring.inc", PRECIOUS_TEXT}, {"ring.old", PRECIOUS_TEXT}, {"other.inc", PRECIOUS_TEXT},
		   {"database", PRECIOUS_TEXT}, {"pipe", "<fifo>"}, {"private/", "<directory>"},
		   {"private/secret", PRECIOUS_TEXT}},
	 .hold_at = "sync,hold:ring.inc", .unopened = "database"},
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
	 .path = "sub/ring.inc"},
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
};

class HeldRun : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldRun, EndsWithOneWholeFileAtTheName)
{
	const HeldCase &c = GetParam();
	QDL_SKIP_WITHOUT(need::PRELOAD | c.needs);
	harness::Scratch scratch;
	std::string base = scratch.path, tool = base + "/qdl", dir = base + "/work";
	std::string library = base + "/interpose.so";
	ASSERT_FALSE(base.empty());
	/* copies that the run's user can reach, wherever the build is */
	ASSERT_TRUE(harness::copy_program(harness::tool_under_test(), tool));
	ASSERT_TRUE(harness::copy_program(INTERPOSE, library));
	ASSERT_TRUE(harness::copy_program(IN_PLACE_WRITER, base + "/writer"));
	make_dir(dir, harness::current_user(), getegid(), 0755);
	setup_log = base + "/setup.log";
	c.setup(dir);
	ASSERT_FALSE(HasFatalFailure());
	harness::Hold hold;
	ASSERT_GE(hold.test, 0);
	harness::Run r = harness::run_of(harness::launch_words(tool, {"1", "3", c.path}), dir, c.user,
		base + "/held.out", base + "/held.err");
	r.env = harness::preload(library.c_str());
	r.hold = &hold;
	if (c.hold_at)
		r.env.push_back(std::string("QDL_TEST_HOLD_AT=") + c.hold_at);
	if (c.raise_at_write)
		r.env.push_back("QDL_TEST_RAISE=" + std::to_string(c.raise_at_write));
	int watcher = c.watch ? watch(r.dir + "/" + c.watch, IN_CREATE | IN_MOVED_TO) : -1;
	int open_watcher = c.unopened ? watch(r.dir + "/" + c.unopened, IN_OPEN) : -1;
	ASSERT_FALSE(HasFailure());
	/* held, so that its number stays its own */
	harness::HeldInode opened(r.dir + "/ring.inc", false);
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
	std::map<std::string, std::string> changed = harness::describe_tree(r.dir);
	/* what the test opened itself, to describe it */
	if (open_watcher >= 0)
		had_event(open_watcher);
	int move_watcher = c.unmoved ? watch(r.dir + "/" + c.unmoved, IN_MOVED_FROM | IN_MOVED_TO) : -1;
	if (c.signal)
		kill(held, c.signal);
	else
		harness::let_go(hold);
	EXPECT_EQ(harness::finish(held), c.status) << harness::read_file(r.err);
	if (standard_file >= 0) {
		/* the file standard output wrote, whatever name it has now */
		EXPECT_EQ(harness::read_file("/proc/self/fd/" + std::to_string(standard_file)), c.out);
		close(standard_file);
		close(r.stdout_fd);
	} else {
		EXPECT_EQ(harness::read_file(r.out), c.out);
	}
	if (open_watcher >= 0) {
		EXPECT_FALSE(had_event(open_watcher)) << c.unopened << " was opened";
		close(open_watcher);
	}
	if (move_watcher >= 0) {
		EXPECT_FALSE(had_event(move_watcher)) << "an entry was moved in " << c.unmoved;
		close(move_watcher);
	}
	harness::Listing listed, meta, after;
	harness::list_files(r.dir, &listed, &meta);
	/* a hidden name beside ring.inc is drawn at random */
	for (const auto &[name, what] : listed)
		after[name.rfind(".ring.inc.", 0) == 0 ? ".ring.inc.*" : name] = what;
	EXPECT_EQ(after, c.after);
	for (const auto &[name, uid] : c.owners) {
		struct stat st;
		EXPECT_EQ(lstat((r.dir + "/" + name).c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, uid) << name;
	}
	if (watcher >= 0) {
		EXPECT_FALSE(had_event(watcher)) << "an entry was made in " << c.watch;
		close(watcher);
	}
	EXPECT_EQ(harness::drain(pipe_reader), c.from_pipe);
	pipe_reader = -1;
	if (c.mode) {
		struct stat now;
		EXPECT_EQ(lstat((r.dir + "/ring.inc").c_str(), &now), 0);
		EXPECT_EQ(now.st_mode & 07777, c.mode);
		EXPECT_NE(now.st_ino, opened.number) << "not replaced by its rename";
	}
	if (c.keeps_the_change) {
		struct stat now;
		EXPECT_EQ(lstat((r.dir + "/ring.inc").c_str(), &now), 0);
		EXPECT_EQ(now.st_ino, opened.number) << "replaced, where it must be written in place";
		for (const auto &[name, what] : harness::describe_tree(r.dir))
			EXPECT_EQ(head(what), head(changed[name])) << name << ": what was done meanwhile is undone";
	}
}

INSTANTIATE_TEST_SUITE_P(Races, HeldRun, testing::ValuesIn(held_cases),
	[](const testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

}
