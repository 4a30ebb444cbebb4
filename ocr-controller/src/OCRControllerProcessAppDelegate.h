// The OCR controller's application delegate: holds the limits (processors,
// memory, most clients per manager job), makes one OCRProcessServer per
// requester job, routes every requester and client event to the right server,
// answers the page-status question (from the sender's newest server: its
// current job), removes ended servers and quits when it has none left.
//
// Who a sender is: the message layer gives the peer's pid (same user only);
// a sender is the manager when it runs the manager's executable
// (isManagerProcess), never by what it declares. Every other requester is a
// background requester. 'oprp' counts only from a client of one of the
// servers' pools.
//
// All handlers run on the main thread, the only thread that changes the
// server list; the servers' threads read it through checkManagerServerExist,
// under the list's lock. Quitting goes through the quit function given at
// construction (in the program a queued quit that happens only if the list
// is still empty when it runs; a recorder in tests).
// Servers that are dropped (launch failed, a failed reset, the delegate's own
// destruction) are first ended, so their threads stop and their clients quit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KrAppleEvent.h"
#include "KrOCRControllerEnv.h"
#include "OCRProcessServer.h"

class KrMessageServer;
namespace kr::ocrproto {
struct OCRStartArchive;
}

class OCRControllerProcessAppDelegate : public OCRProcessServerDelegate {
 public:
  using ServerPtr = std::shared_ptr<OCRProcessServer>;

  OCRControllerProcessAppDelegate(KrOCRControllerPaths paths, std::function<void()> quit);
  ~OCRControllerProcessAppDelegate() override;
  OCRControllerProcessAppDelegate(const OCRControllerProcessAppDelegate&) = delete;
  OCRControllerProcessAppDelegate& operator=(const OCRControllerProcessAppDelegate&) = delete;

  // Start: the log switch, the settings file, the hardware probe and the
  // limits, then the eight handlers on `server` (and the power-off watch).
  void awakeFromNib(KrMessageServer* server);
  // Removes the handlers.
  void applicationWillTerminate();

  bool checkManagerServerExist() override;

  // ----- the handlers (main thread) ---------------------------------------------------
  int handleStartAppleEvent(const kr::messages::KrAppleEvent& event);
  int handlePageObjAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleEndAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleReturnPageAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleResetOCRLangAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleCheckPageStatusAppleEvent(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);
  int handleRemoveServerAppleEvent(const kr::messages::KrAppleEvent& event);
  int handleClearPageObjAppleEvent(const kr::messages::KrAppleEvent& event);
  void handleSystemWillPowerOff();

  // ----- limits (after awakeFromNib) ----------------------------------------------------
  int32_t iCurrentCPUNumber() const { return m_iCurrentCPUNumber; }
  float fCurrentMemSize() const { return m_fCurrentMemSize; }
  int32_t iMemCheckSize() const { return m_iMemCheckSize; }
  int32_t iCPUCheckNum() const { return m_iCPUCheckNum; }
  int32_t iMaxClientNumber() const { return m_iMaxClientNumber; }
  const KrOCRControllerPaths& paths() const { return m_paths; }
  // A copy of the server list, oldest first.
  std::vector<ServerPtr> servers();

 private:
  std::vector<ServerPtr> serversOf(pid_t sender);
  bool serverListEmpty();
  // Steps of the start after its archive was read: a new server for `sender`
  // unless one of its servers still takes pages.
  void startServer(pid_t sender, const kr::ocrproto::OCRStartArchive& start);
  // Ends a server that is being dropped (pid -9999, end flag 2), so that none
  // of its threads waits on and its destruction does not block.
  static void retire(const ServerPtr& server);
  void quit();

  KrOCRControllerPaths m_paths;
  std::function<void()> m_quit;
  KrMessageServer* m_server = nullptr;
  std::mutex m_serversMutex;
  std::vector<ServerPtr> m_arrOCRServer;
  int32_t m_iCurrentCPUNumber = 1;
  float m_fCurrentMemSize = 1.0f;
  int32_t m_iMemCheckSize = 1;
  int32_t m_iCPUCheckNum = 1;
  int32_t m_iMaxClientNumber = 2;
};
