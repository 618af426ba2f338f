/*
 * The plain in-place writer that the tool must never do worse than:
 * fopen(NAME, "w"), the text, fclose.  Status 0 when every step succeeded.
 * Usage: in_place_writer NAME TEXT
 */
#include <stdio.h>

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	FILE *f = fopen(argv[1], "w");
	if (f == NULL)
		return 1;
	bool ok = fputs(argv[2], f) >= 0;
	return fclose(f) == 0 && ok ? 0 : 1;
}
