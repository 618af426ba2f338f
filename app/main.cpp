/*
 * Passes the arguments on and makes the returned status the exit code.
 */
#include "generator.h"

int main(int argc, char **argv)
{
	return run_generator(argc, argv);
}
