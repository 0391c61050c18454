// SPDX-License-Identifier: GPL-2.0-only
// The firmware loader: files come from a table the test fills (the
// /lib/firmware of the simulated system, its only search path). A missing file fails with
// -ENOENT and the loader's "Direct firmware load" warning, an empty one
// with -EINVAL, as the 7.2 loader refuses a file of size 0. The data is
// the loader's own copy until release_firmware().
//
// Idealised: no fallback to the sysfs upload interface; the data is not
// mapped read-only.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/firmware.h"
#include "linux/kernel.h"
#include "linux/slab.h"
}

using namespace hostsim::detail;

namespace {

struct Loader {
	std::map<std::string, std::vector<uint8_t>> files;
	std::vector<std::string> requests;
	size_t held = 0;
};

Loader &loader()
{
	static Loader l;
	return l;
}

int load(const struct firmware **fw, const char *name, struct device *dev, bool warn)
{
	might_sleep();
	if (!fw)
		return -EINVAL;
	*fw = nullptr;
	if (!name || !name[0])
		return -EINVAL;
	loader().requests.push_back(name);
	auto it = loader().files.find(name);
	int ret = it == loader().files.end() ? -ENOENT : it->second.empty() ? -EINVAL : 0;
	if (ret) {
		// fw_get_filesystem_firmware(), then _request_firmware()
		if (ret != -ENOENT && warn)
			dev_warn(dev, "loading /lib/firmware/%s failed with error %d\n", name, ret);
		dev_info(dev, "firmware: failed to load %s (%d)\n", name, ret);
		if (warn)
			dev_warn(dev, "Direct firmware load for %s failed with error %d\n", name, ret);
		return ret;
	}
	auto *f = static_cast<struct firmware *>(kzalloc(sizeof(struct firmware), GFP_KERNEL));
	u8 *data = f ? static_cast<u8 *>(kmalloc(it->second.size(), GFP_KERNEL)) : nullptr;
	if (!data) {
		kfree(f);
		return -ENOMEM;
	}
	memcpy(data, it->second.data(), it->second.size());
	f->size = it->second.size();
	f->data = data;
	loader().held++;
	*fw = f;
	return 0;
}

}  // namespace

namespace hostsim::detail {

static void reset_firmware()
{
	loader() = Loader();
}

static size_t firmware_held()
{
	return loader().held;
}

}  // namespace hostsim::detail

namespace hostsim {

void firmware_add(const std::string &name, const std::vector<uint8_t> &data)
{
	loader().files[name] = data;
}

void firmware_remove(const std::string &name)
{
	loader().files.erase(name);
}

const std::vector<std::string> &firmware_requests()
{
	return loader().requests;
}

}  // namespace hostsim

extern "C" {

int request_firmware(const struct firmware **fw, const char *name, struct device *device)
{
	return load(fw, name, device, true);
}

int firmware_request_nowarn(const struct firmware **fw, const char *name, struct device *device)
{
	return load(fw, name, device, false);
}

void release_firmware(const struct firmware *fw)
{
	if (!fw)
		return;
	kfree(fw->data);
	kfree(fw);
	loader().held--;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"firmware", Phase::BOARD, reset_firmware,
	[](std::vector<std::string> &problems) {
		if (size_t n = firmware_held())
			problems.push_back(format("%zu firmware files not released", n));
	}});

}  // namespace hostsim::detail
