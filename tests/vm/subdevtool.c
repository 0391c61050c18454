// Guest helper for the camsensor checks: busybox has no V4L2 tools.
//   subdevtool DEV   runs the commands on stdin, one per line, on one open
//                    file of the sub-device node (so TRY formats persist
//                    between them), and prints one line for each:
//     fmt try|active                   WxH code field colorspace ycbcr quant xfer
//     setfmt try|active W H CODE       the format as adjusted, as fmt prints it
//     code INDEX                       the media-bus code
//     size INDEX CODE                  MINWxMINH MAXWxMAXH
//     sel try|active TARGET            left top width height
//     get ID                           the control's value
//     set ID VALUE                     "ok"
//     query ID                         min max step default flags
//     menu ID INDEX                    the item's name or value
//   A failing ioctl prints "error ENAME" instead.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int fd;

static int which(const char *w)
{
	return strcmp(w, "try") ? V4L2_SUBDEV_FORMAT_ACTIVE : V4L2_SUBDEV_FORMAT_TRY;
}

static unsigned long num(const char *s)
{
	return s ? strtoul(s, NULL, 0) : 0;
}

static void print_fmt(const struct v4l2_mbus_framefmt *f)
{
	printf("%ux%u 0x%x %u %u %u %u %u\n", f->width, f->height, f->code, f->field,
	       f->colorspace, f->ycbcr_enc, f->quantization, f->xfer_func);
}

static int fmt(char **a)
{
	struct v4l2_subdev_format f = { .which = which(a[0]) };

	if (ioctl(fd, VIDIOC_SUBDEV_G_FMT, &f) < 0)
		return -1;
	print_fmt(&f.format);
	return 0;
}

static int setfmt(char **a)
{
	struct v4l2_subdev_format f = {
		.which = which(a[0]),
		.format = { .width = num(a[1]), .height = num(a[2]), .code = num(a[3]) },
	};

	if (ioctl(fd, VIDIOC_SUBDEV_S_FMT, &f) < 0)
		return -1;
	print_fmt(&f.format);
	return 0;
}

static int code(char **a)
{
	struct v4l2_subdev_mbus_code_enum c = {
		.index = num(a[0]),
		.which = V4L2_SUBDEV_FORMAT_ACTIVE,
	};

	if (ioctl(fd, VIDIOC_SUBDEV_ENUM_MBUS_CODE, &c) < 0)
		return -1;
	printf("0x%x\n", c.code);
	return 0;
}

static int size(char **a)
{
	struct v4l2_subdev_frame_size_enum s = {
		.index = num(a[0]),
		.code = num(a[1]),
		.which = V4L2_SUBDEV_FORMAT_ACTIVE,
	};

	if (ioctl(fd, VIDIOC_SUBDEV_ENUM_FRAME_SIZE, &s) < 0)
		return -1;
	printf("%ux%u %ux%u\n", s.min_width, s.min_height, s.max_width, s.max_height);
	return 0;
}

static int sel(char **a)
{
	struct v4l2_subdev_selection s = { .which = which(a[0]), .target = num(a[1]) };

	if (ioctl(fd, VIDIOC_SUBDEV_G_SELECTION, &s) < 0)
		return -1;
	printf("%d %d %u %u\n", s.r.left, s.r.top, s.r.width, s.r.height);
	return 0;
}

static int query_ctrl(unsigned int id, struct v4l2_query_ext_ctrl *q)
{
	memset(q, 0, sizeof(*q));
	q->id = id;
	return ioctl(fd, VIDIOC_QUERY_EXT_CTRL, q);
}

/* One control through the extended calls, which carry 64-bit values. */
static int ext_ctrl(unsigned long request, unsigned int id, long long *val)
{
	struct v4l2_query_ext_ctrl q;
	struct v4l2_ext_control c = { .id = id };
	struct v4l2_ext_controls cs = { .which = V4L2_CTRL_WHICH_CUR_VAL, .count = 1,
					.controls = &c };
	int wide;

	if (query_ctrl(id, &q) < 0)
		return -1;
	wide = q.type == V4L2_CTRL_TYPE_INTEGER64;
	if (wide)
		c.value64 = *val;
	else
		c.value = *val;
	if (ioctl(fd, request, &cs) < 0)
		return -1;
	*val = wide ? c.value64 : c.value;
	return 0;
}

static int get(char **a)
{
	long long v = 0;

	if (ext_ctrl(VIDIOC_G_EXT_CTRLS, num(a[0]), &v) < 0)
		return -1;
	printf("%lld\n", v);
	return 0;
}

static int set(char **a)
{
	long long v = strtoll(a[1] ? a[1] : "0", NULL, 0);

	if (ext_ctrl(VIDIOC_S_EXT_CTRLS, num(a[0]), &v) < 0)
		return -1;
	printf("ok\n");
	return 0;
}

static int query(char **a)
{
	struct v4l2_query_ext_ctrl q;

	if (query_ctrl(num(a[0]), &q) < 0)
		return -1;
	printf("%lld %lld %llu %lld 0x%x\n", q.minimum, q.maximum, q.step,
	       q.default_value, q.flags);
	return 0;
}

static int menu(char **a)
{
	struct v4l2_query_ext_ctrl q;
	struct v4l2_querymenu m = { .id = num(a[0]), .index = num(a[1]) };

	if (query_ctrl(m.id, &q) < 0 || ioctl(fd, VIDIOC_QUERYMENU, &m) < 0)
		return -1;
	if (q.type == V4L2_CTRL_TYPE_INTEGER_MENU)
		printf("%lld\n", m.value);
	else
		printf("%s\n", m.name);
	return 0;
}

static const struct {
	const char *name;
	int args;
	int (*run)(char **a);
} commands[] = {
	{ "fmt", 1, fmt },	{ "setfmt", 4, setfmt }, { "code", 1, code },
	{ "size", 2, size },	{ "sel", 2, sel },	 { "get", 1, get },
	{ "set", 2, set },	{ "query", 1, query },	 { "menu", 2, menu },
};

static void run(char *line)
{
	char *a[8] = { 0 };
	int n = 0;

	for (char *t = strtok(line, " \t\n"); t && n < 8; t = strtok(NULL, " \t\n"))
		a[n++] = t;
	if (!n)
		return;
	for (size_t i = 0; i < sizeof(commands) / sizeof(commands[0]); i++) {
		if (strcmp(a[0], commands[i].name))
			continue;
		if (n - 1 < commands[i].args)
			printf("usage %s\n", a[0]);
		else if (commands[i].run(a + 1) < 0)
			printf("error %s\n", strerrorname_np(errno));
		return;
	}
	printf("unknown %s\n", a[0]);
}

int main(int argc, char **argv)
{
	char line[256];

	if (argc != 2) {
		fprintf(stderr, "usage: subdevtool DEV <commands\n");
		return 2;
	}
	fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		perror(argv[1]);
		return 1;
	}
	setvbuf(stdout, NULL, _IOLBF, 0);
	while (fgets(line, sizeof(line), stdin))
		run(line);
	return 0;
}
