// Placeholder until the server is built.
#include "OCRProcessServer.h"

OCRProcessServer::OCRProcessServer(int32_t processNumber, pid_t requester, int32_t langId,
                                   KrProcessSerial requesterSerial, const KrOCRControllerPaths* paths)
    : m_paths(paths), m_nManagerPID(requester), m_psnServer(requesterSerial), m_nLangID(langId),
      m_nProcessConfigNum(processNumber) {}
OCRProcessServer::~OCRProcessServer() = default;
void OCRProcessServer::setManagerResultFolder(const std::string& folder) { m_managerResultFolder = folder; }
bool OCRProcessServer::launchTaskProcess() { return false; }
int32_t OCRProcessServer::availableTaskCount() { return 0; }
int32_t OCRProcessServer::canRunOCRTaskIndex() { return kNoTask; }
bool OCRProcessServer::checkCPUAndProcessState() { return false; }
bool OCRProcessServer::containTaskWithPID(pid_t) { return false; }
int32_t OCRProcessServer::restUnSendPage() { return 0; }
int32_t OCRProcessServer::checkPageStatusForFileIndex(int32_t, int32_t) { return -1; }
QByteArray OCRProcessServer::getPageDataForFileIndex(int32_t, int32_t) { return {}; }
void OCRProcessServer::removeAllPageObj() {}
void OCRProcessServer::removeAllTask() {}
void OCRProcessServer::distributePageObjToTask(const JobPtr&) {}
void OCRProcessServer::distributePageObjToParent(const JobPtr&) {}
void OCRProcessServer::sendPageObjToManager(const JobPtr&) {}
void OCRProcessServer::sendStartClientFailToSS(int32_t) {}
void OCRProcessServer::endOCR() {}
void OCRProcessServer::handlePageObjAppleEvent(const kr::messages::KrAppleEvent&) {}
void OCRProcessServer::handleReturnPageAppleEvent(const kr::messages::KrAppleEvent&) {}
void OCRProcessServer::handleEndAppleEvent(const kr::messages::KrAppleEvent&) {}
void OCRProcessServer::startWatch() {}
void OCRProcessServer::startBackgroundDistribution() {}
void OCRProcessServer::checkParentAndTaskExist() {}
void OCRProcessServer::taskEnded() {}
void OCRProcessServer::checkTaskLaunch(const TaskPtr&) {}
void OCRProcessServer::checkTaskEnd() {}
void OCRProcessServer::checkManagerServerEndToDistributePageObj() {}
std::vector<OCRProcessServer::JobPtr> OCRProcessServer::pageObjs() { return {}; }
std::vector<OCRProcessServer::TaskPtr> OCRProcessServer::tasks() { return {}; }
