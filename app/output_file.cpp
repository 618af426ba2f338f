#include "output_file.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/*
 * A file is replaced whole or not at all, and never worse than writing it
 * in place: the declaration goes into a new temporary file beside the
 * target, which is renamed over the target only once every byte is
 * written, synced and closed, and only where the result is the same file
 * for everyone who may use it.  So:
 *  - The kernel judges access first: the path as given is opened for
 *    writing, neither created nor emptied, as fopen would open it, and the
 *    file replaced is the one that open reached.
 *  - The temporary of a file to replace is its owner's alone until it has
 *    the file's owner, group, mode, ACL, extended attributes and inode
 *    flags; where any of them cannot be given it, or the file changes them
 *    while it is written, the file is written in place instead.
 *  - Right before the rename the entry must still be the file opened; if
 *    another run has renamed over it meanwhile, this one starts again from
 *    the name.  A new file's rename never replaces one that appeared
 *    meanwhile: that one is then the existing file to replace.
 *  - A refused rename (a mount point, a sticky or append-only directory)
 *    falls back in place, as does anything a rename cannot stand in for:
 *    a file with several hard links, a device, a named pipe, a terminal, a
 *    link that leads nowhere.
 * A reader, a concurrent run or a crash then sees the whole old file or the
 * whole new one, never a mixture; of two runs, the last rename wins.  A
 * temporary is named for its target, ".ring.inc.Xq3T9b" beside
 * "ring.inc".  The regular file that standard output is writing
 * (qdl 1 3 /dev/stdout >ring.inc) is written through standard output.
 */

enum { ATTEMPTS = 8, TEMPORARY_TRIES = 100, SUFFIX_LENGTH = 6, BASE_ROOM = NAME_MAX - 1 - 1 - SUFFIX_LENGTH };

static uint64_t next_random(uint64_t *state)
{
	uint64_t z = (*state += 0x9e3779b97f4a7c15);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
	z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
	return z ^ (z >> 31);
}

/*
 * ".base.XXXXXX" for "base", the base cut so that the name fits where the
 * target's does.  The suffix only has to differ between runs; an existing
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

static int create_named_temporary(OutputFile *out, bool owner_only)
{
	for (int i = 0; i < TEMPORARY_TRIES; i++) {
		name_temporary(out->temporary, out->base);
		int fd = create_temporary(&out->dir, out->temporary, owner_only);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

static void end_attempt(OutputFile *out)
{
	if (out->target >= 0)
		close(out->target);
	out->target = -1;
	close_directory(&out->dir);
}

/* The file itself, through the descriptor the kernel opened (fd), emptied as fopen empties it. */
static bool write_in_place(OutputFile *out, int fd)
{
	close_directory(&out->dir);
	out->way = OUTPUT_IN_PLACE;
	out->target = -1;
	if (fd >= 0 && empty_file(fd) && (out->stream = fdopen(fd, "w")) != NULL)
		return true;
	if (fd >= 0)
		close(fd);
	return false;
}

/* A temporary for the entry found, with the identity of the file it replaces (target). */
static bool start_temporary(OutputFile *out, OutputWay way, int target)
{
	int fd = create_named_temporary(out, way == OUTPUT_REPLACE);

	if (fd < 0)
		return false;
	if ((way != OUTPUT_REPLACE || (copy_identity(target, fd) && same_identity(target, fd))) &&
	    (out->stream = fdopen(fd, "w")) != NULL) {
		out->way = way;
		out->target = target;
		return true;
	}
	close(fd);
	remove_temporary(&out->dir, out->temporary);
	return false;
}

static bool open_existing(OutputFile *out, int fd)
{
	if (is_standard_output(fd)) {
		close(fd);
		out->way = OUTPUT_STANDARD;
		out->stream = stdout;
		return true;
	}
	if (out->attempts < ATTEMPTS && is_replaceable(fd) &&
	    find_entry(out->name, fd, &out->dir, out->base) && start_temporary(out, OUTPUT_REPLACE, fd))
		return true;
	return write_in_place(out, fd);
}

static bool open_new(OutputFile *out)
{
	if (out->attempts < ATTEMPTS && !is_an_entry(out->name) &&
	    find_new_entry(out->name, &out->dir, out->base) && start_temporary(out, OUTPUT_CREATE, -1))
		return true;
	return write_in_place(out, open_file_in_place(out->name));
}

static bool open_from_name(OutputFile *out)
{
	int fd = open_existing_file(out->name);

	out->stream = NULL;
	out->target = -1;
	out->dir.fd = -1;
	if (fd >= 0)
		return open_existing(out, fd);
	if (errno != ENOENT)
		return false;
	return open_new(out);
}

/* False where the file cannot be opened for writing, as fopen would fail to. */
bool open_output_file(OutputFile *out, const char *name)
{
	out->name = name;
	out->attempts = 0;
	return open_from_name(out);
}

/* The temporary is gone; the declaration goes into the file itself. */
static OutputEnd again_in_place(OutputFile *out, int fd)
{
	return write_in_place(out, fd) ? OUTPUT_WRITE_AGAIN : OUTPUT_FAILED;
}

/* The name leads to another file, or to one now: start over from it. */
static OutputEnd again_from_name(OutputFile *out)
{
	end_attempt(out);
	out->attempts++;
	return open_from_name(out) ? OUTPUT_WRITE_AGAIN : OUTPUT_FAILED;
}

/* Every byte is in the closed temporary: it takes the entry's place, or makes way. */
static OutputEnd put_in_place(OutputFile *out)
{
	if (out->way == OUTPUT_CREATE) {
		if (add_entry(&out->dir, out->temporary, out->base)) {
			end_attempt(out);
			return OUTPUT_WRITTEN;
		}
		int error = errno;
		remove_temporary(&out->dir, out->temporary);
		if (error == EEXIST)
			return again_from_name(out);
		return again_in_place(out, open_file_in_place(out->name));
	}
	if (!entry_is_file(&out->dir, out->base, out->target)) {
		remove_temporary(&out->dir, out->temporary);
		return again_from_name(out);
	}
	if (replace_entry(&out->dir, out->temporary, out->base, &out->target)) {
		end_attempt(out);
		return OUTPUT_WRITTEN;
	}
	remove_temporary(&out->dir, out->temporary);
	return again_in_place(out, out->target);
}

/*
 * Checks every write, the sync and the close.  OUTPUT_FAILED leaves the
 * target as it was and no temporary; OUTPUT_WRITE_AGAIN means the
 * declaration must be written again into the stream now open.
 */
OutputEnd close_output_file(OutputFile *out)
{
	FILE *f = out->stream;
	bool ok = fflush(f) == 0 && ferror(f) == 0, same;

	if (out->way == OUTPUT_STANDARD)
		return ok ? OUTPUT_WRITTEN : OUTPUT_FAILED;
	if (out->way == OUTPUT_IN_PLACE)
		return fclose(f) == 0 && ok ? OUTPUT_WRITTEN : OUTPUT_FAILED;
	/* the file's identity may have changed while it was written */
	same = out->way != OUTPUT_REPLACE || same_identity(out->target, fileno(f));
	ok = ok && sync_file(fileno(f)) == 0;
	if (fclose(f) != 0)
		ok = false;
	if (!ok) {
		remove_temporary(&out->dir, out->temporary);
		end_attempt(out);
		return OUTPUT_FAILED;
	}
	if (!same) {
		remove_temporary(&out->dir, out->temporary);
		return again_in_place(out, out->target);
	}
	return put_in_place(out);
}
