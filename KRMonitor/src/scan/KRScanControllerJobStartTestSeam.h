// Test seam of the job start's save-folder probe (tests only): the step that
// creates the probe file. It returns 0 when the file was made, else the errno
// of the failed attempt (EEXIST for a taken name, ENOSPC for a full disk,
// EMLINK for a full directory, EROFS for a read-only volume ...), so that a
// test can stand for a full or read-only folder that no sandbox can make.
// Null restores the real creation. May be set from any thread.
#pragma once

using KRSaveProbeCreateStep = int (*)(const char* path);
void KRSetSaveProbeCreateStep(KRSaveProbeCreateStep step);
