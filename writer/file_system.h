#ifndef QDL_FILE_SYSTEM_H
#define QDL_FILE_SYSTEM_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#ifndef _WIN32
#include <signal.h>
#endif

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
#ifndef NAME_MAX
#define NAME_MAX 255
#endif

/*
 * What the output file needs of the system, one file per platform
 * (file_system_posix.cpp, file_system_windows.cpp).  These calls report
 * facts and take single steps; what the facts mean for the file is
 * decided in output_file.cpp.  A call that fails returns false, or -1,
 * with errno set.  No descriptor that the POSIX calls open is 1 or 2,
 * so that an output file never stands in for a closed standard output or
 * error; it is 0 only where standard input is closed and no number above
 * 2 is free.
 */

enum FileKind { FILE_REGULAR, FILE_OTHER };

/* An open file, or an entry, as the system describes it. */
struct FileFacts {
	uint64_t device, inode;		/* POSIX: st_dev, st_ino; Windows: volume serial, file index */
	uint64_t links;
	FileKind kind;
	uint32_t owner, group, mode;	/* POSIX: uid, gid, the permission, set-ID and sticky bits */
	bool has_flags;			/* whether the file system keeps the flags below */
	uint32_t flags;			/* those a user can set: chattr's, or Windows' hidden and system */
	bool has_project;
	uint32_t project;		/* Linux: the quota project */
};

/* A directory that entries are named in: held open where the system can. */
struct Directory {
	int fd;				/* POSIX: the directory itself */
	char path[PATH_MAX];		/* Windows: its path, with the separator */
};

/*
 * The path opened for writing as fopen(path, "w") opens it, with the same
 * checks, but not emptied.  exclusive: only where nothing is at the path,
 * which it then creates, with 0666 less the umask.
 */
int open_for_writing(const char *path, bool exclusive);

/* Everything above, of an open file. */
bool file_facts(int fd, FileFacts *facts);
/* Identity, kind and links of what the path leads to, links followed. */
bool path_facts(const char *path, FileFacts *facts);
/* The same of the entry itself: a link is not followed. */
bool entry_facts(const Directory *dir, const char *name, FileFacts *facts);
/* Of the file that standard output writes; false where it is not open for writing, or cannot be told. */
bool standard_output_facts(FileFacts *facts);
bool standard_output_appends(void);
/* Ends standard output's file where standard output has written to. */
bool cut_standard_output(void);

/* The directory in which paths without one are named. */
void current_directory(Directory *dir);
/* The directory that holds the entry of the path, after any link at its end, and the entry's name. */
bool open_entry_directory(const char *path, Directory *dir, char name[NAME_MAX + 1]);
void close_directory(Directory *dir);
/* True where entries can be made in the directory but not removed or renamed (chattr +a), or where that cannot be told. */
bool directory_is_append_only(const Directory *dir);

/* A new entry, for writing, where nothing is at that name; the mode is narrowed by the umask. */
int create_in_directory(const Directory *dir, const char *name, unsigned mode);
/*
 * Renames from over to, in one directory.  *target is a descriptor of to's
 * file: Windows (wine at least) will not replace a file held open, so it
 * is closed there first, and opened by its path again where the rename
 * fails.
 */
bool rename_in_directory(const Directory *dir, const char *from, const char *to, int *target);
/* Renames from to to, in one directory, only where nothing is at to.  Safe in a signal handler. */
bool move_in_directory(const Directory *dir, const char *from, const char *to);
/* Safe in a signal handler. */
bool remove_from_directory(const Directory *dir, const char *name);
/* The length of the path's directory part, its last separator included; 0 for none. */
size_t directory_length(const char *path);

bool truncate_file(int fd);
int sync_file(int fd);

/*
 * Gives to the owner, group, mode, extended attributes (the ACL among
 * them) and user flags of from, as far as the system lets it.
 */
bool copy_identity(int from, int to);
/* True where the two files have the same extended attributes, names and values; false where either cannot be read. */
bool same_attributes(int a, int b);

/*
 * The signals that end a run by default.  Caught, each runs cleanup and
 * then ends the run as it would have; one that is ignored, or that a host
 * program handles, is left so.  While blocked, they wait.
 */
#ifdef _WIN32
typedef int SignalMask;
#else
typedef sigset_t SignalMask;
#endif
void catch_ending_signals(void (*cleanup)(void));
void block_ending_signals(SignalMask *saved);
void restore_ending_signals(const SignalMask *saved);

#endif
