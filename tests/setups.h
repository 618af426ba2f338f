/*
 * The users and setup steps that the tests of the writer share.  Other
 * users are numeric uids and gids, set from root: no account is needed.
 * A failed step fails the test: a setup must be what it says.
 */
#ifndef QDL_TESTS_SETUPS_H
#define QDL_TESTS_SETUPS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "harness.h"

namespace setups {

using harness::User;

const gid_t PROJ = 3001;
const User ROOT = {0, 0, {0}};
const User ALICE = {2001, 2001, {2001}};
const User ALICE_IN_PROJ = {2001, 2001, {2001, PROJ}};
const User BOB = {2002, 2002, {2002, PROJ}};
const User CAROL = {2003, 2003, {2003}};

/* A file holding PRECIOUS_TEXT, with this owner, group and mode. */
void put(const std::string &path, const User &owner, gid_t group, mode_t mode);
void make_dir(const std::string &path, const User &owner, gid_t group, mode_t mode);
/* Where setup commands write, outside the directories compared. */
extern std::string setup_log;
void setfacl(const std::vector<std::string> &args);
void add_flag(const std::string &path, int flag);

/* An existing ring.inc of alice's in her own directory. */
void alices_file(const std::string &d, gid_t group, mode_t mode);

/* Runs act in a child process as the user; true where it returns true there. */
bool as_user(const User &user, bool (*act)(const std::string &dir), const std::string &dir);

/* What describe_tree says of an entry, but for its text: kind, mode, owner, links, flags, attributes. */
std::string head(const std::string &description);

}

#endif
