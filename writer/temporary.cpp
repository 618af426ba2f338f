#include "temporary.h"

#include <errno.h>
#include <stddef.h>
#include <unistd.h>

/* A run has at most a claimed name and a temporary at a time. */
enum { SLOTS = 2 };
static MadeEntry *volatile slots[SLOTS];

static bool is_the_file_made(const MadeEntry *e, const char *name)
{
	FileFacts f;

	return entry_facts(e->dir, name, &f) && f.device == e->device && f.inode == e->inode;
}

/*
 * A name that another run may rename its file onto cannot be removed by
 * the name once it is seen to be this run's: in between, that file would
 * take its place, and go.  So it is moved aside first, which takes
 * exactly what is at the name; what was moved is removed only if it is
 * the file made here, and anything else goes back to the name.  Should
 * the name have been taken again in that instant, what was moved stays
 * beside it, under the aside name: nothing made by anyone else is removed.
 */
static void remove_by_moving_aside(MadeEntry *e)
{
	if (!is_the_file_made(e, e->name) || !move_in_directory(e->dir, e->name, e->aside))
		return;
	if (is_the_file_made(e, e->aside))
		remove_from_directory(e->dir, e->aside);
	else
		move_in_directory(e->dir, e->aside, e->name);
}

static void remove_if_still_there(MadeEntry *e)
{
	if (e->made && e->aside != NULL)
		remove_by_moving_aside(e);
	else if (e->made && is_the_file_made(e, e->name))
		remove_from_directory(e->dir, e->name);
	e->made = 0;
}

/* The signal handler's part: only calls that a handler may make. */
static void remove_every_entry(void)
{
	for (MadeEntry *e : slots)
		if (e != NULL)
			remove_if_still_there(e);
}

static void forget(MadeEntry *e)
{
	e->made = 0;
	for (MadeEntry *volatile &slot : slots)
		if (slot == e)
			slot = NULL;
}

/* Records what fd has open as e's, or removes it again where that cannot be told. */
static int record(MadeEntry *e, int fd)
{
	FileFacts f;

	if (fd < 0)
		return fd;
	if (!file_facts(fd, &f)) {
		int error = errno;
		close(fd);
		remove_from_directory(e->dir, e->name);
		errno = error;
		return -1;
	}
	e->device = f.device;
	e->inode = f.inode;
	e->made = 1;
	for (MadeEntry *volatile &slot : slots)
		if (slot == NULL) {
			slot = e;
			break;
		}
	return fd;
}

/*
 * The entry to be made, with the ending signals blocked, and caught: the
 * handlers are installed once, before the first entry exists.
 */
static void begin_making(MadeEntry *e, SignalMask *saved, const Directory *dir, const char *name, const char *aside)
{
	static bool caught;

	block_ending_signals(saved);
	if (!caught)
		catch_ending_signals(remove_every_entry);
	caught = true;
	e->dir = dir;
	e->name = name;
	e->aside = aside;
	e->made = 0;
}

static void restore(const SignalMask *saved, int error)
{
	restore_ending_signals(saved);
	errno = error;
}

int claim_path(MadeEntry *e, const Directory *cwd, const char *path, const char *aside)
{
	SignalMask saved;

	begin_making(e, &saved, cwd, path, aside);
	int fd = record(e, open_for_writing(path, true));
	restore(&saved, errno);
	return fd;
}

int make_entry(MadeEntry *e, const Directory *dir, const char *name, unsigned mode)
{
	SignalMask saved;

	begin_making(e, &saved, dir, name, NULL);
	int fd = record(e, create_in_directory(dir, name, mode));
	restore(&saved, errno);
	return fd;
}

bool rename_entry(MadeEntry *e, const char *to, int *target)
{
	SignalMask saved;

	block_ending_signals(&saved);
	bool renamed = rename_in_directory(e->dir, e->name, to, target);
	if (renamed)
		forget(e);
	restore(&saved, errno);
	return renamed;
}

void remove_entry(MadeEntry *e)
{
	SignalMask saved;

	block_ending_signals(&saved);
	remove_if_still_there(e);
	forget(e);
	restore(&saved, errno);
}

void keep_entry(MadeEntry *e)
{
	SignalMask saved;

	block_ending_signals(&saved);
	forget(e);
	restore(&saved, errno);
}
