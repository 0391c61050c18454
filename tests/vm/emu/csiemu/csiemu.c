// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only CSI-2 receiver on a "vorlan-test,csi-emu" device-tree node. It
 * waits, through async registration, for the sensor at the remote end of
 * its endpoint, gives the bound sensor its sub-device node
 * (/dev/v4l-subdevN) and starts and stops its stream on demand, as a
 * receiver's video node does when user space streams.
 *
 * debugfs csi-emu/<node>/:
 *   log       one line per event: "bound NAME", "complete", "unbind NAME",
 *             "stream 1 -> 0" (the result of a stream request); any write
 *             empties it
 *   dropped   lines a full log left out since it was last emptied
 *   sensor    the bound sensor's sub-device and node names, "NAME NODE",
 *             or nothing
 *   stream    "1"/"0": enable or disable the sensor's source stream
 *             (v4l2_subdev_enable_streams / _disable_streams); the write
 *             fails with their error
 *   s_stream  "1"/"0": the same through the sensor's s_stream operation
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/property.h>
#include <linux/seq_file.h>
#include <linux/uaccess.h>

#include <media/media-device.h>
#include <media/v4l2-async.h>
#include <media/v4l2-dev.h>
#include <media/v4l2-device.h>
#include <media/v4l2-subdev.h>

#include "emu.h"

struct csiemu {
	struct device *dev;
	struct media_device mdev;
	struct v4l2_device v4l2_dev;
	struct v4l2_async_notifier notifier;
	struct emu_log log;
	struct v4l2_subdev *sensor;	/* under log.lock */
	struct dentry *dir;
};

static struct dentry *root_dir;

static struct csiemu *to_csiemu(struct v4l2_async_notifier *notifier)
{
	return container_of(notifier, struct csiemu, notifier);
}

static int emu_bound(struct v4l2_async_notifier *notifier, struct v4l2_subdev *sd,
		     struct v4l2_async_connection *asc)
{
	struct csiemu *emu = to_csiemu(notifier);

	guard(mutex)(&emu->log.lock);
	emu->sensor = sd;
	log_line(&emu->log, "bound %s", sd->name);
	return 0;
}

static int emu_complete(struct v4l2_async_notifier *notifier)
{
	struct csiemu *emu = to_csiemu(notifier);
	int ret;

	ret = v4l2_device_register_subdev_nodes(&emu->v4l2_dev);
	guard(mutex)(&emu->log.lock);
	log_line(&emu->log, "complete%s", ret ? " failed" : "");
	return ret;
}

static void emu_unbind(struct v4l2_async_notifier *notifier, struct v4l2_subdev *sd,
		       struct v4l2_async_connection *asc)
{
	struct csiemu *emu = to_csiemu(notifier);

	guard(mutex)(&emu->log.lock);
	emu->sensor = NULL;
	log_line(&emu->log, "unbind %s", sd->name);
}

static const struct v4l2_async_notifier_operations emu_notifier_ops = {
	.bound = emu_bound,
	.complete = emu_complete,
	.unbind = emu_unbind,
};

/* --- debugfs ------------------------------------------------------------ */

static int sensor_show(struct seq_file *s, void *unused)
{
	struct csiemu *emu = s->private;

	guard(mutex)(&emu->log.lock);
	if (emu->sensor)
		seq_printf(s, "%s %s\n", emu->sensor->name,
			   emu->sensor->devnode ?
			   video_device_node_name(emu->sensor->devnode) : "-");
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(sensor);

/* The sensor's first source pad, as the receiver's link would name it. */
static int source_pad(struct v4l2_subdev *sd)
{
	struct media_pad *pad;

	media_entity_for_each_pad(&sd->entity, pad)
		if (pad->flags & MEDIA_PAD_FL_SOURCE)
			return pad->index;
	return -EINVAL;
}

static int enable_streams(struct v4l2_subdev *sd, bool on)
{
	int pad = source_pad(sd);

	if (pad < 0)
		return pad;
	if (on)
		return v4l2_subdev_enable_streams(sd, pad, BIT_ULL(0));
	return v4l2_subdev_disable_streams(sd, pad, BIT_ULL(0));
}

static int call_s_stream(struct v4l2_subdev *sd, bool on)
{
	return v4l2_subdev_call(sd, video, s_stream, on);
}

static ssize_t stream_request(struct file *f, const char __user *ubuf, size_t len,
			      int (*request)(struct v4l2_subdev *sd, bool on))
{
	struct csiemu *emu = file_inode(f)->i_private;
	bool on;
	int ret;

	ret = kstrtobool_from_user(ubuf, len, &on);
	if (ret)
		return ret;
	guard(mutex)(&emu->log.lock);
	if (!emu->sensor)
		return -ENODEV;
	ret = request(emu->sensor, on);
	log_line(&emu->log, "stream %d -> %d", on, ret);
	return ret ? ret : len;
}

static ssize_t stream_write(struct file *f, const char __user *ubuf, size_t len,
			    loff_t *pos)
{
	return stream_request(f, ubuf, len, enable_streams);
}

static const struct file_operations stream_fops = {
	.owner = THIS_MODULE,
	.write = stream_write,
};

static ssize_t s_stream_write(struct file *f, const char __user *ubuf, size_t len,
			      loff_t *pos)
{
	return stream_request(f, ubuf, len, call_s_stream);
}

static const struct file_operations s_stream_fops = {
	.owner = THIS_MODULE,
	.write = s_stream_write,
};

/* --- the receiver ------------------------------------------------------- */

static int emu_notifier_init(struct csiemu *emu)
{
	struct v4l2_async_connection *asc;

	struct fwnode_handle *ep __free(fwnode_handle) =
		fwnode_graph_get_endpoint_by_id(dev_fwnode(emu->dev), 0, 0, 0);
	if (!ep)
		return dev_err_probe(emu->dev, -EINVAL, "no endpoint\n");

	v4l2_async_nf_init(&emu->notifier, &emu->v4l2_dev);
	emu->notifier.ops = &emu_notifier_ops;
	asc = v4l2_async_nf_add_fwnode_remote(&emu->notifier, ep,
					      struct v4l2_async_connection);
	if (IS_ERR(asc)) {
		v4l2_async_nf_cleanup(&emu->notifier);
		return dev_err_probe(emu->dev, PTR_ERR(asc), "no remote endpoint\n");
	}
	return 0;
}

static void emu_teardown(struct csiemu *emu)
{
	v4l2_async_nf_unregister(&emu->notifier);
	v4l2_async_nf_cleanup(&emu->notifier);
	v4l2_device_unregister(&emu->v4l2_dev);
	media_device_unregister(&emu->mdev);
	media_device_cleanup(&emu->mdev);
}

static int emu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct csiemu *emu;
	int ret;

	emu = devm_kzalloc(dev, sizeof(*emu), GFP_KERNEL);
	if (!emu)
		return -ENOMEM;
	emu->dev = dev;
	log_init(&emu->log, 0);
	platform_set_drvdata(pdev, emu);

	/* The core's stream enabling names the media device's device. */
	emu->mdev.dev = dev;
	strscpy(emu->mdev.model, "vorlan CSI-2 receiver emulator", sizeof(emu->mdev.model));
	media_device_init(&emu->mdev);
	emu->v4l2_dev.mdev = &emu->mdev;
	ret = v4l2_device_register(dev, &emu->v4l2_dev);
	if (ret)
		goto err_media;
	ret = media_device_register(&emu->mdev);
	if (ret)
		goto err_v4l2;
	ret = emu_notifier_init(emu);
	if (ret)
		goto err_mdev;
	ret = v4l2_async_nf_register(&emu->notifier);
	if (ret) {
		v4l2_async_nf_cleanup(&emu->notifier);
		goto err_mdev;
	}

	emu->dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	log_create_files(emu->dir, &emu->log);
	debugfs_create_file("sensor", 0400, emu->dir, emu, &sensor_fops);
	debugfs_create_file("stream", 0200, emu->dir, emu, &stream_fops);
	debugfs_create_file("s_stream", 0200, emu->dir, emu, &s_stream_fops);
	return 0;

err_mdev:
	media_device_unregister(&emu->mdev);
err_v4l2:
	v4l2_device_unregister(&emu->v4l2_dev);
err_media:
	media_device_cleanup(&emu->mdev);
	return ret;
}

static void emu_remove(struct platform_device *pdev)
{
	struct csiemu *emu = platform_get_drvdata(pdev);

	debugfs_remove_recursive(emu->dir);
	emu_teardown(emu);
	mutex_destroy(&emu->log.lock);
}

static const struct of_device_id emu_of_match[] = {
	{ .compatible = "vorlan-test,csi-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, emu_of_match);

static struct platform_driver emu_driver = {
	.probe = emu_probe,
	.remove = emu_remove,
	.driver = {
		.name = "csi-emu",
		.of_match_table = emu_of_match,
	},
};

module_emu_driver(emu_driver, root_dir, "csi-emu");

MODULE_DESCRIPTION("Emulated CSI-2 receiver binding a sensor, for VM tests");
MODULE_LICENSE("GPL");
