#ifndef QDL_FILE_SYSTEM_H
#define QDL_FILE_SYSTEM_H

#include <limits.h>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
#ifndef NAME_MAX
#define NAME_MAX 255
#endif

/*
 * The system calls that the output file's replacement needs, one file per
 * platform: file_system_posix.cpp, file_system_windows.cpp.  Each returns
 * false, or -1, with errno set, where the system refused.
 */

/* A directory that entries are named in: held open where the system can. */
struct Directory {
	int fd;			/* POSIX: the directory itself */
	char path[PATH_MAX];	/* Windows: its path, with the separator */
};

/* The path as given, for writing, neither created nor emptied: the kernel judges access. */
int open_existing_file(const char *name);
/* The path as fopen(name, "w") opens it. */
int open_file_in_place(const char *name);
/* True where name is a directory entry (a link that leads nowhere, say). */
bool is_an_entry(const char *name);
bool is_standard_output(int fd);
/* A regular file with one name: the only kind a rename can stand in for. */
bool is_replaceable(int fd);
/* Empties a regular file; other kinds are left as they are, as fopen leaves them. */
bool empty_file(int fd);
int sync_file(int fd);

/* The directory and entry of the file that fd has open, reached from name. */
bool find_entry(const char *name, int fd, Directory *dir, char base[NAME_MAX + 1]);
/* The directory and entry that a new file at name would have. */
bool find_new_entry(const char *name, Directory *dir, char base[NAME_MAX + 1]);
/* True while the entry is the file that fd has open. */
bool entry_is_file(const Directory *dir, const char *base, int fd);
void close_directory(Directory *dir);

/* Creates an entry no one else has; owner_only for one that will replace a file. */
int create_temporary(const Directory *dir, const char *name, bool owner_only);
/* Removes the temporary; while it exists, a signal that ends the run removes it first. */
void remove_temporary(const Directory *dir, const char *name);
/*
 * Puts the temporary in the entry's place.  Over an existing file, whose
 * descriptor *target is given (and on Windows closed, then opened again
 * should the replacement fail); or as a new entry only, failing with
 * EEXIST where one has appeared.
 */
bool replace_entry(const Directory *dir, const char *temporary, const char *base, int *target);
bool add_entry(const Directory *dir, const char *temporary, const char *base);

/*
 * Gives the file to an owner, group, mode, ACL, extended attributes and
 * inode flags of another; then whether the two have all of them alike.
 */
bool copy_identity(int from, int to);
bool same_identity(int a, int b);

#endif
