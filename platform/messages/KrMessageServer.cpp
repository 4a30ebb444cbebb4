/*
 * Takes connections from processes of the same user, cuts their bytes into frames and runs the
 * matching handler, writing a reply for questions. onNewConnection() checks the peer and creates
 * its Connection, onReadyRead() feeds the reader and loops over whole frames, and both these
 * frames and local sends end in dispatch(). listen() publishes the server in file-wide pointers
 * that dispatchLocally() reads, and the destructor withdraws them. A handler may end the
 * connection it was called for, so the socket is checked again afterwards.
 */
#include "KrMessageServer.h"

#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <memory>

#include "KrFolders.h"
#include "KrMessageClient.h"
#include "KrMessageFrame.h"
#include "KrMessageLocal.h"

using namespace kr::messages;

namespace {

// This process's listening server and its thread, for sends to ourselves.
std::mutex g_localMutex;
// Set and cleared together with g_localThread under g_localMutex; null until listen() succeeds and
// again after the destructor.
KrMessageServer* g_localServer = nullptr;
QThread* g_localThread = nullptr;

// The reply event's identity, as the platform's answer event has it.
constexpr uint32_t kAnswerEventId = kr::fourCC("ansr");

}  // namespace

namespace kr::messages::detail {

bool dispatchLocally(const KrFrame& frame, KrAppleEvent* reply, int* status) {
  KrMessageServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_localMutex);
    if (!g_localServer || QThread::currentThread() != g_localThread) return false;
    server = g_localServer;  // we run on its thread: it cannot go away meanwhile
  }
  KrAppleEvent event = frame.event;
  event.senderPid = getpid();
  // The handler runs inside this call with g_localMutex already released, so it can send to this
  // process again without blocking on that mutex.
  if (frame.kind == FrameKind::Question) {
    *status = server->dispatch(event, true, reply);
    if (reply) reply->senderPid = getpid();
    return true;
  }
  // The event runs later from the event loop, so the lambda keeps its own copy. The sender gets
  // kMsgOk even when no handler exists, because the result of dispatch() is dropped.
  QPointer<KrMessageServer> guard(server);
  QMetaObject::invokeMethod(
      server, [guard, event] {
        if (guard) guard->dispatch(event, false, nullptr);
      },
      Qt::QueuedConnection);
  *status = kMsgOk;
  return true;
}

}  // namespace kr::messages::detail

// Per connection: the bytes read so far and the peer's pid.
struct KrMessageServer::Connection {
  KrFrameReader reader;
  pid_t peerPid = 0;
};

KrMessageServer::KrMessageServer(QObject* parent) : QObject(parent) {}

// Erasing frees the Connection and its reader, so no iterator to it may be used after this call.
// The socket is deleted later because its own readyRead signal may still be running.
void KrMessageServer::drop(QLocalSocket* socket) {
  conns_.erase(socket);
  socket->abort();
  socket->deleteLater();
}

KrMessageServer::~KrMessageServer() {
  {
    std::lock_guard<std::mutex> lock(g_localMutex);
    if (g_localServer == this) {
      g_localServer = nullptr;
      g_localThread = nullptr;
    }
  }
  // No more signals from the sockets while they are destroyed with the QLocalServer.
  for (auto& entry : conns_) entry.first->disconnect(this);
  if (server_) {
    server_->close();  // also removes the socket file
    delete server_;
  }
  // The sockets are children of the QLocalServer and went with it.
  conns_.clear();
}

int KrMessageServer::listen() {
  {
    std::lock_guard<std::mutex> lock(g_localMutex);
    if (g_localServer) return kMsgConnectionInvalid;
  }
  std::string runtime;
  if (kr::folders::ensure(kr::folders::Folder::Runtime, &runtime) != 0) return kMsgBadParameter;
  const std::string path = socketPathFor(getpid());
  // The path needs room for its terminating zero. On Linux the array has 108 bytes, so 107
  // characters pass and 108 do not.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return kMsgBadParameter;
  path_ = QString::fromStdString(path);
  server_ = new QLocalServer();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path_);  // a socket file left by a process that had our pid
  if (!server_->listen(path_)) {
    delete server_;
    server_ = nullptr;
    return kMsgConnectionInvalid;
  }
  connect(server_, &QLocalServer::newConnection, this, &KrMessageServer::onNewConnection);
  // Registered only once the socket listens, so a failed listen() leaves dispatchLocally()
  // returning false.
  std::lock_guard<std::mutex> lock(g_localMutex);
  g_localServer = this;
  g_localThread = thread();
  return kMsgOk;
}

bool KrMessageServer::isListening() const { return server_ && server_->isListening(); }

void KrMessageServer::handle(uint32_t eventClass, uint32_t eventId, Handler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  handlers_[{eventClass, eventId}] = std::move(handler);
}

void KrMessageServer::removeHandler(uint32_t eventClass, uint32_t eventId) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  handlers_.erase({eventClass, eventId});
}

void KrMessageServer::handleOthers(Handler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  others_ = std::move(handler);
}

int KrMessageServer::dispatch(const KrAppleEvent& event, bool isQuestion, KrAppleEvent* reply) {
  // The handler is copied and called without the lock, so it may call handle() or removeHandler(),
  // even for its own event.
  Handler h;
  {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    auto it = handlers_.find({event.eventClass, event.eventId});
    // An entry holding an empty function still hides others_, and the event then counts as not
    // handled.
    h = it != handlers_.end() ? it->second : others_;
  }
  if (!h) return kMsgEventNotHandled;
  return h(event, isQuestion ? reply : nullptr);
}

void KrMessageServer::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    pid_t peer = 0;
    if (checkPeer(static_cast<int>(socket->socketDescriptor()), getuid(), &peer) != kMsgOk) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto conn = std::make_unique<Connection>();
    conn->peerPid = peer;
    conns_[socket] = std::move(conn);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      conns_.erase(socket);
      socket->deleteLater();
    });
    // Bytes that came before readyRead was connected may raise no further signal, and a complete
    // frame would sit unread.
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
  }
}

void KrMessageServer::onReadyRead(QLocalSocket* socket) {
  QPointer<QLocalSocket> guard(socket);
  {
    auto it = conns_.find(socket);
    if (it == conns_.end()) return;
    const QByteArray data = socket->readAll();
    it->second->reader.append(data.constData(), data.size());
  }
  for (;;) {
    // Looked up on every round: a handler may run a nested loop in which the
    // connection ends.
    auto it = conns_.find(socket);
    if (!guard || it == conns_.end()) return;
    KrFrame frame;
    const auto result = it->second->reader.next(&frame);
    if (result == KrFrameReader::NeedMore) return;
    if (result == KrFrameReader::Garbage || frame.kind == FrameKind::Reply) {
      drop(socket);
      return;
    }
    // The frame carries no pid; this one was read from the socket's credentials when the
    // connection was accepted.
    frame.event.senderPid = it->second->peerPid;
    const bool question = frame.kind == FrameKind::Question;
    KrAppleEvent reply(kCoreEventClass, kAnswerEventId);
    const int status = dispatch(frame.event, question, &reply);
    if (!question) continue;
    if (!guard || conns_.find(socket) == conns_.end()) return;
    KrFrame answer{FrameKind::Reply, status, reply};
    // The question's ids replace whatever the handler put into these two fields.
    answer.event.returnId = frame.event.returnId;
    answer.event.transactionId = frame.event.transactionId;
    QByteArray bytes;
    // A reply that cannot be archived or is too large goes out without parameters, so the asker
    // gets a status instead of waiting for its time-out.
    if (encodeFrame(answer, &bytes) != kMsgOk) {
      answer.event.params.clear();
      answer.status = kMsgBadParameter;
      encodeFrame(answer, &bytes);
    }
    socket->write(bytes);
    socket->flush();
  }
}
