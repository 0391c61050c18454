// Helpers for the bootlatch tests: scratch files, ext4 images, processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

std::string make_temp_dir();
void remove_tree(const std::string &dir);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
std::string read_bytes(const std::string &path, long offset, size_t len);

// 96-byte-or-longer misc images: command at 0, recovery head at 64.
std::string misc_bytes(const std::string &command, const std::string &recovery, size_t size = 4096);
std::string field(const std::string &text); // text zero-padded to 32 bytes

// Real ext4 file systems made and changed with e2fsprogs.
int make_ext4(const std::string &path, const char *uuid);
int set_ext4_uuid(const std::string &path, const char *uuid);

// Runs argv[0] as given (no shell), output discarded; returns exit status.
int run_tool(const std::vector<std::string> &argv);

// Starts argv with stdin on /dev/null and stdout/stderr into files, in
// directory cwd when one is given; in_child runs just before the exec. The
// program run is exe when one is given, else argv[0].
pid_t spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err,
	    const char *cwd = nullptr, void (*in_child)() = nullptr, const char *exe = nullptr);
// Exit status of a child, 128 + signal if killed, -1 after timeout_ms.
int wait_exit(pid_t pid, int timeout_ms);

bool wait_until(const std::function<bool()> &cond, int timeout_ms);
bool running(pid_t pid); // exists and is not a zombie

std::vector<pid_t> children();
// Kills and reaps every child, including reparented grandchildren.
void kill_children();

int open_fd_count();
