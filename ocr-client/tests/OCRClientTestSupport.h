// What the OCR client's process tests share: the staged client started as
// its launcher starts it (the language as the only argument and exactly the
// engine folder and the named platform variables in its environment), this
// test process as its parent with a message server that collects the jobs it
// returns, engine folders (the staged engines or a stand-in), page jobs and
// one-page PDF files.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KrAppleEvent.h"
#include "KrMessageServer.h"
#include "KrTestProcess.h"
#include "OCRPDFPageObject.h"

namespace kr::ocrclient::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The staged client executable, the stand-in engine library and the peer program.
fs::path clientExecutable();
fs::path standInEngineLibrary();
fs::path peerProgram();
// The staged engines (the manager's Contents/Lib).
fs::path stagedEngineFolder();
// A new folder holding the stand-in as libReadEngine.so.
fs::path standInEngineFolder();

// The client's environment as its launcher gives it: LD_LIBRARY_PATH and
// IDR_DICT_DIR naming `engineFolder`, and each platform variable of the named
// set that this process has or `set` gives ("NAME=value" strings).
std::vector<std::string> clientEnvironment(const fs::path& engineFolder,
                                           const std::map<std::string, std::string>& set = {});
// The same as overrides for KrTestProcess: every other variable removed.
std::map<std::string, std::optional<std::string>> exactly(const std::vector<std::string>& environment);

// Runs this thread's event loop until `done` or `timeout` has passed.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s);
// Runs the event loop for `period` (to take in events already sent).
void spinFor(std::chrono::milliseconds period);

std::string readText(const fs::path& p);
bool lineIn(const std::string& text, const std::string& line);
void touch(const fs::path& p);

// A page job as the controller sends it (its own variant's archive).
QByteArray jobArchive(int32_t fileIndex, const fs::path& pdf, bool searchable, int32_t marker, int32_t pageIndex = 0);
// `image` as a one-page PDF (a PNG page at `dpi`), with a Creator attribute when given.
bool writeImagePdf(const QImage& image, int dpi, const fs::path& path, const std::optional<std::string>& creator);

// A returned job: who sent it and its archive.
struct Returned {
  pid_t sender = 0;
  QByteArray archive;
  OCRPDFPageObject job() const { return OCRPDFPageObject::initWithData(archive); }
};

// This test process as the client's parent: the message server that takes
// the returned jobs, and the client process.
class ClientParent {
 public:
  ClientParent();
  ~ClientParent();

  // Starts the client with `arguments` and exactly `environment`; true once
  // it listens for events (or has ended, for a client that ends at once).
  bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const fs::path& executable = clientExecutable());
  pid_t pid() const { return m_client.pid(); }
  kr::test::KrTestProcess& process() { return m_client; }

  // The start check as the controller asks it: the send's status, and the
  // reply's 'opck' in *check (0 when it has none).
  int checkStart(int32_t* check = nullptr);
  // Asks until the client answers 1 (or `timeout` has passed).
  bool waitReady(std::chrono::milliseconds timeout = 60s);
  int send(uint32_t eventId, const QVariantMap& params = {});
  int addPage(const QByteArray& archive);
  int end(std::optional<int32_t> flag);

  // The jobs returned so far, in arrival order, and their file indexes.
  const std::vector<Returned>& returned() const { return m_returned; }
  std::vector<int32_t> returnedFiles() const;
  // The exit status once the client has ended within `timeout`, with the
  // returns it sent before it ended taken in.
  std::optional<int> waitEnded(std::chrono::milliseconds timeout = 60s);

 private:
  KrMessageServer m_server;
  kr::test::KrTestProcess m_client;
  std::vector<Returned> m_returned;
};

}  // namespace kr::ocrclient::test
