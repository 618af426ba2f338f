#include "setups.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expected.h"

namespace setups {

std::string setup_log;

void put(const std::string &path, const User &owner, gid_t group, mode_t mode)
{
	ASSERT_TRUE(harness::write_file(path, expected::PRECIOUS_TEXT)) << path;
	ASSERT_EQ(chown(path.c_str(), owner.uid, group), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_dir(const std::string &path, const User &owner, gid_t group, mode_t mode)
{
	if (mkdir(path.c_str(), 0700) != 0) {
		ASSERT_EQ(errno, EEXIST) << path;
	}
	ASSERT_EQ(chown(path.c_str(), owner.uid, group), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void setfacl(const std::vector<std::string> &args)
{
	harness::Run r;
	r.argv = {"setfacl"};
	r.argv.insert(r.argv.end(), args.begin(), args.end());
	r.dir = "/tmp";
	r.user = ROOT;
	r.out = r.err = setup_log;
	ASSERT_EQ(harness::run(r), 0) << "setfacl " << args.back() << ": " << harness::read_file(setup_log);
}

void add_flag(const std::string &path, int flag)
{
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK), flags = 0;
	ASSERT_GE(fd, 0) << path;
	EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path;
	flags |= flag;
	EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << path;
	close(fd);
}

void alices_file(const std::string &d, gid_t group, mode_t mode)
{
	make_dir(d, ALICE, ALICE.gid, 0755);
	put(d + "/ring.inc", ALICE, group, mode);
}

bool as_user(const User &user, bool (*act)(const std::string &dir), const std::string &dir)
{
	pid_t child = fork();
	if (child == 0) {
		bool became = setgroups(user.groups.size(), user.groups.data()) == 0 && setgid(user.gid) == 0 &&
			setuid(user.uid) == 0;
		_exit(became && act(dir) ? 0 : 1);
	}
	int wstatus = 0;
	return child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

std::string head(const std::string &description)
{
	return description.substr(0, description.find('\n'));
}

}
