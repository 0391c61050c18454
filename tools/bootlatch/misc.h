// Misc-partition record and data-partition identity of the boot-mode keeper.
#pragma once

#include <cstdint>

// Bootloader-message layout: command at 0, recovery arguments from 64.
constexpr int misc_field_len = 32;
constexpr long misc_command_off = 0;
constexpr long misc_recovery_off = 64;

// ext4 superblock at 1024: magic at +56, UUID at +104.
constexpr long ext4_magic_off = 1080;
constexpr long ext4_uuid_off = 1128;

struct ext4_id {
	uint8_t magic[2];
	uint8_t uuid[16];
};

// Device of the misc partition; set from the command line before any use.
extern const char *misc_path;

// Whether path is a block device or a regular file, the only misc nodes
// that the routines below open.
bool is_misc_node(const char *path);

int read_ext4_id(const char *path, ext4_id *id);
int read_misc(uint8_t command[misc_field_len], uint8_t recovery[misc_field_len]);
int write_misc(const char *text);
int misc_is_ours();

bool same_ext4_id(const ext4_id &a, const ext4_id &b);
bool command_is_empty(const uint8_t command[misc_field_len]);
