/*
 * Starts the OCR client from the command line, loads its engine on a second thread so that the
 * event loop stays free, and takes the client down after that loop. The engine thread reports its
 * end through the client's init flag, which both the client's worker loop and the shutdown wait
 * read. Launching comes first, then the event loop, then termination.
 */
#include "OCRClientProcessAppDelegate.h"

#include <QMetaObject>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "KrMessageServer.h"
#include "KrOCRProtocol.h"
#include "OCRClientLog.h"

using namespace kr::ocrproto;
using kr::messages::KrAppleEvent;

namespace {

// A language argument read as an integer: its leading decimal number (0 when it has none).
int32_t languageOf(const QString& argument) {
  const QByteArray text = argument.toLocal8Bit();
  errno = 0;
  const long long v = std::strtoll(text.constData(), nullptr, 10);
  // strtoll saturates on overflow, so the sign of v still picks the right limit: "3000000000"
  // gives 2147483647.
  if (errno == ERANGE || v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    return v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

}  // namespace

OCRClientProcessAppDelegate::OCRClientProcessAppDelegate(KrMessageServer& server, pid_t launcher,
                                                         std::function<void()> quit)
    : m_server(server), m_launcher(launcher), m_quit(std::move(quit)) {}

OCRClientProcessAppDelegate::~OCRClientProcessAppDelegate() {
  if (m_initThread.joinable()) m_initThread.join();
}

void OCRClientProcessAppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  if (arguments.size() < 2) {
    kr::ocrclient::failureLog("arguments counts Error!");
    m_quit();
    return;
  }
  m_ocrClient = std::make_unique<OCRProcessClient>(m_server, m_launcher, m_quit);
  // Set before the thread starts, because the engine load reads the language; the worker, already
  // running, leaves queued jobs alone until the init flag turns true.
  m_ocrClient->setNLangID(languageOf(arguments.at(1)));
  m_ocrClient->setBInitOCREnd(false);
  m_initThread = std::thread(&OCRClientProcessAppDelegate::initOCR, this);
}

void OCRClientProcessAppDelegate::initOCR() {
  m_ocrClient->setBInitOCREnd(false);
  if (m_ocrClient->initOCR()) {
    // Handlers are installed on the message server's own thread.
    QMetaObject::invokeMethod(
        &m_server,
        [this] {
          m_server.handle(kClassClient, kEventCheckStart, [this](const KrAppleEvent& ev, KrAppleEvent* reply) {
            return handleCheckStartEvent(ev, reply);
          });
        },
        Qt::QueuedConnection);
    m_ocrClient->setBInitOCREnd(true);
    return;
  }
  kr::ocrclient::failureLog("init OCR Error!");
  m_ocrClient->setBInitOCREnd(true);
  m_ocrClient->setBQuitThread(true);
  m_ocrClient->endClient();
}

int OCRClientProcessAppDelegate::handleCheckStartEvent(const KrAppleEvent& event, KrAppleEvent* reply) {
  if (!m_ocrClient || !m_ocrClient->isFromParent(event)) return kr::messages::kMsgEventNotHandled;
  if (reply) reply->setParam(kKeyCheck, static_cast<int32_t>(1));
  return kr::messages::kMsgOk;
}

void OCRClientProcessAppDelegate::applicationWillTerminate() {
  m_server.removeHandler(kClassClient, kEventCheckStart);
  if (m_ocrClient) {
    // Lets the worker finish the queued jobs and leave its loop; the watch thread then ends too.
    m_ocrClient->setBOCREnd(true);
    if (!m_ocrClient->waitForThreadsEnd()) {
      kr::ocrclient::failureLog("OCRProcessClient quit: its threads did not end within %d ms",
                                OCRProcessClient::kEndWaitLimitMs);
      // Skips destructors, which would block joining a thread that is still busy.
      std::_Exit(1);
    }
  }
  // The init flag is raised before a failed start calls endClient, so only the join proves the
  // thread has stopped using the client.
  if (m_initThread.joinable()) m_initThread.join();
  m_ocrClient.reset();
}
