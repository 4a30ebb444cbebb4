// krprobe plugin: the partner plug-in's note-export file, written by the
// plug-in's own writer (KRMVMvscanDocument) from records given on the command
// line, with the clock standing at a given local time.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "KRMVMvscanDocument.h"
#include "KrProbe.h"

namespace {

constexpr const char* kGroup = "plugin";

const char kUsage[] =
    "  plugin export [--at <YYYY-MM-DDTHH:MM:SS>] [--finish] <delivery>...\n"
    "                           appends each delivery (one call of the writer) to a new note-export file,\n"
    "                           then with --finish ends it and hands it over; prints the file's path and\n"
    "                           each call's result and note count. --at: the local time of the export\n"
    "                           date. A delivery is records joined by ','; a record is\n"
    "                           <path>[:<document type>[:<file type>[:<file size>]]] (defaults: 0; 1 for a\n"
    "                           .pdf file, else 0; the file's size)\n";

// The result has one part more than there are separators, so it is never empty and callers may use
// element 0 unchecked: "" gives one empty part, and "a,,b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// One KRPartnerFileInfo record, as the manager makes it, from
// "<path>[:<document type>[:<file type>[:<file size>]]]".
bool parseRecord(const std::string& text, QVariantMap* record) {
  const std::vector<std::string> f = split(text, ':');
  // An empty path is refused, and so a stray comma in a delivery is too: "a.pdf," splits into
  // "a.pdf" and "".
  if (f[0].empty() || f.size() > 4) return false;
  const QString path = QString::fromStdString(f[0]);
  const QFileInfo info(path);
  int32_t documentType = 0;
  // The suffix is what follows the last dot, compared without case, so "x.tar.PDF" gets 1.
  int32_t fileType = info.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0 ? 1 : 0;
  // The file need not exist: a path that is no regular file gets size 0 unless a fourth field
  // gives one.
  uint64_t size = info.isFile() ? static_cast<uint64_t>(info.size()) : 0;
  // Fields left off the end keep the defaults set above; a field that is present must parse, or
  // the whole record fails.
  if (f.size() > 1 && !krprobe::parseInt32(f[1], &documentType)) return false;
  if (f.size() > 2 && !krprobe::parseInt32(f[2], &fileType)) return false;
  // The INT64_MAX limit keeps the cast to qlonglong below from turning a large size negative.
  if (f.size() > 3 && !krprobe::parseUnsigned(f[3], INT64_MAX, &size)) return false;
  *record = QVariantMap{{kKRMVFileKeyDocumentPath, path},
                        {kKRMVFileKeyDocumentType, documentType},
                        {kKRMVFileKeyFileType, fileType},
                        {kKRMVFileKeyFileSize, static_cast<qlonglong>(size)}};
  return true;
}

// All arguments are parsed before the document is created, so a usage error in any record ends the
// command with no delivery written.
int exportFile(krprobe::Args a) {
  std::optional<time_t> at;
  std::string error;
  // This must come before the loop below, which knows only --finish and refuses other words
  // beginning with "--".
  if (!krprobe::takeAtOption(a, &at, &error)) return krprobe::usageError(kGroup, error);
  bool finish = false;
  std::vector<QVariantList> deliveries;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "--finish") {
      // Only noted here: the finishing call comes after all deliveries, wherever the option
      // stands.
      finish = true;
    } else if (a[i].rfind("--", 0) == 0) {
      return krprobe::usageError(kGroup, "unknown option '" + a[i] + "'");
    } else {
      QVariantList records;
      for (const std::string& item : split(a[i], ',')) {
        QVariantMap record;
        if (!parseRecord(item, &record))
          return krprobe::usageError(kGroup, "'" + item + "' is not <path>[:<type>[:<file type>[:<size>]]]");
        records << record;
      }
      deliveries.push_back(records);
    }
  }
  if (deliveries.empty()) return krprobe::usageError(kGroup, "export takes at least one delivery");

  // Declared ahead of the document, so it exists while the document is created, used and deleted.
  const krprobe::FixedClock clock(at);
  KRMVMvscanDocument* doc = KRMVMvscanDocument::defaultMvscanDocument();
  std::printf("file %s\n", doc->getFilePath().toUtf8().constData());
  int rc = 0;
  for (size_t d = 0; d < deliveries.size(); ++d) {
    const int result = doc->saveMvscan(&deliveries[d], 0, true);
    std::printf("delivery %zu result %d notes %d\n", d + 1, result, doc->getNoteCount());
    // A failed delivery doesn't stop the run; later ones are still tried, and the exit status
    // stays 1.
    if (result != kKRMVExportOk) rc = 1;
  }
  if (finish) {
    // The finishing call passes no records and false as the last argument, where a delivery passes
    // its list and true.
    const int result = doc->saveMvscan(nullptr, 0, false);
    std::printf("finish result %d\n", result);
    if (result != kKRMVExportOk) rc = 1;
  }
  delete doc;
  return rc;
}

int run(const krprobe::Args& a) {
  if (!a.empty() && a[0] == "export") return exportFile(a);
  return krprobe::usageError(kGroup, a.empty() ? "missing subcommand" : "unknown subcommand '" + a[0] + "'");
}

const krprobe::KrProbeGroup group(kGroup, kUsage, run);

}  // namespace
