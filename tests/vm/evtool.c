// Guest helper for the tapwatchd checks: busybox cannot decode evdev.
//   evtool info DEV   name, ids and every absolute axis of an input device
//   evtool dump DEV   one "type code value" line per event, until killed
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define BIT_SET(bits, n) ((bits)[(n) / 8] >> ((n) % 8) & 1)

static int info(int fd)
{
	char name[256] = "";
	struct input_id id;
	unsigned char absbits[ABS_CNT / 8 + 1] = {0};

	if (ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) < 0 ||
	    ioctl(fd, EVIOCGID, &id) < 0) {
		perror("evtool: ioctl");
		return 1;
	}
	printf("name %s\n", name);
	printf("id %04x:%04x:%04x:%04x\n", id.bustype, id.vendor, id.product,
	       id.version);
	if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(absbits)), absbits) < 0)
		return 0;
	for (int code = 0; code < ABS_CNT; code++) {
		struct input_absinfo a;

		if (!BIT_SET(absbits, code) || ioctl(fd, EVIOCGABS(code), &a) < 0)
			continue;
		printf("abs %d %d %d\n", code, a.minimum, a.maximum);
	}
	return 0;
}

static int dump(int fd)
{
	struct input_event ev;

	setvbuf(stdout, NULL, _IOLBF, 0);
	while (read(fd, &ev, sizeof(ev)) == (ssize_t)sizeof(ev))
		printf("%d %d %d\n", ev.type, ev.code, ev.value);
	perror("evtool: read");
	return 1;
}

int main(int argc, char **argv)
{
	int fd;

	if (argc != 3 || (strcmp(argv[1], "info") && strcmp(argv[1], "dump"))) {
		fprintf(stderr, "usage: evtool info|dump DEV\n");
		return 2;
	}
	fd = open(argv[2], O_RDONLY);
	if (fd < 0) {
		perror(argv[2]);
		return 1;
	}
	return strcmp(argv[1], "info") ? dump(fd) : info(fd);
}
