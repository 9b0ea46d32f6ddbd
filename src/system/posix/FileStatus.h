#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace korva::platform::Linux {

// stat, lstat and fstat by way of statx, whose symbol the C library the prebuilt binary promises
// to load with (glibc 2.32) has, where theirs came only in 2.33. Each fills the type and mode,
// owner, group, device, inode, link count and size of status, and returns 0, or -1 with errno
// set. Async-signal-safe: statx is a system call.
int statusOf(const char* path, struct stat& status) noexcept;
int linkStatusOf(const char* path, struct stat& status) noexcept;
int statusOf(int descriptor, struct stat& status) noexcept;
// The size of the file at path, following links; 0 where there is none.
size_t sizeOf(const char* path) noexcept;

} // namespace korva::platform::Linux
