// Helpers of the logging core: the home and log folders, the system version,
// text conversion and template filling.
//
// Plain C++ (no Qt); callable from any thread. Folder paths come from the
// folder lookup (kr::folders), so everything stays below KR_ROOT when it is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KrByteOrder.h"

// The packed system version the program behaves as: always the newest branch.
constexpr uint16_t kKRNewestSystemVersion = 0x1099;

// The user's home folder: the folder lookup's Home (KR_ROOT/home when KR_ROOT
// is set, else HOME, else the password entry), the one rule for every default
// below the home folder. 0, or -50 when no path can be made.
int CreateUserHomeFolderPath(std::string& outPath);

// The packed system version (kKRNewestSystemVersion on Linux).
uint16_t GetMacOSVersion();

namespace kr::log {

// "<UserLogs>": the folder that stands for ~/Library/Logs.
std::string logsFolderPath();
// "<UserLogs>/KorrivanMavl": trace dump files, "Log.txt" and other log files.
std::string logFolderPath();

// Makes sure the Logs folder and the log folder exist (mode 0700). On failure
// writes the matching "Failed to create folder ..." line through `report`
// (nullptr: standard error) and returns the errno; 0 on success.
int ensureLogFolders(void (*report)(const std::string& line) = nullptr);

// Opens the log file at `path` for appending, created 0600 when missing, only
// when it is a regular file of this user: no link is followed, a FIFO never
// blocks, another user's file is not written to. The descriptor, or -1; when
// an entry at `path` was refused, `why` (when not null) says why in a few
// words ("... belongs to user id 12345, not 1000"), else it is left empty.
int openOwnFileForAppend(const std::string& path, std::string* why);

// UTF-8 to Mac OS Roman. False when the text has a character Mac Roman lacks
// or is not valid UTF-8.
bool toMacRoman(const std::string& utf8, std::string& out);
// Mac OS Roman to UTF-8. False when iconv cannot convert the text.
bool fromMacRoman(const std::string& macRoman, std::string& out);
// True when `s` is valid UTF-8.
bool isValidUtf8(const std::string& s);

// Fills a localized template: each "%@" or "%s" takes the next text, "%%" is
// a percent sign, anything else is copied. Placeholders beyond the texts
// become empty; the template is never used as a printf format.
std::string fillTemplate(const std::string& tmpl, const std::vector<std::string>& texts);

// The distribution's major, minor and bug-fix numbers (/etc/debian_version
// when dotted numeric, else VERSION_ID of /etc/os-release, else zeros).
void distributionVersion(uint8_t out[3]);

// Little-endian fields of the ring, event and dump layouts.
using kr::getLE32;
using kr::putLE16;
using kr::putLE32;

// The eight 16-bit time fields of the ring header and the dump files, from the
// current clock: year, month, day of the week, day of the month, hour, minute,
// second, and the microsecond counter's low 32 bits modulo 1000.
void currentTimeFields(uint16_t out[8]);

}  // namespace kr::log
