// Root prefix of the scanner programs' fixed paths.
//
// Every fixed path ("/usr/local/scanner/...", "/tmp/scanner/app/...",
// "/var/scanner/app/log/...", device nodes) is resolved below the folder named
// by KR_ROOT. On the scanner KR_ROOT is absent and the paths are used as they
// stand. A resolved path never exceeds SCN_PATH_MAX_LEN characters: a prefix
// that would push it further is refused, never cut. Nothing here allocates or
// throws.
#pragma once

#include <cstddef>

// Longest resolved path, without the terminator (buffers are 128 bytes).
constexpr size_t SCN_PATH_MAX_LEN = 127;

// The prefix from KR_ROOT without trailing slashes; "" when KR_ROOT is absent,
// empty or "/".
const char* scn_root_prefix();

// Writes the prefix followed by `fixed` (an absolute path) into `out` of
// `size` bytes. 0 on success; -ENAMETOOLONG when the result is longer than
// SCN_PATH_MAX_LEN or does not fit `out` (then `out` holds ""); -EINVAL for a
// null or relative `fixed`.
int scn_root_path(const char* fixed, char* out, size_t size);

// Checks that every fixed path of `paths` (null-terminated list) resolves.
// For the first that does not, prints one line naming the program, the
// prefix and the path to standard error and returns false.
bool scn_root_check(const char* program, const char* const* paths);
