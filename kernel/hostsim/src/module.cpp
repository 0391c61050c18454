// SPDX-License-Identifier: GPL-2.0-only
// Modules: init/exit, metadata, aliases from device tables, and parameters
// with kernel/params.c parsing. Unloading puts every parameter back to its
// value in the module image, as a fresh load would find it.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/kstrtox.h"
#include "linux/mod_devicetable.h"
#include "linux/module.h"
#include "linux/slab.h"
#include "linux/string.h"
}

using namespace hostsim::detail;

namespace {

// One registered module parameter. arg points into the module's own variable, and size is that
// variable's byte size.
struct Param {
	std::string name;
	enum hostsim_param_type type;
	void *arg;
	size_t size;
	unsigned short perm;
	// Bytes copied from arg at registration, put back by restore() after unload or a failed load.
	std::vector<unsigned char> image;	// the value before any load
	// True only once set_param has replaced the pointer with its own kstrdup copy. The image's
	// original pointer is never freed.
	bool allocated = false;			// charp holds a kmalloc'd copy
};

struct Table {
	std::string type;
	const void *table;
};

struct Module {
	initcall_t init = nullptr;
	exitcall_t exit = nullptr;
	std::vector<std::pair<std::string, std::string>> info;
	std::vector<Table> tables;
	std::vector<Param> params;
	bool loaded = false;
	bool going = false;	// being unloaded: no new references
	int refs = 0;		// try_module_get() references held
};

// A function-local static is constructed on first use, so registrations from static initializers
// find it whatever the initialization order.
std::map<std::string, Module> &modules()
{
	static std::map<std::string, Module> m;
	return m;
}

Module *find(const std::string &name)
{
	auto it = modules().find(name);
	// The returned pointer stays valid across later insertions, since std::map never moves its
	// elements.
	return it == modules().end() ? nullptr : &it->second;
}

void free_charp(Param &p)
{
	if (p.type == HOSTSIM_PARAM_charp && p.allocated) {
		kfree(*static_cast<char **>(p.arg));
		p.allocated = false;
	}
}

void restore(Module &m)
{
	for (Param &p : m.params) {
		free_charp(p);
		// The copy back is done after the charp copy is freed, so the module sees its original
		// pointer again.
		memcpy(p.arg, p.image.data(), p.size);
	}
}

// The param_ops_* setters: numbers with base 0, bool by kstrtobool (no
// value means true), charp copied (at most 1024 characters).
int set_param(Param &p, const char *val)
{
	// A bool given with no value is set to true; every other type needs a value.
	if (p.type == HOSTSIM_PARAM_bool) {
		bool b;
		if (!val) {
			b = true;
		} else if (kstrtobool(val, &b)) {
			return -EINVAL;
		}
		*static_cast<bool *>(p.arg) = b;
		return 0;
	}
	if (!val)
		return -EINVAL;
	long long sv;
	unsigned long long uv;
	switch (p.type) {
	case HOSTSIM_PARAM_charp: {
		// strnlen reads at most 1025 bytes, which is enough to tell that the value exceeds 1024
		// characters.
		if (strnlen(val, 1025) > 1024) {
			pr_err("%s: string parameter too long\n", p.name.c_str());
			return -ENOSPC;
		}
		// The new copy is made before the old one is freed, so an allocation failure keeps the
		// current value.
		char *copy = kstrdup(val, GFP_KERNEL);
		if (!copy)
			return -ENOMEM;
		free_charp(p);
		*static_cast<char **>(p.arg) = copy;
		p.allocated = true;
		return 0;
	}
	case HOSTSIM_PARAM_byte:
	case HOSTSIM_PARAM_ushort:
	case HOSTSIM_PARAM_uint:
	case HOSTSIM_PARAM_ulong: {
		int ret = kstrtoull(val, 0, &uv);
		if (ret)
			return ret;
		// The maximum follows the variable's size. Example: a 2-byte ushort takes "0xffff" but
		// rejects "65536" with -ERANGE.
		unsigned long long max = p.size == 1 ? 0xff : p.size == 2 ? 0xffff
				       : p.size == 4 ? 0xffffffffULL : ~0ULL;
		if (uv > max)
			return -ERANGE;
		memcpy(p.arg, &uv, p.size);	// little-endian host
		return 0;
	}
	default: {
		int ret = kstrtoll(val, 0, &sv);
		if (ret)
			return ret;
		// Signed bounds for 2 and 4 bytes; any other size uses the 64-bit range.
		long long lim = p.size == 2 ? 0x7fff : p.size == 4 ? 0x7fffffffLL : 0x7fffffffffffffffLL;
		if (sv > lim || sv < -lim - 1)
			return -ERANGE;
		memcpy(p.arg, &sv, p.size);
		return 0;
	}
	}
}

std::string get_param(const Param &p)
{
	switch (p.type) {
	case HOSTSIM_PARAM_bool:
		return *static_cast<bool *>(p.arg) ? "Y\n" : "N\n";
	case HOSTSIM_PARAM_charp: {
		const char *s = *static_cast<char **>(p.arg);
		return format("%s\n", s ? s : "(null)");
	}
	case HOSTSIM_PARAM_byte:
	case HOSTSIM_PARAM_ushort:
	case HOSTSIM_PARAM_uint:
	case HOSTSIM_PARAM_ulong: {
		unsigned long long v = 0;
		memcpy(&v, p.arg, p.size);
		return std::to_string(v) + "\n";
	}
	default: {
		long long v = 0;
		memcpy(&v, p.arg, p.size);
		// Sign-extends a narrow value by hand. Example: a 2-byte value 0xffff reads as 65535, bit
		// 15 is set, and subtracting 65536 gives -1.
		if (p.size < 8 && (v >> (p.size * 8 - 1)) & 1)
			v -= 1LL << (p.size * 8);
		return std::to_string(v) + "\n";
	}
	}
}

// scripts/mod/file2alias.c for the tables the drivers carry.
void add_aliases(const Table &t, std::vector<std::string> &out)
{
	// An of table ends at the first entry whose name, type and compatible are all empty. A missing
	// name or type becomes "*", and every space in the alias becomes '_'.
	if (t.type == "of") {
		for (auto *id = static_cast<const struct of_device_id *>(t.table);
		     id->name[0] || id->type[0] || id->compatible[0]; id++) {
			std::string a = format("of:N%sT%s", id->name[0] ? id->name : "*",
					       id->type[0] ? id->type : "*");
			// With a compatible, two aliases are emitted. Example: compatible "vendor,chip" gives
			// "of:N*T*Cvendor,chip" and "of:N*T*Cvendor,chipC*".
			if (id->compatible[0]) {
				a += std::string("C") + id->compatible;
				for (char &c : a)
					if (c == ' ')
						c = '_';
				out.push_back(a);
				out.push_back(a + "C*");
			} else {
				out.push_back(a);
			}
		}
	} else if (t.type == "i2c") {
		for (auto *id = static_cast<const struct i2c_device_id *>(t.table); id->name[0]; id++)
			out.push_back(std::string(I2C_MODULE_PREFIX) + id->name);
	} else if (t.type == "spi") {
		for (auto *id = static_cast<const struct spi_device_id *>(t.table); id->name[0]; id++)
			out.push_back(std::string(SPI_MODULE_PREFIX) + id->name);
	} else if (t.type == "platform") {
		for (auto *id = static_cast<const struct platform_device_id *>(t.table); id->name[0]; id++)
			out.push_back(std::string(PLATFORM_MODULE_PREFIX) + id->name);
	}
}

}  // namespace

namespace hostsim {

int load_module(const std::string &name, const Params &params)
{
	Module *m = find(name);
	if (!m)
		return -ENOENT;
	if (m->loaded)
		return -EEXIST;
	// If several parameters share a name, the last one registered is the one set.
	for (const auto &[key, value] : params) {
		Param *p = nullptr;
		for (Param &q : m->params)
			if (q.name == key)
				p = &q;
		if (!p) {
			pr_warn("%s: unknown parameter '%s' ignored\n", name.c_str(), key.c_str());
			continue;
		}
		// A key with no value passes NULL, which set_param accepts only for bool.
		const char *val = value ? value->c_str() : nullptr;
		int ret = set_param(*p, val);
		if (ret) {
			// parse_args() quotes as params.c does.
			if (ret == -ENOSPC)
				pr_err("%s: `%s' too large for parameter `%s'\n", name.c_str(),
				       val ? val : "", key.c_str());
			else
				pr_err("%s: `%s' invalid for parameter `%s'\n", name.c_str(),
				       val ? val : "", key.c_str());
			// One bad value undoes every parameter set so far in this call, so a failed load
			// leaves the image values.
			restore(*m);
			return ret;
		}
	}
	// Coming: its init may already hand out references.
	m->loaded = true;
	int ret = m->init ? m->init() : 0;
	if (ret) {
		// A failing init leaves the module unloaded, with parameters restored after run().
		m->loaded = false;
		run();
		restore(*m);
		return ret;
	}
	run();
	return 0;
}

// delete_module(): refused while anything holds a reference.
int unload_module(const std::string &name)
{
	Module *m = find(name);
	if (!m || !m->loaded)
		return -ENOENT;
	// While references are held, the unload is refused and the module stays loaded and unchanged.
	if (m->refs)
		return -EWOULDBLOCK;
	// going makes try_module_get fail during exit, so exit code cannot pick up new references.
	m->going = true;
	if (m->exit)
		m->exit();
	m->going = false;
	m->loaded = false;
	restore(*m);
	run();
	return 0;
}

int module_refcount(const std::string &name)
{
	Module *m = find(name);
	return m ? m->refs : 0;
}

bool module_loaded(const std::string &name)
{
	Module *m = find(name);
	return m && m->loaded;
}

std::vector<std::string> module_info(const std::string &name, const std::string &tag)
{
	std::vector<std::string> out;
	if (Module *m = find(name))
		for (const auto &[t, v] : m->info)
			if (t == tag)
				out.push_back(v);
	return out;
}

std::vector<std::string> module_aliases(const std::string &name)
{
	// Explicit "alias" entries come first, then those derived from each device table in
	// registration order.
	std::vector<std::string> out = module_info(name, "alias");
	if (Module *m = find(name))
		for (const Table &t : m->tables)
			add_aliases(t, out);
	return out;
}

std::optional<std::string> read_param(const std::string &mod, const std::string &param)
{
	Module *m = find(mod);
	if (!m || !m->loaded)
		return std::nullopt;
	for (const Param &p : m->params)
		if (p.name == param && (p.perm & 0444))
			return get_param(p);
	return std::nullopt;
}

// A write to /sys/module/<m>/parameters/<p>; read-only files refuse it.
int write_param(const std::string &mod, const std::string &param, const std::string &value)
{
	Module *m = find(mod);
	if (!m || !m->loaded)
		return -ENOENT;
	for (Param &p : m->params) {
		if (p.name != param)
			continue;
		if (!(p.perm & 0222))
			return -EACCES;
		// write_param always passes a non-NULL value, so a bool cannot be set "without a value"
		// here. On success it returns the number of bytes written, as a sysfs store does.
		int ret = set_param(p, value.c_str());
		run();
		return ret ? ret : (int)value.size();
	}
	return -ENOENT;
}

}  // namespace hostsim

namespace hostsim::detail {

// Modules left loaded by a test are unloaded, so the next one starts clean;
// the board's drivers that hold them let go first.
void unload_all_modules()
{
	release_module_holders();
	// unload_module does not erase map entries, so iterating the map while unloading stays valid.
	// A module that still has references is skipped with -EWOULDBLOCK.
	for (auto &[name, m] : modules())
		if (m.loaded)
			hostsim::unload_module(name);
}

}  // namespace hostsim::detail

extern "C" {

// A module that is not one of ours (NULL, or built into the test) is
// always there.
bool try_module_get(struct module *module)
{
	if (!module)
		return true;
	auto it = modules().find(module->name);
	if (it == modules().end())
		return true;
	// References are refused while the module is unloaded or its exit is running.
	if (!it->second.loaded || it->second.going)
		return false;
	it->second.refs++;
	return true;
}

void module_put(struct module *module)
{
	if (!module)
		return;
	auto it = modules().find(module->name);
	if (it == modules().end())
		return;
	// An unbalanced put warns but still decrements, so refs can go negative.
	WARN_ON(it->second.refs <= 0);
	it->second.refs--;
}

void hostsim_module_init(const char *mod, initcall_t fn)
{
	// operator[] creates the entry on first mention, so these registration calls may come in any
	// order.
	modules()[mod].init = fn;
}

void hostsim_module_exit(const char *mod, exitcall_t fn)
{
	modules()[mod].exit = fn;
}

void hostsim_module_info(const char *mod, const char *tag, const char *value)
{
	modules()[mod].info.emplace_back(tag, value);
}

void hostsim_module_device_table(const char *mod, const char *type, const void *table)
{
	modules()[mod].tables.push_back({type, table});
}

void hostsim_module_param(const char *mod, const char *name, enum hostsim_param_type type,
			  void *arg, size_t size, unsigned short perm)
{
	Param p{name, type, arg, size, perm, {}, false};
	// The image is taken here, so it holds the variable's value at registration time, before any
	// load sets it.
	p.image.assign(static_cast<unsigned char *>(arg), static_cast<unsigned char *>(arg) + size);
	modules()[mod].params.push_back(p);
}

}  // extern "C"
