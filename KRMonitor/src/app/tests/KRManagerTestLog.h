// What the manager's end-to-end tests read of a running manager from outside:
// its trace ring's text lines, the files it handed to the plug-in (its
// "Sent to plug-in" lines), the data blocks of a partner export file, and its
// message socket.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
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
