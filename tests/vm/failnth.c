// Guest helper for the fault-injection checks: the kernel fails the Nth
// injection point of the task that armed /proc/thread-self/fail-nth, so the
// arming and the write under test must come from one task, which a shell
// cannot do with two redirections.
//   failnth N FILE TEXT   write TEXT to FILE with the Nth point failing;
//                         prints "fired|missed ERRNO" (0: the write took)
//                         and exits 0 when the Nth point was never reached,
//                         1 when it fired, 2 when the helper itself failed
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	char left[32];
	ssize_t n;
	int fd, nth, err = 0;

	if (argc != 4 || atoi(argv[1]) <= 0) {
		fprintf(stderr, "usage: failnth N FILE TEXT\n");
		return 2;
	}
	// Both files open before arming: opening allocates.
	fd = open(argv[2], O_WRONLY);
	nth = open("/proc/thread-self/fail-nth", O_RDWR);
	if (fd < 0 || nth < 0) {
		perror("failnth: open");
		return 2;
	}
	if (write(nth, argv[1], strlen(argv[1])) < 0) {
		perror("failnth: arm");
		return 2;
	}
	if (write(fd, argv[3], strlen(argv[3])) < 0)
		err = errno;
	n = pread(nth, left, sizeof(left) - 1, 0);
	// Disarm before anything else can allocate.
	if (pwrite(nth, "0", 1, 0) < 0 || n <= 0) {
		perror("failnth: disarm");
		return 2;
	}
	left[n] = '\0';
	// The count left is 0 once the Nth point has failed.
	if (atoi(left) == 0) {
		printf("fired %d\n", err);
		return 1;
	}
	printf("missed %d\n", err);
	return 0;
}
