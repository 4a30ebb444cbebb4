// Placeholder until the controller's delegate is built.
#include "OCRControllerProcessAppDelegate.h"

OCRControllerProcessAppDelegate::OCRControllerProcessAppDelegate(KrOCRControllerPaths paths,
                                                                 std::function<void()> quit)
    : m_paths(std::move(paths)), m_quit(std::move(quit)) {}
OCRControllerProcessAppDelegate::~OCRControllerProcessAppDelegate() = default;
void OCRControllerProcessAppDelegate::awakeFromNib(KrMessageServer* server) { m_server = server; }
void OCRControllerProcessAppDelegate::applicationWillTerminate() {}
bool OCRControllerProcessAppDelegate::checkManagerServerExist() { return false; }
int OCRControllerProcessAppDelegate::handleStartAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handlePageObjAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handleEndAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handleReturnPageAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handleResetOCRLangAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handleCheckPageStatusAppleEvent(const kr::messages::KrAppleEvent&,
                                                                     kr::messages::KrAppleEvent*) {
  return 0;
}
int OCRControllerProcessAppDelegate::handleRemoveServerAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
int OCRControllerProcessAppDelegate::handleClearPageObjAppleEvent(const kr::messages::KrAppleEvent&) { return 0; }
void OCRControllerProcessAppDelegate::handleSystemWillPowerOff() {}
std::vector<OCRControllerProcessAppDelegate::ServerPtr> OCRControllerProcessAppDelegate::servers() { return {}; }
std::vector<OCRControllerProcessAppDelegate::ServerPtr> OCRControllerProcessAppDelegate::serversOf(pid_t) {
  return {};
}
void OCRControllerProcessAppDelegate::quit() {
  if (m_quit) m_quit();
}
