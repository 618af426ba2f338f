/*
 * Prints the end-to-end tables' rows as JSON, each row's name and its
 * arguments, for the tests that run the same arguments through the web
 * page and its module: [{"name": "...", "args": ["1", "3", ...]}, ...]
 */
#include <stdio.h>

#include "end_to_end_cases.h"

static void print_string(const std::string &s)
{
	putchar('"');
	for (unsigned char c : s) {
		if (c == '"' || c == '\\')
			printf("\\%c", c);
		else if (c < 0x20)
			printf("\\u%04x", c);
		else
			putchar(c);
	}
	putchar('"');
}

template <size_t N>
static void print_rows(const end_to_end::RunCase (&rows)[N], bool *first)
{
	for (const end_to_end::RunCase &row : rows) {
		printf("%s\n{\"name\": ", *first ? "" : ",");
		*first = false;
		print_string(row.name);
		printf(", \"args\": [");
		for (size_t i = 0; i < row.args.size(); i++) {
			if (i > 0)
				printf(", ");
			print_string(row.args[i]);
		}
		printf("]}");
	}
}

int main()
{
	bool first = true;

	putchar('[');
	print_rows(end_to_end::run_cases, &first);
	print_rows(end_to_end::file_cases, &first);
	print_rows(end_to_end::root_file_cases, &first);
	printf("\n]\n");
	return fflush(stdout) != 0 || ferror(stdout);
}
