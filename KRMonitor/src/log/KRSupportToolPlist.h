// The support-tool property list as the manager reads it.
//
// "<LocalApplicationSupport>/QOR/Korrivan/Mavlorin Edition/<bundle id>.SupportTool.plist",
// the bundle identifier being the build setting KR_MANAGER_BUNDLE_ID. The
// support tool's level-switching program writes it; the manager only reads.
// A missing, unreadable or damaged list reads as "no value". Nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kr::log {

std::string supportToolPlistPath();

// "KRLogLevel" when the list parses and the key holds a number that converts
// to a signed 32-bit integer (an integer in range, or a whole real in range).
std::optional<int32_t> readKRLogLevel();

// "LogMode" as an integer; 0 when the file or the key is missing or not a number.
int readLogMode();

}  // namespace kr::log
