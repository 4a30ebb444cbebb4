// Placeholder until the client task is built.
#include "OCRProcessTask.h"

#include "KrOCRControllerEnv.h"

OCRProcessTask::OCRProcessTask(const KrOCRControllerPaths* paths) : m_paths(paths) {}
OCRProcessTask::~OCRProcessTask() = default;
void OCRProcessTask::runWithLangID(int32_t) { m_nState.store(kStateGone); }
bool OCRProcessTask::isProcessRunning() { return false; }
void OCRProcessTask::checkLibraryLoad() { m_nState.store(kStateGone); }
bool OCRProcessTask::checkClientTaskStartStatus() { return false; }
void OCRProcessTask::sendPageObj2Task(const JobPtr&) {}
void OCRProcessTask::sendEndFlagToTask(int32_t) {}
int32_t OCRProcessTask::restRunningCount() const { return 0; }
void OCRProcessTask::removeAllPageObj() {}
void OCRProcessTask::setUpTimer() {}
void OCRProcessTask::handleHangupTimer() {}
