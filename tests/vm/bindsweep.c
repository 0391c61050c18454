// Guest helper for the fault-injection checks. The kernel fails the Nth
// injection point of the task that armed /proc/thread-self/fail-nth, so
// arming and binding must come from one task, which a shell cannot do.
//   bindsweep DRIVER DEVICE
// binds DEVICE through DRIVER/bind with its 1st, 2nd, ... injection point
// failing until a bind passes them all. After each bind that failed the
// device is unbound and the devices in sysfs (every /sys/class/*/ and
// /sys/bus/*/devices/ entry) and the deferred-probe list are as before; a
// bind that absorbed its failure is unbound again. A consumer that the
// bind set off probing may find the device gone and wait for it on the
// deferred-probe list: that is where it belongs, not something the driver
// left, and so not counted. A comparison that differs waits for the probes
// under way and queued, then up to SETTLE_MS for the two to match. Prints
// "POINTS ABSORBED" and exits 0 when the last bind bound; otherwise says
// what went wrong and exits 1 (2: the helper itself failed).
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Far more points than any probe here passes: a sweep that gets there loops.
#define MAX_POINTS 3000
// How long sysfs may take to match after the probes ran.
#define SETTLE_MS 5000
#define GPIO_SIM "/sys/kernel/config/gpio-sim/bindsweep"

static const char *driver, *device;

static int write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY), ret = 0;

	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		ret = errno;
	close(fd);
	return ret;
}

static int put(const char *file, const char *text)
{
	char path[512];

	snprintf(path, sizeof(path), "%s/%s", driver, file);
	return write_file(path, text);
}

static void gpio_sim_remove(void)
{
	rmdir(GPIO_SIM "/bank0");
	rmdir(GPIO_SIM);
}

// Returns once every probe under way and every deferred probe queued has
// run: making a gpio-sim chip live waits for them (the driver core's
// wait_for_device_probe()); the chip goes again at once.
static void settle(void)
{
	static int made;
	int err;

	if (!made) {
		if ((mkdir(GPIO_SIM, 0755) && errno != EEXIST) ||
		    (mkdir(GPIO_SIM "/bank0", 0755) && errno != EEXIST) ||
		    write_file(GPIO_SIM "/bank0/num_lines", "1")) {
			perror("bindsweep: " GPIO_SIM);
			exit(2);
		}
		made = 1;
		atexit(gpio_sim_remove);
	}
	err = write_file(GPIO_SIM "/live", "1");
	if (!err)
		err = write_file(GPIO_SIM "/live", "0");
	if (err) {
		fprintf(stderr, "bindsweep: %s/live: %s\n", GPIO_SIM, strerror(err));
		exit(2);
	}
}

static int bound(void)
{
	char path[512];

	snprintf(path, sizeof(path), "%s/%s", driver, device);
	return access(path, F_OK) == 0;
}

// Every device entry in sysfs, then the deferred-probe list but for those
// waiting for DEVICE: one line each.
static char *snapshot(void)
{
	char waiting[256], *line = NULL;
	size_t n = 0;
	static const char *const patterns[] = { "/sys/class/*/*", "/sys/bus/*/devices/*" };
	size_t len = 0, cap = 1 << 16;
	char *s = malloc(cap);
	glob_t g;
	FILE *f;

	for (size_t p = 0; p < sizeof(patterns) / sizeof(patterns[0]); p++) {
		if (glob(patterns[p], 0, NULL, &g) != 0)
			continue;
		for (size_t i = 0; i < g.gl_pathc; i++) {
			size_t n = strlen(g.gl_pathv[i]);

			while (len + n + 2 > cap)
				s = realloc(s, cap *= 2);
			memcpy(s + len, g.gl_pathv[i], n);
			len += n;
			s[len++] = '\n';
		}
		globfree(&g);
	}
	snprintf(waiting, sizeof(waiting), " supplier %s not ready\n", device);
	f = fopen("/sys/kernel/debug/devices_deferred", "r");
	while (f && getline(&line, &n, f) > 0) {
		size_t k = strlen(line), w = strlen(waiting);

		if (k >= w && !strcmp(line + k - w, waiting))
			continue;
		while (len + k + 1 > cap)
			s = realloc(s, cap *= 2);
		memcpy(s + len, line, k);
		len += k;
	}
	free(line);
	if (f)
		fclose(f);
	s[len] = '\0';
	return s;
}

// The lines one snapshot has and the other lacks, "+" for the new ones.
static void differences(const char *before, const char *after)
{
	const char *sides[2] = { before, after };

	for (int side = 0; side < 2; side++) {
		const char *other = sides[!side];

		for (const char *l = sides[side]; *l;) {
			const char *end = strchr(l, '\n');
			size_t n = end ? (size_t)(end - l) : strlen(l);
			int found = 0;

			for (const char *m = other; *m && !found;) {
				const char *mend = strchr(m, '\n');
				size_t k = mend ? (size_t)(mend - m) : strlen(m);

				found = k == n && !memcmp(l, m, n);
				m += k + (mend != NULL);
			}
			if (!found)
				printf(" %c%.*s", side ? '+' : '-', (int)n, l);
			l += n + (end != NULL);
		}
	}
}

// The snapshot once it matches BEFORE, or the last one taken when the
// probes under way and queued have run and SETTLE_MS ran out.
static char *settled(const char *before)
{
	const struct timespec tick = { .tv_nsec = 50 * 1000 * 1000 };
	char *now = snapshot();

	if (!strcmp(before, now))
		return now;
	free(now);
	settle();
	for (int ms = 0;; ms += 50) {
		now = snapshot();
		if (!strcmp(before, now) || ms >= SETTLE_MS)
			return now;
		free(now);
		nanosleep(&tick, NULL);
	}
}

int main(int argc, char **argv)
{
	char path[512], num[16], left[16];
	int nth, absorbed = 0, err = 0;
	char *before, *after;
	ssize_t n;

	if (argc != 3) {
		fprintf(stderr, "usage: bindsweep DRIVER DEVICE\n");
		return 2;
	}
	driver = argv[1];
	device = argv[2];
	if (bound())
		put("unbind", device);
	nth = open("/proc/thread-self/fail-nth", O_RDWR);
	if (nth < 0) {
		perror("bindsweep: fail-nth");
		return 2;
	}
	settle();
	before = snapshot();
	for (int point = 1; point <= MAX_POINTS; point++) {
		int fd;

		// Opened before arming: opening allocates.
		snprintf(path, sizeof(path), "%s/bind", driver);
		fd = open(path, O_WRONLY);
		if (fd < 0) {
			perror("bindsweep: bind");
			return 2;
		}
		snprintf(num, sizeof(num), "%d", point);
		if (pwrite(nth, num, strlen(num), 0) < 0) {
			perror("bindsweep: arm");
			return 2;
		}
		err = write(fd, device, strlen(device)) < 0 ? errno : 0;
		n = pread(nth, left, sizeof(left) - 1, 0);
		// Disarmed before anything else can allocate.
		if (pwrite(nth, "0", 1, 0) < 0 || n <= 0) {
			perror("bindsweep: disarm");
			return 2;
		}
		close(fd);
		left[n] = '\0';
		if (atoi(left) != 0) {
			// The count left: the bind never reached this point.
			if (err || !bound()) {
				printf("point %d reached by no bind, yet the bind failed (%s)\n",
				       point, strerror(err));
				return 1;
			}
			printf("%d %d\n", point - 1, absorbed);
			return 0;
		}
		if (!err) {
			if (!bound()) {
				printf("point %d: the bind took but the device is not bound\n", point);
				return 1;
			}
			absorbed++;
			put("unbind", device);
		} else if (bound()) {
			printf("point %d: the bind failed (%s) but the device is bound\n",
			       point, strerror(err));
			return 1;
		}
		after = settled(before);
		if (strcmp(before, after)) {
			printf("point %d (%s): left behind:", point, strerror(err));
			differences(before, after);
			printf("\n");
			return 1;
		}
		free(after);
	}
	printf("no bind passed %d points\n", MAX_POINTS);
	return 1;
}
