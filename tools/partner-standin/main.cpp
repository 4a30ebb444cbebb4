// kr-partner-standin --out DIR FILE...: the partner application's stand-in,
// opened with the plug-in's note-export file through its desktop entry.
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

#include "KrPartnerImport.h"

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
  QTextStream out(stdout);
  QTextStream err(stderr);
  return kr::partner::runStandin(args, out, err);
}
