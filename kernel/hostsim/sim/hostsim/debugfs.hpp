// SPDX-License-Identifier: GPL-2.0-only
// debugfs as tests read and write it.
//
// The fake models debugfs directories and files opened, read and written by
// tests through the files' operations (one write per call; reads until 0,
// honouring the position), names taken refused with -EEXIST; `simple_open`,
// `simple_read_from_buffer`, `copy_from_user`/`copy_to_user` with a faulting
// user buffer.
#pragma once

#include <cstddef>
#include <string>

namespace hostsim {

// Paths are relative to the debugfs root. Each call opens the file, does
// one write() (or read() calls of `chunk` bytes until one returns 0) and
// closes it; the result is write()'s, or read()'s error.
long debugfs_write(const std::string &path, const std::string &text);
long debugfs_write(const std::string &path, const void *buf, size_t len);
long debugfs_read(const std::string &path, std::string *out, size_t chunk = 4096);
bool debugfs_exists(const std::string &path);
// The mode a file was created with; 0 when there is none.
unsigned int debugfs_mode(const std::string &path);
// A user-space buffer whose pages are not mapped: copies to and from it fail.
void *user_fault_ptr();

}  // namespace hostsim
