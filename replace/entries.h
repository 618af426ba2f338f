#ifndef QDL_ENTRIES_H
#define QDL_ENTRIES_H

#include <signal.h>
#include <stdint.h>

#include "system.h"

/*
 * An entry that a run makes, and removes again unless it becomes the
 * file: a new name, claimed empty when the run opens it, and the
 * temporary that takes a file's place.  An entry is
 *   made:  created by this run and recorded by its device and inode.  A
 *          failure, or a signal that ends the run, removes it, once the
 *          name is seen to lead to that very file still;
 *   done:  renamed into place, kept as the file, or removed.  Nothing is
 *          left to do, and a signal leaves the name alone.
 * Making, renaming and removing happen with the ending signals blocked,
 * so that a signal finds each entry made and recorded, or done.
 */
struct MadeEntry {
	const Directory *dir;
	const char *name;
	const char *aside;	/* a name of its directory to move it to before it is removed; NULL: none */
	uint64_t device, inode;
	volatile sig_atomic_t made;
};

/*
 * A new entry of the directory (open_file's OPEN_NEW).  Another run may
 * rename its file onto a claimed name, so a claim names an entry aside
 * from it, where it is moved before it is removed.
 */
int make_entry(MadeEntry *e, const Directory *dir, const char *name, const char *aside, unsigned mode);
/* The entry renamed to another name of its directory: it is the file there now. */
bool rename_entry(MadeEntry *e, const char *to, int *target);
void remove_entry(MadeEntry *e);
/* The entry is the file now: nothing is left to do, and a signal leaves it alone. */
void record_kept(MadeEntry *e);

#endif
