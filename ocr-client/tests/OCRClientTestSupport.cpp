/*
 * Prepares what a client process needs under test (environment, engine folder, page jobs, PDF
 * files) and drives that process through ClientParent. A test constructs ClientParent first, so
 * the server listens before the client can return anything, then calls start, usually waitReady,
 * and sends pages and the end event. Returned jobs reach m_returned through the server's handler,
 * which is why waitEnded polls through spinUntil and keeps the Qt event loop turning instead of
 * blocking on the process.
 */
#include "OCRClientTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "KrMessageClient.h"
#include "KrOCRControllerEnv.h"
#include "KrOCRProtocol.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

extern char** environ;

namespace kr::ocrclient::test {

using namespace kr::ocrproto;
using namespace kr::messages;

fs::path clientExecutable() { return KR_OCR_CLIENT_EXE; }
fs::path standInEngineLibrary() { return KR_OCR_CLIENT_TEST_ENGINE; }
fs::path peerProgram() { return KR_OCR_CLIENT_TEST_PEER; }
fs::path stagedEngineFolder() { return kr::test::managerApp() / "Contents" / "Lib"; }

fs::path standInEngineFolder() {
  const fs::path dir = kr::test::freshDir("engine");
  fs::copy_file(standInEngineLibrary(), dir / "libReadEngine.so");
  return dir;
}

// A value in `set` wins over this process's own variable, and a name found in neither is left out
// rather than passed empty. A name in `set` that kClientPassThrough does not list is dropped
// silently, because the loop walks that list and not the map.
std::vector<std::string> clientEnvironment(const fs::path& engineFolder,
                                           const std::map<std::string, std::string>& set) {
  std::vector<std::string> env{"LD_LIBRARY_PATH=" + engineFolder.string(), "IDR_DICT_DIR=" + engineFolder.string()};
  for (const char* name : kClientPassThrough) {
    if (auto it = set.find(name); it != set.end()) {
      env.push_back(std::string(name) + "=" + it->second);
    } else if (const char* value = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + value);
    }
  }
  return env;
}

// Marks every variable of this process for removal first, then overwrites the marks of the wanted
// ones; the other order would erase them. With HOME=/root and A=1 here and "A=2" asked for, the
// result is HOME to nullopt and A to "2".
std::map<std::string, std::optional<std::string>> exactly(const std::vector<std::string>& environment) {
  std::map<std::string, std::optional<std::string>> overrides;
  for (char** e = environ; *e; ++e) {
    if (const char* eq = std::strchr(*e, '=')) overrides[std::string(*e, static_cast<size_t>(eq - *e))] = std::nullopt;
  }
  for (const std::string& entry : environment) {
    // Splits at the first '=', so a value may hold more of them: "X=a=b" gives X and "a=b". Each
    // entry must contain one.
    const size_t eq = entry.find('=');
    overrides[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return overrides;
}

// Tests `done` before the clock, so a condition already met gives true even with a zero timeout.
// `done` runs once per round and must bear being repeated.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void spinFor(std::chrono::milliseconds period) {
  spinUntil([] { return false; }, period);
}

std::string readText(const fs::path& p) { return kr::test::readFile(p); }

// Compares whole lines, so looking for "init 1" does not match a logged "init 10" as a substring
// search would.
bool lineIn(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

void touch(const fs::path& p) { std::ofstream(p).put('\n'); }

QByteArray jobArchive(int32_t fileIndex, const fs::path& pdf, bool searchable, int32_t marker, int32_t pageIndex) {
  OCRPDFPageObject job;
  job.setNFileIndex(fileIndex);
  job.setPdfPath(QString::fromStdString(pdf.string()));
  job.setNPageIndex(pageIndex);
  job.setBSearchable(searchable);
  job.setNMarkerOCR(marker);
  return job.encodeData();
}

bool writeImagePdf(const QImage& image, int dpi, const fs::path& path, const std::optional<std::string>& creator) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG")) return false;
  KrSvcPDFDocRef doc = nullptr;
  if (KrSvcPDFCreateEmptyFileWithQuartz(path.string(), &doc) != 0) return false;
  // On failure the document is still handed to the save call, so `doc` is not simply abandoned on
  // this early return.
  if (creator && KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, *creator) != 0) {
    KrSvcPDFSavePDFWithQuartz(&doc);
    return false;
  }
  KrSvcPDFImageRef page = nullptr;
  bool ok = KrSvcPDFCreateImageFromPNGData(png.constData(), static_cast<uint32_t>(png.size()), &page) == 0;
  // Pixels become PDF points, 72 to the inch: 1240 pixels at 150 dpi give a width of 595.2 points.
  const KrSvcPDFRect rect{0, 0, static_cast<float>(image.width() * 72.0 / dpi),
                          static_cast<float>(image.height() * 72.0 / dpi)};
  ok = ok && KrSvcPDFAddImageWithQuartz(doc, page, rect, 0, 0) == 0;
  KrSvcPDFReleaseImage(page);
  // The save stands left of && so that it runs even when adding the page failed; swapped, a false
  // `ok` would skip it.
  return KrSvcPDFSavePDFWithQuartz(&doc) == 0 && ok;
}

ClientParent::ClientParent() {
  setDefaultTimeoutMs(10000);
  EXPECT_EQ(m_server.listen(), kMsgOk);
  m_server.handle(kClassClient, kEventReturnPage, [this](const KrAppleEvent& ev, KrAppleEvent*) {
    m_returned.push_back({ev.senderPid, ev.param(kKeyPageArchive).toByteArray()});
    return kMsgOk;
  });
}

// Puts back the library's constant, not the value found at construction, so a timeout a test set
// beforehand is lost.
ClientParent::~ClientParent() { setDefaultTimeoutMs(kDefaultTimeoutMs); }

bool ClientParent::start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const fs::path& executable) {
  if (!m_client.start(executable, arguments, exactly(environment))) return false;
  // The socket file shows that the client listens. The second condition stops the wait early for a
  // client that exits at once, so true alone does not prove that it is running.
  return kr::test::waitUntil([&] { return fs::exists(socketPathFor(m_client.pid())) || !m_client.running(); }, 30s);
}

int ClientParent::checkStart(int32_t* check) {
  KrAppleEvent reply;
  const int status = sendQuestion(m_client.pid(), KrAppleEvent(kClassClient, kEventCheckStart), &reply);
  if (check) *check = reply.param(kKeyCheck).toInt();
  return status;
}

bool ClientParent::waitReady(std::chrono::milliseconds timeout) {
  return kr::test::waitUntil(
      [&] {
        int32_t check = 0;
        return checkStart(&check) == kMsgOk && check == 1;
      },
      timeout);
}

int ClientParent::send(uint32_t eventId, const QVariantMap& params) {
  return sendEvent(m_client.pid(), kClassClient, eventId, params);
}

int ClientParent::addPage(const QByteArray& archive) {
  return send(kEventClientAddPage, {{KrAppleEvent::keyword(kKeyPageArchive), archive}});
}

// No flag sends the event without the parameter at all, which the receiver can tell apart from a
// flag of 0.
int ClientParent::end(std::optional<int32_t> flag) {
  QVariantMap params;
  if (flag) params.insert(KrAppleEvent::keyword(kKeyClientEnd), *flag);
  return send(kEventClientEnd, params);
}

std::vector<int32_t> ClientParent::returnedFiles() const {
  std::vector<int32_t> files;
  for (const Returned& r : m_returned) files.push_back(r.job().nFileIndex());
  return files;
}

std::optional<int> ClientParent::waitEnded(std::chrono::milliseconds timeout) {
  std::optional<int> status;
  spinUntil(
      [&] {
        // A zero wait only polls for the exit status, leaving the time between polls to the event
        // loop. On timeout the status stays empty and the extra 300 ms are skipped.
        status = m_client.wait(0ms);
        return status.has_value();
      },
      timeout);
  // What it sent before it ended is already in this process's socket.
  if (status) spinFor(300ms);
  return status;
}

}  // namespace kr::ocrclient::test
