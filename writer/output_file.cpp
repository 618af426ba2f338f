#include "output_file.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/*
 * A file is replaced whole or not at all, and never left worse than
 * writing it in place would leave it:
 *  - The path is opened as fopen(path, "w") opens it, with every check
 *    the kernel makes (permissions, ACLs, and the protections of links,
 *    FIFOs and regular files in shared sticky directories, which apply
 *    only to an open that may create), but it is not emptied.  A new
 *    name is claimed at once: created empty, exactly when fopen would
 *    create it.
 *  - The text goes into a temporary beside the file, which is its
 *    owner's alone until it has the file's owner, group, mode, extended
 *    attributes (the ACL among them) and user flags.  It is written,
 *    synced, and renamed over the file.  Right before the rename the
 *    name must still lead to the file opened, which must still have one
 *    link and the temporary's identity: a name that leads elsewhere now
 *    starts the run again from the name; a new link, or a changed
 *    identity (access revoked meanwhile), has the file written in place
 *    instead, keeping the change.
 *  - Written in place, as fopen writes it, is whatever a rename cannot
 *    stand in for: anything not a regular file, a file with several
 *    links, one whose identity the temporary cannot be given, one in a
 *    directory that refuses the rename or keeps every entry made in it
 *    (append-only).  But never through a descriptor whose file has lost
 *    its name: the name must lead to the file before the write and after
 *    it, or the run starts again from the name.
 *  - A run that fails, or that a signal ends, removes its temporary and
 *    the name it claimed, and leaves the file as it was.
 * Readers and concurrent runs see the whole old text or the whole new one
 * (or, under a new name, an empty file first); of two runs, the last
 * rename wins.  The regular file that standard output is writing
 * (qdl 1 3 /dev/stdout >ring.inc) is written through standard output, and
 * ends where the text does, as fopen would have emptied it, unless
 * standard output appends to it (>>); like a file written in place, it
 * counts only while the name still leads to it once written.
 */

enum {
	/* bounded only against a name replaced without end: eight runs on one name never come near */
	STARTS = 1000,
	TEMPORARY_TRIES = 100,
	SUFFIX_LENGTH = 6,
	BASE_ROOM = NAME_MAX - 1 - 1 - SUFFIX_LENGTH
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
static void name_temporary(char *temporary, const char *base)
{
	static const char LETTERS[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	static uint64_t state;
	size_t base_len = strlen(base);
	char *p = temporary;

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

/* ".base.XXXXXX" beside the path's base, where the claim is moved before it is removed; NULL if it cannot be named. */
static const char *name_aside(OutputFile *out)
{
	size_t dir_len = directory_length(out->name);
	char temporary[NAME_MAX + 1];

	name_temporary(temporary, out->name + dir_len);
	if (dir_len + strlen(temporary) >= sizeof out->aside)
		return NULL;
	memcpy(out->aside, out->name, dir_len);
	strcpy(out->aside + dir_len, temporary);
	return out->aside;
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
	return a.kind == FILE_REGULAR && a.links == 1 &&
		a.owner == b.owner && a.group == b.group && a.mode == b.mode &&
		a.has_flags == b.has_flags && (!a.has_flags || a.flags == b.flags) &&
		a.has_project == b.has_project && (!a.has_project || a.project == b.project) &&
		same_attributes(file, temporary);
}

static bool name_leads_to_file(const OutputFile *out)
{
	FileFacts now;

	return path_facts(out->name, &now) && same_file(now, out->facts);
}

static bool is_standard_output(const FileFacts &facts)
{
	FileFacts standard;

	return facts.kind == FILE_REGULAR && standard_output_facts(&standard) && same_file(standard, facts);
}

static void end_attempt(OutputFile *out)
{
	if (out->file >= 0)
		close(out->file);
	out->file = -1;
	close_directory(&out->dir);
}

/* The file is as it was, and so is the name where this run claimed it. */
static OutputEnd give_up(OutputFile *out)
{
	end_attempt(out);
	remove_entry(&out->claim);
	return OUTPUT_FAILED;
}

static OutputEnd start(OutputFile *out);

/* The name leads elsewhere now: whatever was written went nowhere it counts. */
static OutputEnd start_again(OutputFile *out)
{
	end_attempt(out);
	remove_entry(&out->claim);
	return start(out);
}

/* The file itself, emptied as fopen empties it; a regular file only while the name leads to it. */
static OutputEnd write_in_place(OutputFile *out)
{
	close_directory(&out->dir);
	if (out->facts.kind == FILE_REGULAR) {
		if (!name_leads_to_file(out))
			return start_again(out);
		if (!truncate_file(out->file))
			return give_up(out);
	}
	if (out->file < 0 || (out->stream = fdopen(out->file, "w")) == NULL)
		return give_up(out);
	out->file = -1;
	out->way = OUTPUT_IN_PLACE;
	return OUTPUT_WRITE;
}

static int make_temporary(OutputFile *out)
{
	for (int i = 0; i < TEMPORARY_TRIES; i++) {
		name_temporary(out->temporary_name, out->base);
		int fd = make_entry(&out->temporary, &out->dir, out->temporary_name, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

/*
 * A temporary for the file opened, with its identity, or else the file
 * itself.  The temporary is made only beside the file: a link put at the
 * name since it was opened would lead the directory's look-up elsewhere,
 * to a place that opening the name might never have reached.
 */
static OutputEnd start_replacing(OutputFile *out)
{
	FileFacts entry;
	int fd;

	if (out->facts.kind != FILE_REGULAR || out->facts.links != 1 ||
	    !open_entry_directory(out->name, &out->dir, out->base))
		return write_in_place(out);
	if (!entry_facts(&out->dir, out->base, &entry) || !same_file(entry, out->facts))
		return start_again(out);
	if (directory_is_append_only(&out->dir) || (fd = make_temporary(out)) < 0)
		return write_in_place(out);
	if (!copy_identity(out->file, fd) || !rename_keeps_file(out->file, fd) ||
	    (out->stream = fdopen(fd, "w")) == NULL) {
		close(fd);
		remove_entry(&out->temporary);
		return write_in_place(out);
	}
	out->way = OUTPUT_REPLACE;
	return OUTPUT_WRITE;
}

/* From the name: the file there, or a new one claimed for it. */
static OutputEnd start(OutputFile *out)
{
	int fd;

	out->stream = NULL;
	if (out->starts++ == STARTS)
		return OUTPUT_FAILED;
	fd = claim_path(&out->claim, &out->cwd, out->name, out->claim_aside);
	if (fd < 0 && errno == EEXIST)
		fd = open_for_writing(out->name, false);
	if (fd < 0)
		return OUTPUT_REFUSED;
	out->file = fd;
	if (!file_facts(fd, &out->facts))
		return give_up(out);
	if (is_standard_output(out->facts)) {
		end_attempt(out);
		out->way = OUTPUT_STANDARD;
		out->stream = stdout;
		return OUTPUT_WRITE;
	}
	return start_replacing(out);
}

OutputEnd open_output_file(OutputFile *out, const char *name)
{
	out->name = name;
	out->starts = 0;
	out->file = -1;
	out->dir.fd = -1;
	out->claim.made = 0;
	out->temporary.made = 0;
	out->claim_aside = name_aside(out);
	current_directory(&out->cwd);
	return start(out);
}

static OutputEnd close_in_place(OutputFile *out, FILE *f, bool ok)
{
	if (ok && out->facts.kind == FILE_REGULAR && !name_leads_to_file(out)) {
		fclose(f);
		return start_again(out);
	}
	if (fclose(f) != 0 || !ok) {
		remove_entry(&out->claim);
		return OUTPUT_FAILED;
	}
	keep_entry(&out->claim);
	return OUTPUT_WRITTEN;
}

/* Standard output's file, as the shell opened it; like a file written in place, it counts only while the name leads to it. */
static OutputEnd close_standard(OutputFile *out, bool ok)
{
	if (!ok || !(standard_output_appends() || cut_standard_output()))
		return OUTPUT_FAILED;
	return name_leads_to_file(out) ? OUTPUT_WRITTEN : start_again(out);
}

/*
 * Every byte is in the temporary: the last look, as close to the rename as
 * the calls allow.  A failed write or sync gives up; a name that leads
 * elsewhere now starts again; a file that a rename would change is written
 * in place.  Each of them first puts the temporary away.
 */
static OutputEnd close_temporary(OutputFile *out, FILE *f, bool ok)
{
	FileFacts entry;
	OutputEnd (*instead)(OutputFile *) = NULL;

	if (!ok || sync_file(fileno(f)) != 0)
		instead = give_up;
	else if (!entry_facts(&out->dir, out->base, &entry) || !same_file(entry, out->facts))
		instead = start_again;
	else if (!rename_keeps_file(out->file, fileno(f)))
		instead = write_in_place;
	if (fclose(f) != 0 && instead == NULL)
		instead = give_up;
	if (instead == NULL && rename_entry(&out->temporary, out->base, &out->file)) {
		keep_entry(&out->claim);
		end_attempt(out);
		return OUTPUT_WRITTEN;
	}
	remove_entry(&out->temporary);
	return instead ? instead(out) : write_in_place(out);
}

static OutputEnd finish(OutputFile *out)
{
	FILE *f = out->stream;
	bool ok = fflush(f) == 0 && ferror(f) == 0;

	out->stream = NULL;
	if (out->way == OUTPUT_STANDARD)
		return close_standard(out, ok);
	if (out->way == OUTPUT_IN_PLACE)
		return close_in_place(out, f, ok);
	return close_temporary(out, f, ok);
}

/* Checks every write, the sync and the close; a start from the name that is refused now is a failure. */
OutputEnd close_output_file(OutputFile *out)
{
	OutputEnd end = finish(out);

	return end == OUTPUT_REFUSED ? OUTPUT_FAILED : end;
}
