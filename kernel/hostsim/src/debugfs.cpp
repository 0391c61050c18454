// SPDX-License-Identifier: GPL-2.0-only
// debugfs: a tree of directories and files, opened, read and written by
// tests through the files' operations; with the libfs helpers and the
// user-space copies that those operations use.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/debugfs.h"
#include "linux/err.h"
#include "linux/fs.h"
#include "linux/kernel.h"
#include "linux/uaccess.h"
}

// Keeps an in-memory tree of dentries under one static root, built by the debugfs_create_* calls
// and pruned by debugfs_remove and the reset. Tests name a file by a slash-separated path.
// debugfs_read and debugfs_write look the path up, open the file through OpenFile, then call its
// read or write operation. The simple_* helpers move bytes with copy_to_user and copy_from_user.
// Those two fail the whole copy when the range touches the fault page that user_fault_ptr() hands
// out.
struct dentry {
	std::string name;
	struct dentry *parent = nullptr;
	bool dir = false;
	umode_t mode = 0;
	void *data = nullptr;
	// A file is created with either fops (debugfs_create_file_full) or short_fops
	// (debugfs_create_file_short); OpenFile uses fops when it is set and otherwise short_fops, and
	// directories carry neither.
	const struct file_operations *fops = nullptr;
	const struct debugfs_short_fops *short_fops = nullptr;
	// Each child is owned here, so erasing an entry frees that dentry and its whole subtree.
	std::vector<std::unique_ptr<struct dentry>> children;
};

using namespace hostsim::detail;

namespace {

struct Debugfs {
	struct dentry root;
	// Any copy whose range overlaps these 64 bytes is reported as not copied at all.
	char fault_page[64];
};

Debugfs &fs()
{
	static Debugfs d;
	return d;
}

// True when [p, p+n) overlaps the fault page; a zero length never faults. For example, p at
// page+60 with n 8 gives c < page+64 and c+8 > page, so it faults.
bool faults(const void *p, unsigned long n)
{
	const char *c = static_cast<const char *>(p);
	const char *page = fs().fault_page;
	return n && c < page + sizeof(fs().fault_page) && c + n > page;
}

// Empty components are skipped, so "a//b" and "/a/b/" resolve like "a/b", and an empty path yields
// the root; the first missing component makes the result nullptr.
struct dentry *lookup(const std::string &path)
{
	struct dentry *d = &fs().root;
	size_t pos = 0;
	while (d && pos < path.size()) {
		size_t end = path.find('/', pos);
		// With no further '/', a length of npos makes substr take the rest of the path.
		std::string part = path.substr(pos, end == std::string::npos ? end : end - pos);
		pos = end == std::string::npos ? path.size() : end + 1;
		if (part.empty())
			continue;
		struct dentry *next = nullptr;
		for (auto &c : d->children)
			if (c->name == part)
				next = c.get();
		d = next;
	}
	return d;
}

// debugfs_create_*(): a name taken in the directory is refused.
struct dentry *create(const char *name, struct dentry *parent, bool dir)
{
	// An error pointer from an earlier create is passed straight back, so a chain of creates under
	// a failed directory keeps the first error.
	if (IS_ERR(parent))
		return parent;
	// A null parent means the top level of the tree.
	if (!parent)
		parent = &fs().root;
	for (auto &c : parent->children) {
		if (c->name == name) {
			pr_err("debugfs: '%s' already exists in '%s'\n", name, parent->name.c_str());
			return (struct dentry *)ERR_PTR(-EEXIST);
		}
	}
	auto d = std::make_unique<struct dentry>();
	d->name = name;
	d->parent = parent;
	d->dir = dir;
	// The returned pointer stays valid only while the dentry remains in its parent's children.
	struct dentry *raw = d.get();
	parent->children.push_back(std::move(d));
	return raw;
}

// One open of one file: inode and file live inside this object and start zeroed, so every test
// read or write begins at offset 0 with private_data null.
struct OpenFile {
	struct inode inode = {};
	struct file file = {};
	struct dentry *d;
	int err = 0;

	explicit OpenFile(struct dentry *d) : d(d)
	{
		inode.i_private = d->data;
		inode.i_mode = d->mode;
		file.f_inode = &inode;
		// A file with no open operation opens with err 0.
		if (d->fops && d->fops->open)
			err = d->fops->open(&inode, &file);
	}

	~OpenFile()
	{
		// release runs only when open succeeded, and only on destruction, after the caller's work
		// is done.
		if (!err && d->fops && d->fops->release)
			d->fops->release(&inode, &file);
	}

	ssize_t read(char *buf, size_t n)
	{
		auto fn = d->fops ? d->fops->read : d->short_fops->read;
		// A missing read operation yields -EINVAL instead of a call.
		return fn ? fn(&file, buf, n, &file.f_pos) : -EINVAL;
	}

	ssize_t write(const void *buf, size_t n)
	{
		auto fn = d->fops ? d->fops->write : d->short_fops->write;
		return fn ? fn(&file, static_cast<const char *>(buf), n, &file.f_pos) : -EINVAL;
	}
};

}  // namespace

namespace hostsim::detail {

static void reset_debugfs()
{
	// Clearing the root's children frees every dentry, so any dentry pointer handed out before no
	// longer refers to a live entry.
	fs().root.children.clear();
}

// Unlike lookup, this creates each missing component as a directory and reuses an existing entry
// of that name, whether it is a directory or a file. Empty components are not skipped, so "a//b"
// makes a directory with an empty name.
struct dentry *debugfs_mkdir_p(const std::string &path)
{
	struct dentry *d = &fs().root;
	size_t pos = 0;
	while (pos < path.size()) {
		size_t end = path.find('/', pos);
		if (end == std::string::npos)
			end = path.size();
		std::string part = path.substr(pos, end - pos);
		pos = end + 1;
		struct dentry *next = nullptr;
		for (auto &c : d->children)
			if (c->name == part)
				next = c.get();
		d = next ? next : create(part.c_str(), d, true);
	}
	return d;
}

}  // namespace hostsim::detail

namespace hostsim {

// Missing paths and directories give -ENOENT, and a failed open returns its error. Otherwise the
// write's result is returned; run() is called after the write and before the file is released.
long debugfs_write(const std::string &path, const void *buf, size_t len)
{
	struct dentry *d = lookup(path);
	if (!d || d->dir)
		return -ENOENT;
	OpenFile f(d);
	if (f.err)
		return f.err;
	long ret = f.write(buf, len);
	run();
	return ret;
}

long debugfs_write(const std::string &path, const std::string &text)
{
	return debugfs_write(path, text.data(), text.size());
}

long debugfs_read(const std::string &path, std::string *out, size_t chunk)
{
	struct dentry *d = lookup(path);
	if (!d || d->dir)
		return -ENOENT;
	OpenFile f(d);
	if (f.err)
		return f.err;
	out->clear();
	// A chunk of 0 makes simple_read_from_buffer return 0 on the first call, so the output stays
	// empty.
	std::vector<char> buf(chunk);
	for (;;) {
		ssize_t n = f.read(buf.data(), buf.size());
		// On an error the bytes read so far stay in out.
		if (n < 0)
			return n;
		if (n == 0)
			return 0;
		out->append(buf.data(), n);
	}
}

bool debugfs_exists(const std::string &path)
{
	return lookup(path) != nullptr;
}

unsigned int debugfs_mode(const std::string &path)
{
	struct dentry *d = lookup(path);
	// 0 for a missing path or a directory, so it cannot be told apart from a file created with
	// mode 0.
	return d && !d->dir ? d->mode : 0;
}

// Tests pass this as a user buffer to make the simple_* copies fail with -EFAULT.
void *user_fault_ptr()
{
	return fs().fault_page;
}

}  // namespace hostsim

extern "C" {

struct dentry *debugfs_create_dir(const char *name, struct dentry *parent)
{
	return create(name, parent, true);
}

struct dentry *debugfs_create_file_full(const char *name, umode_t mode, struct dentry *parent,
					void *data, const void *aux,
					const struct file_operations *fops)
{
	(void)aux;
	struct dentry *d = create(name, parent, false);
	if (!IS_ERR(d)) {
		d->mode = mode;
		d->data = data;
		d->fops = fops;
	}
	return d;
}

struct dentry *debugfs_create_file_short(const char *name, umode_t mode, struct dentry *parent,
					 void *data, const void *aux,
					 const struct debugfs_short_fops *fops)
{
	(void)aux;
	struct dentry *d = create(name, parent, false);
	if (!IS_ERR(d)) {
		d->mode = mode;
		d->data = data;
		d->short_fops = fops;
	}
	return d;
}

void debugfs_remove(struct dentry *d)
{
	// Null and error pointers and the root (which has no parent) are ignored. Erasing frees d and
	// its subtree, so d must not be used afterwards.
	if (IS_ERR_OR_NULL(d) || !d->parent)
		return;
	auto &v = d->parent->children;
	v.erase(std::remove_if(v.begin(), v.end(), [d](const auto &c) { return c.get() == d; }),
		v.end());
}

int simple_open(struct inode *inode, struct file *file)
{
	// private_data is set only when the inode carries data; otherwise it keeps its earlier value,
	// which is null for an OpenFile.
	if (inode->i_private)
		file->private_data = inode->i_private;
	return 0;
}

// For example, with available 10, *ppos 4 and count 100, count is cut to 6 and from+4..from+9 is
// copied; *ppos becomes 10 and 6 is returned, so the next call returns 0. Offsets at or past the
// end, and zero counts, return 0 without touching *ppos.
ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
				size_t available)
{
	loff_t pos = *ppos;
	if (pos < 0)
		return -EINVAL;
	if ((size_t)pos >= available || !count)
		return 0;
	if (count > available - pos)
		count = available - pos;
	size_t left = copy_to_user(to, static_cast<const char *>(from) + pos, count);
	// -EFAULT only when nothing was copied; a partial copy advances *ppos by the bytes that did
	// arrive.
	if (left == count)
		return -EFAULT;
	count -= left;
	*ppos = pos + count;
	return count;
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
			       size_t count)
{
	loff_t pos = *ppos;
	if (pos < 0)
		return -EINVAL;
	if ((size_t)pos >= available || !count)
		return 0;
	// Bytes that would land past available are dropped without an error, and the shorter count is
	// returned.
	if (count > available - pos)
		count = available - pos;
	size_t left = copy_from_user(static_cast<char *>(to) + pos, from, count);
	if (left == count)
		return -EFAULT;
	count -= left;
	*ppos = pos + count;
	return count;
}

// Returns the number of bytes not copied: all n when the source touches the fault page, otherwise
// 0, with nothing in between.
unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	if (faults(from, n))
		return n;
	memcpy(to, from, n);
	return 0;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (faults(to, n))
		return n;
	memcpy(to, from, n);
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"debugfs", Phase::BOARD, reset_debugfs, nullptr});

}  // namespace hostsim::detail
