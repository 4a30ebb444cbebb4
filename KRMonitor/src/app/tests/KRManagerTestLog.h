// What the manager's end-to-end tests read of a running manager from outside:
// its trace ring's text lines, the files it handed to the plug-in (its
// "Sent to plug-in" lines), the device dictionaries it handed to the plug-in
// (its "Device info to plug-in" lines), the data blocks of a partner export
// file, and its message socket.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KrFolders.h"
#include "KrMessageClient.h"
#include "KrTestSandbox.h"

namespace kr::test {

inline std::filesystem::path managerRingFile() {
  return std::filesystem::path(kr::folders::path(kr::folders::Folder::UserLogs)) / ".krlogbuf.sharemem0001";
}
inline std::filesystem::path managerSocketOf(pid_t pid) { return kr::messages::socketPathFor(pid); }

// The trace log's text lines that contain `marker`, oldest first (the ring
// keeps each record's text as written; a line ends at its line feed).
inline std::vector<std::string> ringLines(const std::string& marker) {
  const std::string ring = readFile(managerRingFile());
  std::vector<std::string> out;
  for (size_t at = ring.find(marker); at != std::string::npos; at = ring.find(marker, at + 1))
    out.push_back(ring.substr(at, ring.find('\n', at) - at));
  // The ring fills from its end downwards, so a forward search finds the
  // newest record first (it has not wrapped in these short runs).
  std::reverse(out.begin(), out.end());
  return out;
}

// A file handed to the plug-in, as the manager's trace log records it.
struct Sent {
  std::string path;
  int type = -1, fileType = -1, index = -1, result = 1;
};
inline std::vector<Sent> sentToPlugIn() {
  static const QRegularExpression line(
      QStringLiteral(R"re(Sent to plug-in "(.*)" type (-?\d+) file type (-?\d+) index (-?\d+) result (-?\d+))re"));
  std::vector<Sent> out;
  for (const std::string& l : ringLines("Sent to plug-in ")) {
    const QRegularExpressionMatch m = line.match(QString::fromStdString(l));
    if (!m.hasMatch()) continue;
    out.push_back({m.captured(1).toStdString(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                   m.captured(5).toInt()});
  }
  return out;
}

// A device dictionary handed to the plug-in, as the manager's trace log
// records it: "Device info to plug-in connected=<0|1>: <key>=<value>; ..."
// (a boolean as 1 or 0, a nested dictionary as "<key>.<inner key>" entries).
struct DeviceInfoSent {
  bool connected = false;
  std::map<std::string, std::string> keys;
  bool has(const std::string& key) const { return keys.count(key) != 0; }
  std::string value(const std::string& key) const {
    const auto it = keys.find(key);
    return it == keys.end() ? "(absent)" : it->second;
  }
};
inline std::vector<DeviceInfoSent> deviceInfoToPlugIn() {
  static const std::string marker = "Device info to plug-in connected=";
  std::vector<DeviceInfoSent> out;
  for (std::string l : ringLines(marker)) {
    // The trace line closes its message with a quote.
    if (!l.empty() && l.back() == '"') l.pop_back();
    const size_t colon = l.find(": ", marker.size());
    if (l.size() <= marker.size() || colon == std::string::npos) continue;
    DeviceInfoSent d;
    d.connected = l[marker.size()] == '1';
    for (size_t at = colon + 2; at < l.size();) {
      size_t end = l.find("; ", at);
      if (end == std::string::npos) end = l.size();
      const std::string entry = l.substr(at, end - at);
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) d.keys[entry.substr(0, eq)] = entry.substr(eq + 1);
      at = end + 2;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The "resources" of an export file: each base64 data block decoded.
inline std::vector<QByteArray> exportResources(const std::filesystem::path& file) {
  const QByteArray text = QByteArray::fromStdString(readFile(file));
  static const QRegularExpression data(QStringLiteral("<data encoding=\"base64\">([^<]*)</data>"));
  std::vector<QByteArray> out;
  for (auto it = data.globalMatch(QString::fromLatin1(text)); it.hasNext();)
    out.push_back(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
  return out;
}

}  // namespace kr::test
