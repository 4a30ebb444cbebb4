// Low-level helpers of the scanner programs: running a program and reading
// INI files.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Runs the program argv[0] (an absolute path, resolved below the root
// prefix) with the argument vector `argv` (null-terminated), never through a
// shell, and waits for it. 0 when it could be run, with its exit status in
// *status (128 + the signal number when a signal ended it); -1 when it could
// not be run (errno tells why). `reserved1` and `reserved2` must be null.
//
// Recording backend (layer "lowbase"): the call is logged with every
// argument; a scripted line "app_cmn_create_process <result> [status]"
// answers it without running anything, otherwise the program is run. The
// line is "app_cmn_create_process argv=<argv joined by ','> -> <result>
// status=<n>" (or "errno=<n>" when it could not be run), argv[0] shown as
// resolved below the root prefix.
long app_cmn_create_process(char** argv, const char* reserved1, int* reserved2, long* status);

// INI files: "[section]" lines, "key=value" lines (blanks around the key and
// the value are ignored), lines starting with ';' or '#' are comments.
// Section and key names compare exactly. `path` is the fixed path, resolved
// below the root prefix. Same in both backends.
//
// The integer of the key (decimal, or hex with 0x), or `def` when the file,
// the section or the key is missing or the value is not a whole number.
long app_cmn_get_private_profile_int(const char* section, const char* key, long def, const char* path);
// The text of the key copied into `out` (`size` bytes, always terminated),
// or `def` when missing; the number of characters copied. A value that does
// not fit is cut to size - 1 characters.
unsigned long app_cmn_get_private_profile_string(const char* section, const char* key, const char* def, char* out,
                                                 unsigned long size, const char* path);

// Writes `size` bytes to the fixed path `path` (resolved below the root
// prefix) atomically: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a reader sees the old or the new content,
// never a part. Missing parent folders are created (mode 0755). 0 on
// success, -errno on failure (the target then stays as it was). Both backends.
int app_cmn_write_file_atomic(const char* path, const void* data, size_t size, mode_t mode);
// Creates the folder `dir` (a fixed path, resolved below the root prefix) and
// every missing parent, mode 0755. 0 when it exists afterwards, else -errno.
int app_cmn_make_dirs(const char* dir);
