#include "entries.h"

#include <errno.h>
#include <stddef.h>

#include "signals.h"

/* A run has at most a claimed name and a temporary at a time. */
enum { SLOTS = 2 };
static MadeEntry *volatile slots[SLOTS];

static bool is_the_file_made(const MadeEntry *e, const char *name)
{
	FileFacts f;

	return entry_facts(e->dir, name, false, &f) && f.device == e->device && f.inode == e->inode;
}

/*
 * A name that another run may rename its file onto cannot be removed by
 * the name once it is seen to be this run's: in between, that file would
 * take its place, and go.  So it is moved aside first, which takes
 * exactly what is at the name; what was moved is removed only if it is
 * the file made here, and anything else goes back to the name.  Should
 * the name have been taken again in that instant, what was moved stays
 * beside it, under the aside name: nothing made by anyone else is removed.
 * Where the entry cannot be moved so, it stays, empty, as fopen leaves a
 * file it created.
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

/* Records what fd has open as e's; where that cannot be told, the entry stays, as fopen leaves it. */
static void record(MadeEntry *e, int fd)
{
	FileFacts f;

	if (fd < 0 || !file_facts(fd, &f))
		return;
	e->device = f.device;
	e->inode = f.inode;
	e->made = 1;
	for (MadeEntry *volatile &slot : slots)
		if (slot == NULL) {
			slot = e;
			break;
		}
}

/* The handlers are installed once, with the signals blocked, before the first entry exists. */
int make_entry(MadeEntry *e, const Directory *dir, const char *name, const char *aside, unsigned mode)
{
	static bool caught;
	SignalMask saved;

	block_ending_signals(&saved);
	if (!caught)
		catch_ending_signals(remove_every_entry);
	caught = true;
	e->dir = dir;
	e->name = name;
	e->aside = aside;
	e->made = 0;
	int fd = open_file(dir, name, OPEN_NEW, mode), error = errno;
	record(e, fd);
	restore_ending_signals(&saved);
	errno = error;
	return fd;
}

bool rename_entry(MadeEntry *e, const char *to, int *target)
{
	SignalMask saved;

	block_ending_signals(&saved);
	bool renamed = rename_in_directory(e->dir, e->name, to, target);
	if (renamed)
		forget(e);
	restore_ending_signals(&saved);
	return renamed;
}

void remove_entry(MadeEntry *e)
{
	SignalMask saved;

	block_ending_signals(&saved);
	remove_if_still_there(e);
	forget(e);
	restore_ending_signals(&saved);
}

void record_kept(MadeEntry *e)
{
	SignalMask saved;

	block_ending_signals(&saved);
	forget(e);
	restore_ending_signals(&saved);
}
