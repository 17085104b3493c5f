// Writing to the host's standard output and error without being stuck there by a user break.
#pragma once
#include <stddef.h>

// Writes all of `size` bytes to `fd`, waiting while it can take no more. Gives up (false) on an
// error, or when a user break is pending or being taken while the descriptor still cannot take
// them (a full pipe nobody reads, a stopped terminal): what is left is dropped.
bool WriteOut(int fd, const char* data, size_t size);
