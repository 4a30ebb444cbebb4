// The partner note service's desktop application, as far as the scan
// demonstration needs it: imports note-export files into a notes folder.
//
// Every file is checked whole (well-formed XML, the export's elements and
// attributes, each resource's Base64 text, MD5 digest, MIME type, leading bytes
// and page count against the note's media tags and application data) while its
// resources are written into a hidden temporary folder; the note folders are
// moved into place only when every check passed.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QTextStream;

namespace kr::partner {

struct KrPartnerImportResult {
  bool imported = false;
  QString reason;      // why the file was refused; empty when imported
  int notes = 0;       // notes imported
  int resources = 0;   // resources imported
  qint64 bytes = 0;    // decoded bytes of all resources
};

// Imports one export file into `outDir` (which must exist).
KrPartnerImportResult importExportFile(const QString& exportFile, const QString& outDir);

// The title made safe as one file-name component: '/' and control characters
// become '_', leading dots become '_', at most 100 bytes of UTF-8 (never cut
// inside a character); an empty title becomes "untitled".
QString safeTitle(const QString& title);

// "imported <file> notes=<n> resources=<m> bytes=<b>" or "refused <file>: <reason>",
// control characters replaced so that it stays one line.
QString logLine(const QString& exportFile, const KrPartnerImportResult& result);

// The program: `--out DIR FILE...`. Each file's log line goes to DIR/import.log
// and to `out`; usage errors and folder failures to `err`. Returns 0 when every
// file was imported, 1 otherwise, 2 for a usage error.
int runStandin(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace kr::partner
