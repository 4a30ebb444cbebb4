// The framework's own log file (KrSvcPCWIFIFrmwk::setLogInfo), process-wide
// and safe from any thread. Lines carry a time stamp, the thread and a text
// of the caller's; callers never pass a password, proof, nonce or token.
#pragma once

#include <cstdint>
#include <string>

namespace krpcwifi::log {

// Levels: 1 failures, 2 reservation steps and events, 3 every message.
inline constexpr int kError = 1;
inline constexpr int kInfo = 2;
inline constexpr int kDetail = 3;

// Empty path: no log. A file larger than maxKB KiB is moved to "<path>.1"
// (replacing an older one) and started afresh.
void configure(const std::string& path, int32_t level, int32_t maxKB);
bool enabled(int level);
// printf-style with the framework's own format strings only.
void write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace krpcwifi::log
