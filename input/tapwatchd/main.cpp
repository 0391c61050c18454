/*
 * Entry point that passes its arguments straight to tapwatchd_main.
 */
#include "tapwatchd.h"

int main(int argc, char **argv)
{
	return tapwatchd_main(argc, argv);
}
