#include "replace_file.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "entries.h"
#include "system.h"

/*
 * A file is replaced whole or not at all, and never left worse than
 * writing it in place would leave it.
 *
 *  - The name is opened in its directory, which is held open first, as
 *    fopen(name, "w") opens it, with every check the kernel makes
 *    (permissions, ACLs, and the protections of links, FIFOs and regular
 *    files in shared sticky directories, which apply only to an open that
 *    may create), but it is not emptied.  A new name is claimed at once:
 *    created empty, exactly when fopen would create it.  Where the name
 *    is a link, the entry of what it resolves to takes its place, once it
 *    is seen to be the file opened.  Every later step is made in the
 *    directory so held.
 *  - A regular file with one link is replaced: the text goes into a
 *    temporary beside it, which is its owner's alone until it has the
 *    file's owner, group, mode, extended attributes (the ACL among
 *    them), user flags and project; it is written, synced, and renamed
 *    over the file.  Right before the rename, the last look: the entry
 *    must still be the file opened, or the run starts again; the file
 *    must still have one link and the temporary's identity, and the
 *    temporary's name must lead to the temporary still, or the file is
 *    written in place, keeping what was changed.
 *  - Written in place, as fopen writes it, is whatever a rename cannot
 *    stand in for: anything not a regular file, a file with several
 *    links, one whose identity the temporary cannot be given, one whose
 *    directory cannot be held, one in a directory that refuses the
 *    temporary or the rename or keeps every entry made in it
 *    (append-only, or where that cannot be told).  A regular file is
 *    written in place only while it has a link and its entry is the
 *    file, before the write and after it, so that the text never lands
 *    in a file that lost its name; otherwise the run starts again.
 *  - A start again reaches only what the first start reached: the entry
 *    in the directory it holds, never through a link, and only a regular
 *    file of at most one name, held and looked at before that very file
 *    is opened, or a new one; anything else at the entry fails the run.
 *    A file found there is replaced, never written in place: the run was
 *    not given it to write.  Where no directory could be held, there is
 *    no start again: the run fails.
 *  - Every file is closed before the run prints anything: a file that
 *    took a closed standard stream's number gets no report or message.
 *  - A run that fails, or that a signal ends, removes its temporary and
 *    the name it claimed in a held directory (entries.cpp), and leaves
 *    the file as it was.
 */

enum {
	/* a name replaced again and again, by runs without end, fails the run at last */
	STARTS = 1000,
	TEMPORARY_TRIES = 100,
	SUFFIX_LENGTH = 6,
	BASE_ROOM = NAME_MAX - 1 - 1 - SUFFIX_LENGTH
};

/* How one start from the name ends. */
enum Start { START_WRITTEN, START_REFUSED, START_FAILED, START_AGAIN };

struct Target {
	const char *path;	/* as the user gave it */
	const char *text;
	size_t length;
	Directory cwd;
	int file;		/* the file at the name, open for writing; -1 once closed */
	FileFacts facts;	/* of that file, when it was opened */
	/*
	 * Whether the file may be written in place: the one the first start
	 * opened, as fopen would write it, or a name a start again claimed;
	 * never another file found at the name later, which the run was not
	 * given to write, and another user may have put there.
	 */
	bool in_place_allowed;
	bool has_entry;		/* whether dir holds the file's entry, base, which a start again opens */
	Directory dir;
	char base[NAME_MAX + 1];
	char aside[NAME_MAX + 1];	/* where a claim is moved before it is removed */
	char temporary_name[NAME_MAX + 1];
	MadeEntry claim, temporary;
};

static uint64_t next_random(uint64_t *state)
{
	uint64_t z = (*state += 0x9e3779b97f4a7c15);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
	z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
	return z ^ (z >> 31);
}

/*
 * ".base.XXXXXX" for "base", the base cut so that the name fits where the
 * file's does.  The suffix only has to differ between runs; an existing
 * entry of that name, whatever it is, makes a retry, never a shared file.
 */
static void name_hidden(char *hidden, const char *base)
{
	static const char LETTERS[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	static uint64_t state;
	size_t base_len = strlen(base);
	char *p = hidden;

	if (base_len > BASE_ROOM)
		base_len = BASE_ROOM;
	if (state == 0)
		state = (uint64_t)getpid() << 32 ^ (uint64_t)time(NULL) ^ (uint64_t)(uintptr_t)&p;
	*p++ = '.';
	memcpy(p, base, base_len);
	p += base_len;
	*p++ = '.';
	for (int i = 0; i < SUFFIX_LENGTH; i++)
		*p++ = LETTERS[next_random(&state) % (sizeof LETTERS - 1)];
	*p = '\0';
}

static bool same_file(const FileFacts &a, const FileFacts &b)
{
	return a.device == b.device && a.inode == b.inode;
}

/*
 * Whether renaming the temporary over the file leaves the same file for
 * everyone who uses it: one name, and the same owner, group, mode, user
 * flags, project and extended attributes.
 */
static bool rename_keeps_file(int file, int temporary)
{
	FileFacts a, b;

	if (!file_facts(file, &a) || !file_facts(temporary, &b))
		return false;
	return a.regular && a.links == 1 && a.owner == b.owner && a.group == b.group && a.mode == b.mode &&
		a.has_flags == b.has_flags && a.flags == b.flags &&
		a.has_project == b.has_project && a.project == b.project && same_attributes(file, temporary);
}

static bool entry_is_file(const Target *t)
{
	FileFacts entry;

	return entry_facts(&t->dir, t->base, false, &entry) && same_file(entry, t->facts);
}

/*
 * The file has a name still, and it is the entry, where the run has one;
 * else the name as the user gave it, links followed.  A file that another
 * rename has just replaced can still show at its entry for a moment after
 * it has lost its last link, so its links are counted first.
 */
static bool name_leads_to_file(const Target *t)
{
	FileFacts now;

	if (!file_facts(t->file, &now) || now.links == 0)
		return false;
	if (t->has_entry)
		return entry_is_file(t);
	return entry_facts(&t->cwd, t->path, true, &now) && same_file(now, t->facts);
}

/*
 * Where the path's last name is a link, the entry of what it resolves to
 * takes the link's place, once it is seen to be the file opened.
 */
static void follow_to_entry(Target *t)
{
	char resolved[PATH_MAX], base[NAME_MAX + 1];
	size_t dir_len;
	Directory dir;
	FileFacts entry;

	if (entry_is_file(t) || !resolve_path(t->path, resolved) || !split_path(resolved, &dir_len, base) ||
	    !open_directory(resolved, dir_len, &dir))
		return;
	if (!entry_facts(&dir, base, false, &entry) || !same_file(entry, t->facts)) {
		close_directory(&dir);
		return;
	}
	close_directory(&t->dir);
	t->dir = dir;
	memcpy(t->base, base, sizeof base);
}

/* The text would no longer reach the name: start again, where there is an entry to start from. */
static Start name_lost(const Target *t)
{
	return t->has_entry ? START_AGAIN : START_FAILED;
}

/* The file itself, emptied and written as fopen writes it. */
static Start write_in_place(Target *t)
{
	bool regular = t->facts.regular, written;

	if (regular && !name_leads_to_file(t))
		return name_lost(t);
	if (!t->in_place_allowed)
		return START_FAILED;
	if (regular && !truncate_file(t->file))
		return START_FAILED;
	written = write_file(t->file, t->text, t->length);
	if (written && regular && !name_leads_to_file(t))
		return name_lost(t);
	written = close_file(t->file) && written;
	t->file = -1;
	return written ? START_WRITTEN : START_FAILED;
}

static int make_temporary(Target *t)
{
	for (int i = 0; i < TEMPORARY_TRIES; i++) {
		name_hidden(t->temporary_name, t->base);
		int fd = make_entry(&t->temporary, &t->dir, t->temporary_name, NULL, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

/* The temporary's name leads to the temporary alone still: another user may put a file there. */
static bool temporary_is_in_place(const Target *t, int temporary)
{
	FileFacts made, entry;

	return file_facts(temporary, &made) && made.links == 1 &&
		entry_facts(&t->dir, t->temporary_name, false, &entry) && same_file(entry, made);
}

/* Every byte is in the temporary, synced: the last look, then the rename. */
static Start rename_over_file(Target *t, int temporary)
{
	bool synced = write_file(temporary, t->text, t->length) && sync_file(temporary);
	bool there = synced && name_leads_to_file(t);
	bool same = there && rename_keeps_file(t->file, temporary) && temporary_is_in_place(t, temporary);
	bool closed = close_file(temporary);

	if (same && closed && rename_entry(&t->temporary, t->base, &t->file))
		return START_WRITTEN;
	remove_entry(&t->temporary);
	if (!synced)
		return START_FAILED;
	if (!there)
		return START_AGAIN;
	if (!closed)
		return START_FAILED;
	return write_in_place(t);
}

/* A regular file with one link, with an entry, in a directory whose entries can be renamed and removed. */
static bool can_be_replaced(const Target *t)
{
	bool append_only;

	return t->facts.regular && t->facts.links == 1 && t->has_entry &&
		directory_facts(&t->dir, &append_only) && !append_only;
}

/* By a temporary renamed over the file, or else in place. */
static Start write_text(Target *t)
{
	int temporary = can_be_replaced(t) ? make_temporary(t) : -1;

	if (temporary < 0)
		return write_in_place(t);
	if (!copy_identity(t->file, temporary)) {
		close_file(temporary);
		remove_entry(&t->temporary);
		return write_in_place(t);
	}
	return rename_over_file(t, temporary);
}

/*
 * What a start leaves: the name it claimed stays only under the text.  It
 * is removed while the file is open still, so that its inode number cannot
 * have gone to another file meanwhile.
 */
static Start end_start(Target *t, Start s)
{
	if (s == START_WRITTEN)
		keep_entry(&t->claim);
	else
		remove_entry(&t->claim);
	if (t->file >= 0)
		close_file(t->file);
	t->file = -1;
	return s;
}

/* The name created where nothing is at it, and recorded when dir is held; else opened as fopen opens it. */
static int open_as_fopen(Target *t, const Directory *dir, const char *name)
{
	int fd = t->has_entry ? make_entry(&t->claim, dir, name, t->aside, 0666) : open_file(dir, name, OPEN_NEW, 0666);

	if (fd < 0 && errno == EEXIST)
		fd = open_file(dir, name, OPEN_FOLLOWING, 0666);
	return fd;
}

/*
 * The first start: the name opened from its directory, held first, so that
 * every later step is made in the directory the open was made in.  Where no
 * descriptor is left for the file beside the directory, the directory goes,
 * and the file is opened by its path, as fopen opens it.  Only a claim in a
 * held directory is removed again: by its path, another user could swap a
 * directory of it meanwhile.
 */
static Start open_name(Target *t)
{
	size_t dir_len;
	int fd = -1;

	t->has_entry = split_path(t->path, &dir_len, t->base) && open_directory(t->path, dir_len, &t->dir);
	if (t->has_entry) {
		name_hidden(t->aside, t->base);
		fd = open_as_fopen(t, &t->dir, t->base);
	}
	if (fd < 0 && (!t->has_entry || errno == EMFILE)) {
		close_directory(&t->dir);
		t->has_entry = false;
		fd = open_as_fopen(t, &t->cwd, t->path);
	}
	if (fd < 0)
		return START_REFUSED;
	t->file = fd;
	t->in_place_allowed = true;
	if (!file_facts(fd, &t->facts))
		return end_start(t, START_FAILED);
	if (t->has_entry)
		follow_to_entry(t);
	return end_start(t, write_text(t));
}

/*
 * The file at the entry, opened for writing only where it is a regular
 * file of at most one name.  An open for writing is itself felt by a
 * device or a named pipe, and a file of two names may be a hard link that
 * another user who may move the file away put there, to a file only the
 * run's user may write.  So the entry is held, as a link where it is
 * one, and looked at, and the very file held is opened, whatever the
 * entry has become meanwhile.
 */
static int open_entry_if_plain(const Target *t)
{
	FileFacts held_facts;
	int held = hold_entry(&t->dir, t->base), fd = -1;

	if (held < 0)
		return -1;
	if (file_facts(held, &held_facts) && held_facts.regular && held_facts.links <= 1)
		fd = open_held(held);
	close_file(held);
	return fd;
}

/*
 * A start again: a new name, claimed, or the plain file at the same
 * entry.  Another user may have put that file there, so it is replaced,
 * never written in place.  A file of no name (another run's rename has
 * just replaced it) goes on to the looks, which start again.
 */
static Start open_entry_again(Target *t)
{
	int fd = make_entry(&t->claim, &t->dir, t->base, t->aside, 0666);

	t->in_place_allowed = fd >= 0;
	if (fd < 0 && errno == EEXIST)
		fd = open_entry_if_plain(t);
	if (fd < 0)
		return START_FAILED;
	t->file = fd;
	if (!file_facts(fd, &t->facts))
		return end_start(t, START_FAILED);
	return end_start(t, write_text(t));
}

Replaced replace_file(const char *name, const char *text, size_t length)
{
	Target t;
	Start s;

	t.path = name;
	t.text = text;
	t.length = length;
	t.file = -1;
	t.has_entry = false;
	t.dir.fd = -1;
	t.claim.made = 0;
	t.temporary.made = 0;
	current_directory(&t.cwd);
	s = open_name(&t);
	for (int starts = 1; s == START_AGAIN && starts < STARTS; starts++)
		s = open_entry_again(&t);
	close_directory(&t.dir);
	if (s == START_REFUSED)
		return FILE_REFUSED;
	return s == START_WRITTEN ? FILE_WRITTEN : FILE_FAILED;
}
