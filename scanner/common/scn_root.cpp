/*
 * Puts the KR_ROOT prefix before fixed absolute paths and refuses results over the length limit;
 * scn_root_check() lets a program test its whole list before it starts.
 */
#include "scn_root.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// KR_ROOT without trailing slashes. Re-read at every call: tests change it.
thread_local char g_prefix[4096];
}  // namespace

const char* scn_root_prefix() {
  const char* env = std::getenv("KR_ROOT");
  if (env == nullptr) return "";
  size_t len = std::strlen(env);
  while (len > 0 && env[len - 1] == '/') --len;
  if (len >= sizeof(g_prefix)) len = sizeof(g_prefix) - 1;  // refused later by length
  std::memcpy(g_prefix, env, len);
  g_prefix[len] = '\0';
  // Points into a buffer of the calling thread that the next call there may overwrite, so a caller
  // that keeps the prefix must copy it.
  return g_prefix;
}

int scn_root_path(const char* fixed, char* out, size_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (fixed == nullptr || fixed[0] != '/') return -EINVAL;
  if (out == nullptr || size == 0) return -ENAMETOOLONG;
  const char* prefix = scn_root_prefix();
  size_t need = std::strlen(prefix) + std::strlen(fixed);
  // need leaves out the terminator, hence >= size: 127 characters just fit a 128-byte buffer,
  // while 128 are refused.
  if (need > SCN_PATH_MAX_LEN || need >= size) return -ENAMETOOLONG;
  std::snprintf(out, size, "%s%s", prefix, fixed);
  return 0;
}

bool scn_root_check(const char* program, const char* const* paths) {
  char buf[SCN_PATH_MAX_LEN + 1];
  for (const char* const* p = paths; p != nullptr && *p != nullptr; ++p) {
    int rc = scn_root_path(*p, buf, sizeof(buf));
    if (rc != 0) {
      std::fprintf(stderr,
                   "%s: root prefix \"%s\" (KR_ROOT) makes \"%s\" longer than %zu characters; not starting\n",
                   program, scn_root_prefix(), *p, SCN_PATH_MAX_LEN);
      return false;
    }
  }
  return true;
}
