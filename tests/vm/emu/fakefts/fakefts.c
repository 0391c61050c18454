// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only I2C adapter that plays the touch controller at 0x49 for the VM
 * checks of tapwatchd. It answers the reset with the ready event, serves
 * queued events through the read-event and read-more commands, NAKs a read
 * when its queue runs dry, and logs every plain write so a check can see the
 * commands a power-mode change sent.
 *
 * debugfs "fakefts/queue": write hex bytes, eight per event, to queue events;
 *   read the number still queued.
 * debugfs "fakefts/log": read one line of hex per write received; any write
 *   empties it. "fakefts/dropped": lines a full log left out since then.
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "emu.h"

#define FTS_ADDR	0x49
#define EV_SIZE		8
#define QUEUE_LEN	256
/* Its lock guards the queue too. */
static struct emu_log fake_log;
static u8 queue[QUEUE_LEN][EV_SIZE];
static unsigned int q_head, q_count;
static struct dentry *dir;

static void queue_push(const u8 *ev, bool front)
{
	unsigned int slot;

	if (q_count == QUEUE_LEN)
		return;
	if (front) {
		q_head = (q_head + QUEUE_LEN - 1) % QUEUE_LEN;
		slot = q_head;
	} else {
		slot = (q_head + q_count) % QUEUE_LEN;
	}
	memcpy(queue[slot], ev, EV_SIZE);
	q_count++;
}

static void queue_pop(u8 *ev)
{
	memcpy(ev, queue[q_head], EV_SIZE);
	q_head = (q_head + 1) % QUEUE_LEN;
	q_count--;
}

static void log_write(const u8 *buf, u16 len)
{
	u16 i;

	for (i = 0; i < len; i++)
		log_add(&fake_log, i ? " %02x" : "%02x", buf[i]);
	log_end(&fake_log);
}

static int fake_read(const struct i2c_msg *w, struct i2c_msg *r)
{
	unsigned int n, i;

	if (w->len != 1)
		return -ENXIO;
	if (w->buf[0] == 0x60 && r->len == EV_SIZE) {
		if (!q_count)
			return -ENXIO;
		queue_pop(r->buf);
		/* The first event tells how many more are waiting. */
		r->buf[7] = (r->buf[7] & 0xc0) | min(q_count, 31U);
		return 0;
	}
	if (w->buf[0] == 0x61 && r->len && r->len % EV_SIZE == 0) {
		n = r->len / EV_SIZE;
		if (n > q_count)
			return -ENXIO;
		for (i = 0; i < n; i++)
			queue_pop(r->buf + i * EV_SIZE);
		return 0;
	}
	return -ENXIO;
}

static int fake_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	static const u8 ready[EV_SIZE] = { 0x49, 0x00 };
	int i, ret = 0;

	for (i = 0; i < num; i++)
		if (msgs[i].addr != FTS_ADDR || (msgs[i].flags & I2C_M_TEN))
			return -ENXIO;

	mutex_lock(&fake_log.lock);
	if (num == 1 && !(msgs[0].flags & I2C_M_RD) && msgs[0].len) {
		log_write(msgs[0].buf, msgs[0].len);
		if (msgs[0].buf[0] == 0x12) {
			q_count = 0;
			queue_push(ready, true);
		}
	} else if (num == 2 && !(msgs[0].flags & I2C_M_RD) &&
		   (msgs[1].flags & I2C_M_RD)) {
		ret = fake_read(&msgs[0], &msgs[1]);
	} else {
		ret = -EOPNOTSUPP;
	}
	mutex_unlock(&fake_log.lock);
	return ret ? ret : num;
}

static u32 fake_func(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C;
}

static const struct i2c_algorithm fake_algo = {
	.xfer = fake_xfer,
	.functionality = fake_func,
};

static struct i2c_adapter fake_adap = {
	.owner = THIS_MODULE,
	.algo = &fake_algo,
	.name = "fakefts",
};

static ssize_t queue_read(struct file *f, char __user *ubuf, size_t len,
			  loff_t *pos)
{
	char tmp[16];
	int n;

	mutex_lock(&fake_log.lock);
	n = scnprintf(tmp, sizeof(tmp), "%u\n", q_count);
	mutex_unlock(&fake_log.lock);
	return simple_read_from_buffer(ubuf, len, pos, tmp, n);
}

static ssize_t queue_write(struct file *f, const char __user *ubuf,
			   size_t len, loff_t *pos)
{
	u8 ev[EV_SIZE];
	char *text, *cur, *tok;
	unsigned int got = 0;
	int ret = 0;

	if (len > PAGE_SIZE)
		return -EINVAL;
	text = memdup_user_nul(ubuf, len);
	if (IS_ERR(text))
		return PTR_ERR(text);

	mutex_lock(&fake_log.lock);
	cur = text;
	while ((tok = strsep(&cur, " \t\n")) != NULL) {
		if (!*tok)
			continue;
		ret = kstrtou8(tok, 16, &ev[got]);
		if (ret)
			break;
		if (++got == EV_SIZE) {
			queue_push(ev, false);
			got = 0;
		}
	}
	mutex_unlock(&fake_log.lock);
	kfree(text);
	if (!ret && got)
		ret = -EINVAL;
	return ret ? ret : len;
}

static const struct file_operations queue_fops = {
	.owner = THIS_MODULE,
	.read = queue_read,
	.write = queue_write,
	.llseek = default_llseek,
};

static int __init fakefts_init(void)
{
	int ret;

	log_init(&fake_log, 0);
	dir = debugfs_create_dir("fakefts", NULL);
	debugfs_create_file("queue", 0600, dir, NULL, &queue_fops);
	log_create_files(dir, &fake_log);
	ret = i2c_add_adapter(&fake_adap);
	if (ret)
		debugfs_remove_recursive(dir);
	return ret;
}

static void __exit fakefts_exit(void)
{
	i2c_del_adapter(&fake_adap);
	debugfs_remove_recursive(dir);
}

module_init(fakefts_init);
module_exit(fakefts_exit);
MODULE_DESCRIPTION("Fake touch controller I2C adapter for VM tests");
MODULE_LICENSE("GPL");
