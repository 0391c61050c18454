// SPDX-License-Identifier: GPL-2.0-only
// Loading and unloading modules, their parameters and metadata.
//
// The fake models `module_init/exit`, `module_driver()`, `MODULE_*` metadata,
// `try_module_get`/`module_put` with unloading refused (-EWOULDBLOCK) while a
// reference is held, aliases derived from `of`/`i2c`/`spi`/`platform` device
// tables, parameters (load-time values with kernel parsing, given with or
// without "=", errors quoted as `params.c` does, later writes to writable
// ones, read-only ones refuse, all restored on unload).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct device;

namespace hostsim {

// A parameter without a value is one given without "=" (a bool reads it as
// true, the others refuse it).
using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Load with parameters as given on the modprobe line; returns init's result.
int load_module(const std::string &name, const Params &params = {});
// rmmod: 0, -ENOENT when not loaded, -EWOULDBLOCK while a reference is
// held (a CSI receiver holds the module of the sub-device it has bound).
int unload_module(const std::string &name);
// References held on the module (try_module_get()).
int module_refcount(const std::string &name);
bool module_loaded(const std::string &name);
std::vector<std::string> module_info(const std::string &name, const std::string &tag);
// Aliases as modpost derives them from the module's device tables.
std::vector<std::string> module_aliases(const std::string &name);
// /sys/module/<m>/parameters/<p>: read gives the text, write the result.
std::optional<std::string> read_param(const std::string &mod, const std::string &param);
int write_param(const std::string &mod, const std::string &param, const std::string &value);

}  // namespace hostsim
