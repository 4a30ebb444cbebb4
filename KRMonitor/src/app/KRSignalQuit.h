// Ends the manager's event loop cleanly on SIGTERM and SIGINT.
//
// The signal handler only writes one byte to a pipe; a QSocketNotifier on the
// main thread reads it and quits the application, so the normal shutdown path
// (and TerminateLog) runs exactly as after the quit event.
#pragma once

#include <QObject>

class QSocketNotifier;

class KRSignalQuit : public QObject {
  Q_OBJECT
 public:
  explicit KRSignalQuit(QObject* parent = nullptr);
  ~KRSignalQuit() override;
  KRSignalQuit(const KRSignalQuit&) = delete;
  KRSignalQuit& operator=(const KRSignalQuit&) = delete;

  // False when the pipe or the handlers could not be installed.
  bool isInstalled() const { return installed_; }

 signals:
  void signalled(int signalNumber);

 private:
  void onReadable();
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};
