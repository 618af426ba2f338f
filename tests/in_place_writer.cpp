/*
 * The plain in-place writer that the tool must never do worse than: the
 * calls of fopen(NAME, "w"), fputs and fclose, made directly, so that a
 * preloaded library (interpose.cpp) sees each and can hold it at "open"
 * and "write" as it holds the tool: open with O_WRONLY|O_CREAT|O_TRUNC
 * and mode 0666, one write of the text, close.  Status 0 when every step
 * succeeded.
 * Usage: in_place_writer NAME TEXT
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0)
		return 1;
	size_t length = strlen(argv[2]);
	bool ok = write(fd, argv[2], length) == (ssize_t)length;
	return close(fd) == 0 && ok ? 0 : 1;
}
