/*
 * Program entry: runs imgspan_main on the arguments and returns its status.
 */
#include "imgspan.h"

int main(int argc, char **argv)
{
	return imgspan_main(argc, argv);
}
