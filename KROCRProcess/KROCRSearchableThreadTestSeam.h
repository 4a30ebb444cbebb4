// Test seams of the searchable-PDF thread (tests only; the programs never
// call them). Set them before the thread starts and restore them after it
// has ended: the thread reads them without a lock.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class KROCRProcess;

// Replaces the reading of the free bytes of the volume that holds the
// searchable file `path`: 0 with *freeBytes, or an error (as GetVolumeInfo).
// An empty function restores the real reading.
void KRSetSearchableFreeSpaceForTesting(std::function<int(const QString& path, uint64_t* freeBytes)> reader);

// The time without a result after which the thread asks the controller about
// a waiting page (microseconds); 0 restores the 60 seconds.
void KRSetSearchablePageWaitForTesting(uint64_t microseconds);

// Waits until no searchable-PDF thread runs for `ocr` (its thread flag clear
// and every thread body left): true, or false after `timeoutMs`.
bool KRWaitForSearchableThreadForTesting(const KROCRProcess& ocr, int timeoutMs);
