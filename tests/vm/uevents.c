// Guest helper: busybox has no way to watch kernel uevents from a script.
//   uevents [SUBSYSTEM]  one line per uevent (of that subsystem), its
//                        fields separated by spaces, until killed
#include <linux/netlink.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct sockaddr_nl addr = {.nl_family = AF_NETLINK, .nl_groups = 1};
	char buf[8192], want[64] = "";
	int fd;

	if (argc > 2) {
		fprintf(stderr, "usage: uevents [SUBSYSTEM]\n");
		return 2;
	}
	if (argc == 2)
		snprintf(want, sizeof(want), "SUBSYSTEM=%s", argv[1]);
	fd = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
	if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
		perror("uevents: netlink");
		return 1;
	}
	setvbuf(stdout, NULL, _IOLBF, 0);
	for (;;) {
		ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
		int match = !want[0];

		if (n <= 0) {
			perror("uevents: recv");
			return 1;
		}
		buf[n] = '\0';
		// Fields are NUL-separated; the first is "ACTION@DEVPATH".
		for (char *f = buf; f < buf + n; f += strlen(f) + 1)
			match |= !strcmp(f, want);
		if (!match)
			continue;
		for (char *f = buf; f < buf + n; f += strlen(f) + 1)
			printf("%s%s", f == buf ? "" : " ", f);
		printf("\n");
	}
}
