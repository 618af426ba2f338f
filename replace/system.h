#ifndef QDL_SYSTEM_H
#define QDL_SYSTEM_H

#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
#ifndef NAME_MAX
#define NAME_MAX 255
#endif
/* Windows keeps no quotas to run out of. */
#ifndef EDQUOT
#define EDQUOT ENOSPC
#endif

/*
 * What replacing a file needs of the system, one file per platform
 * (system_posix.cpp, system_windows.cpp): facts, and single steps that
 * succeed or fail.  A step that fails returns false, or -1, with errno
 * set.  What the facts mean for the file is decided in replace_file.cpp.
 */

/* An open file, or an entry, as the system describes it. */
struct FileFacts {
	uint64_t device, inode;		/* POSIX: st_dev, st_ino; Windows: volume serial, file index */
	uint64_t links;
	bool regular;
	uint32_t owner, group, mode;	/* POSIX: uid, gid, the permission, set-ID and sticky bits */
	bool has_flags;			/* whether the file system keeps the flags below */
	uint32_t flags;			/* those a user can set: chattr's, or Windows' hidden and system */
	bool has_project;
	uint32_t project;		/* Linux: the quota project */
};

/* A directory that entries are named in: POSIX holds it open, Windows names it by its path. */
#ifdef _WIN32
struct Directory {
	char path[PATH_MAX];
};
#else
struct Directory {
	int fd;
};
#endif

enum OpenWay {
	OPEN_NEW,		/* created, only where nothing is at the name */
	OPEN_FOLLOWING		/* as fopen opens for writing, but not emptied: a link at the name is followed */
};

/* The directory in which a path without one is named. */
void current_directory(Directory *dir);
/*
 * The length of the path's directory part, its last separator included
 * (0 where there is none), and the name after it; false where that name
 * is empty or longer than NAME_MAX.
 */
bool split_path(const char *path, size_t *directory_length, char name[NAME_MAX + 1]);
/* The first length bytes of path as a directory; the current directory where length is 0. */
bool open_directory(const char *path, size_t length, Directory *dir);
void close_directory(Directory *dir);
/* The path with every link in it resolved; false where the system cannot. */
bool resolve_path(const char *path, char resolved[PATH_MAX]);
/* Whether entries made in the directory cannot be removed or renamed (chattr +a); false where that cannot be told. */
bool directory_facts(const Directory *dir, bool *append_only);

/* For writing, with mode narrowed by the umask where it creates. */
int open_file(const Directory *dir, const char *name, OpenWay way, unsigned mode);
/* Everything FileFacts holds, of an open file. */
bool file_facts(int fd, FileFacts *facts);
/* Identity, kind, links, owner, group and mode of the entry; a link at it is followed only where follow is set. */
bool entry_facts(const Directory *dir, const char *name, bool follow, FileFacts *facts);
bool write_file(int fd, const char *bytes, size_t length);
bool truncate_file(int fd);
bool sync_file(int fd);
bool close_file(int fd);

/*
 * Gives to the owner, group, mode, extended attributes (the ACL among
 * them), user flags and project of from, as far as the system lets it.
 */
bool copy_identity(int from, int to);
/* Whether the two files carry the same extended attributes (Windows: named streams); false where that cannot be read. */
bool same_attributes(int a, int b);

/*
 * Renames from over to, in one directory.  *target is a descriptor of
 * to's file: Windows will not replace a file held open, so it is closed
 * there first, and opened again where the rename fails.
 */
bool rename_in_directory(const Directory *dir, const char *from, const char *to, int *target);
/* Renames from to to, in one directory, only where nothing is at to.  Safe in a signal handler. */
bool move_in_directory(const Directory *dir, const char *from, const char *to);
/* Safe in a signal handler. */
bool remove_from_directory(const Directory *dir, const char *name);

#endif
