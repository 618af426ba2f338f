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
 * writing it in place, as fopen(name, "w") writes it, would leave it.
 *
 * The name is opened in its directory, which is held first, as fopen
 * opens it for writing, with every check the kernel makes (permissions,
 * ACLs, the protections of links, FIFOs and regular files in shared
 * sticky directories), but it is not emptied.  Every later step is made
 * in that directory.
 *
 *   at the name, opened                      the run
 *   ---------------------------------------  ----------------------------------------
 *   nothing                                  claims it: creates it empty, exactly
 *                                            when fopen would, then replaces it
 *   a link                                   follows it, as fopen does; the entry of
 *                                            what it leads to takes its place, once
 *                                            it is seen to be the file opened
 *   a regular file of one link, in a         replaces it: a temporary beside it, its
 *   directory that is held and is not        owner's alone until it has the file's
 *   append-only                              owner, group, mode, extended attributes
 *                                            (the ACL among them), user flags and
 *                                            project, written, synced, and renamed
 *                                            over the file
 *   anything else, or a file whose           writes it in place, as fopen writes it
 *   identity the temporary cannot be given,
 *   or whose directory refuses the
 *   temporary or the rename, or has no
 *   room for the temporary
 *
 * The look, right before the rename and before a regular file is emptied
 * in place, finds where the file opened is now:
 *
 *   at the name still                        goes on
 *   at another name: moved, or another       writes the file opened in place, as
 *   file put at the name                     fopen would have; what is at the name
 *                                            is never opened
 *   at no name: another run replaced it      its text is superseded, as fopen's
 *                                            would be: writes nothing more, and
 *                                            succeeds
 *
 * A file seen to have lost its last name is never written, and nothing at
 * the name is opened a second time.  Right before the rename the file
 * must also have one link and the temporary's identity still, and the
 * temporary's name must lead to the temporary, or the file is written in
 * place, keeping what was changed.
 *
 * A run that fails, or that an ending signal stops, removes its temporary
 * and the name it claimed (entries.cpp), each only while the name leads to
 * the entry the run made.  A file it was replacing is as it was; one it was
 * writing in place may be emptied or cut short, as with fopen.  Where the
 * system cannot move an entry without replacing what is at the new name
 * (off Linux), a claim stays, empty, as fopen leaves a file it created;
 * where the directory could not be held, the claim was made by the path,
 * and stays too.  Windows refuses, for a moment, to open or replace a file
 * that another run is replacing: that refusal is waited out for at most 5
 * seconds (system_windows.cpp).
 *
 * Every file is closed before the run prints anything: a file that took a
 * closed standard stream's number gets no report or message.  The rename
 * is as durable as the file system makes it: the directory is not synced.
 */

enum {
	TEMPORARY_TRIES = 100,
	SUFFIX_LENGTH = 6,
	BASE_ROOM = NAME_MAX - 1 - 1 - SUFFIX_LENGTH
};

struct Replacement {
	const char *path;	/* as the user gave it */
	const char *text;
	size_t length;
	int file;		/* the file opened at the name, for writing; -1 once closed */
	FileFacts facts;	/* of that file, when it was opened */
	bool directory_held;	/* whether dir is the directory the file was opened in, base its entry there */
	Directory dir;
	char base[NAME_MAX + 1];
	char aside[NAME_MAX + 1];	/* where a claim is moved before it is removed */
	char temporary_name[NAME_MAX + 1];
	MadeEntry claim, temporary;
};

/* Where the file opened is now; AT_ANOTHER_NAME where it has a name not known to be the one given. */
enum Where { AT_THE_NAME, AT_ANOTHER_NAME, AT_NO_NAME, UNSEEN };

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

/* The entry of dir leads to the file of these facts, not through a link. */
static bool entry_is(const Directory *dir, const char *name, const FileFacts &file)
{
	FileFacts entry;

	return entry_facts(dir, name, false, &entry) && same_file(entry, file);
}

/*
 * The one look.  A file that another rename has just replaced can still
 * show at its entry for a moment after it has lost its last link, so its
 * links are counted first.  Where no directory is held, the file is only
 * ever written in place, for which its having a name is what counts.
 */
static Where where_is_file(const Replacement *r)
{
	FileFacts now;

	if (!file_facts(r->file, &now))
		return UNSEEN;
	if (now.links == 0)
		return AT_NO_NAME;
	return r->directory_held && entry_is(&r->dir, r->base, r->facts) ? AT_THE_NAME : AT_ANOTHER_NAME;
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

/*
 * Where the path's last name is a link, the entry of what it resolves to
 * takes the link's place, once it is seen to be the file opened.
 */
static void follow_to_entry(Replacement *r)
{
	char resolved[PATH_MAX], base[NAME_MAX + 1];
	size_t dir_len;
	Directory dir;

	if (entry_is(&r->dir, r->base, r->facts) || !resolve_path(r->path, resolved) ||
	    !split_path(resolved, &dir_len, base) || !open_directory(resolved, dir_len, &dir))
		return;
	if (!entry_is(&dir, base, r->facts)) {
		close_directory(&dir);
		return;
	}
	close_directory(&r->dir);
	r->dir = dir;
	memcpy(r->base, base, sizeof base);
}

/* The file opened, emptied and written as fopen writes it, while it has a name. */
static Replaced write_in_place(Replacement *r)
{
	if (r->facts.regular) {
		Where where = where_is_file(r);
		if (where == AT_NO_NAME)
			return FILE_WRITTEN;
		if (where == UNSEEN || !truncate_file(r->file))
			return FILE_FAILED;
	}
	bool written = write_file(r->file, r->text, r->length);
	written = close_file(r->file) && written;
	r->file = -1;
	return written ? FILE_WRITTEN : FILE_FAILED;
}

static int make_temporary(Replacement *r)
{
	for (int i = 0; i < TEMPORARY_TRIES; i++) {
		name_hidden(r->temporary_name, r->base);
		int fd = make_entry(&r->temporary, &r->dir, r->temporary_name, NULL, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

/* The temporary's name leads to the temporary alone still: another user may put a file there. */
static bool temporary_is_in_place(const Replacement *r, int temporary)
{
	FileFacts made;

	return file_facts(temporary, &made) && made.links == 1 && entry_is(&r->dir, r->temporary_name, made);
}

/*
 * Every byte in the temporary, synced; the look; then the rename, or else
 * the file in place.  A temporary that finds no room on the file system
 * leaves the file to be written in place, which empties it first, as
 * fopen would: another user may have filled the file system.  Any other
 * failure to write or sync keeps the file as it was.
 */
static Replaced rename_over_file(Replacement *r, int temporary)
{
	bool synced = write_file(temporary, r->text, r->length) && sync_file(temporary);
	bool no_room = !synced && (errno == ENOSPC || errno == EDQUOT);
	bool same = synced && where_is_file(r) == AT_THE_NAME && rename_keeps_file(r->file, temporary) &&
		temporary_is_in_place(r, temporary);
	bool closed = close_file(temporary);

	if (same && closed && rename_entry(&r->temporary, r->base, &r->file))
		return FILE_WRITTEN;
	remove_entry(&r->temporary);
	if (no_room)
		return write_in_place(r);
	if (!synced || !closed)
		return FILE_FAILED;
	return write_in_place(r);
}

/* A regular file with one link, in a held directory whose entries can be renamed and removed. */
static bool can_be_replaced(const Replacement *r)
{
	bool append_only;

	return r->facts.regular && r->facts.links == 1 && r->directory_held &&
		directory_facts(&r->dir, &append_only) && !append_only;
}

/* By a temporary renamed over the file, or else in place. */
static Replaced write_text(Replacement *r)
{
	int temporary = can_be_replaced(r) ? make_temporary(r) : -1;

	if (temporary < 0)
		return write_in_place(r);
	if (!copy_identity(r->file, temporary)) {
		close_file(temporary);
		remove_entry(&r->temporary);
		return write_in_place(r);
	}
	return rename_over_file(r, temporary);
}

/*
 * The name opened as fopen opens it, from its directory, held first, so
 * that every later step is made in the directory the open was made in.  A
 * new name is claimed, and recorded where the directory is held.  Where
 * no descriptor is left for the file beside the directory, the directory
 * goes, and the file is opened by its path.  Only a claim in a held
 * directory is removed again: by its path, another user could swap a
 * directory of it meanwhile.
 */
static int open_name(Replacement *r)
{
	size_t dir_len;
	Directory cwd;
	int fd = -1;

	r->directory_held = split_path(r->path, &dir_len, r->base) && open_directory(r->path, dir_len, &r->dir);
	if (r->directory_held) {
		name_hidden(r->aside, r->base);
		fd = make_entry(&r->claim, &r->dir, r->base, r->aside, 0666);
		if (fd < 0 && errno == EEXIST)
			fd = open_file(&r->dir, r->base, OPEN_FOLLOWING, 0666);
		if (fd >= 0 || errno != EMFILE)
			return fd;
		close_directory(&r->dir);
		r->directory_held = false;
	}
	current_directory(&cwd);
	fd = open_file(&cwd, r->path, OPEN_NEW, 0666);
	if (fd < 0 && errno == EEXIST)
		fd = open_file(&cwd, r->path, OPEN_FOLLOWING, 0666);
	return fd;
}

/*
 * The name a run claimed stays only under the text.  It is removed while
 * the file is open still, so that its inode number cannot have gone to
 * another file meanwhile.
 */
static Replaced write_opened(Replacement *r)
{
	Replaced result = FILE_FAILED;

	if (file_facts(r->file, &r->facts)) {
		if (r->directory_held && !r->claim.made)
			follow_to_entry(r);
		result = write_text(r);
	}
	if (result == FILE_WRITTEN)
		record_kept(&r->claim);
	else
		remove_entry(&r->claim);
	if (r->file >= 0)
		close_file(r->file);
	return result;
}

Replaced replace_file(const char *name, const char *text, size_t length)
{
	Replacement r = {};
	Replaced result = FILE_REFUSED;

	r.path = name;
	r.text = text;
	r.length = length;

	r.file = open_name(&r);
	if (r.file >= 0)
		result = write_opened(&r);
	if (r.directory_held)
		close_directory(&r.dir);
	return result;
}
