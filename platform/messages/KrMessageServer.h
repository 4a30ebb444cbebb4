// The receiving end of the message layer: one per process.
//
// KrMessageServer listens on "<Runtime>/<pid>.sock" (the Runtime folder is the
// user's 0700 folder) with a QLocalServer and runs on the event loop of the
// thread it lives on. Each connection's peer must have this process's user id
// (SO_PEERCRED); other peers are dropped at once. Received events go, in the
// order of their connection, to the handler registered for their (class, id),
// on the server's thread. A question is answered with the handler's reply and
// status, or with kMsgEventNotHandled when there is no handler; an event
// without a handler is dropped. A garbage or oversized frame drops only the
// connection it came on.
//
// Create, handle() and destroy the server on its own thread. The destructor
// stops listening and removes the socket file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "KrAppleEvent.h"

class QLocalServer;
class QLocalSocket;

namespace kr::messages {
struct KrFrame;
}

class KrMessageServer : public QObject {
  Q_OBJECT
 public:
  // Fills *reply's parameters (questions only; null for events) and returns a
  // status that the asking side receives.
  using Handler = std::function<int(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply)>;

  explicit KrMessageServer(QObject* parent = nullptr);
  ~KrMessageServer() override;
  KrMessageServer(const KrMessageServer&) = delete;
  KrMessageServer& operator=(const KrMessageServer&) = delete;

  // Starts listening. 0, kMsgBadParameter when the socket path cannot be used,
  // or kMsgConnectionInvalid when listening fails (another server of this
  // process already listens, for one).
  int listen();
  bool isListening() const;
  QString socketPath() const { return path_; }

  void handle(uint32_t eventClass, uint32_t eventId, Handler handler);
  void removeHandler(uint32_t eventClass, uint32_t eventId);
  // Runs for events that have no handler of their own (diagnostic tools); an
  // empty function removes it.
  void handleOthers(Handler handler);

  // Runs the handler of a frame's event; used for sockets and for sends of
  // this process to itself. Returns the status for the sender.
  int dispatch(const kr::messages::KrAppleEvent& event, bool isQuestion, kr::messages::KrAppleEvent* reply);

 private:
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void drop(QLocalSocket* socket);

  struct Connection;
  std::map<QLocalSocket*, std::unique_ptr<Connection>> conns_;

  QLocalServer* server_ = nullptr;
  QString path_;
  std::mutex handlersMutex_;
  std::map<std::pair<uint32_t, uint32_t>, Handler> handlers_;
  Handler others_;
};
