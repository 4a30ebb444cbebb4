// Critical regions as handle numbers: a region is a recursive mutex kept in a
// process-wide registry, named by a non-zero 32-bit handle so that it fits the
// image framework's 32-bit `ulCriticalRegion` field of its global parameters.
//
// Create gives a new handle (0 when none can be made); Enter blocks until the
// calling thread holds the region (the holder may enter again); Exit undoes
// one Enter; Delete removes the region, which no thread may hold or wait for
// by then. Handles are never reused within a process. Enter, Exit and Delete
// of an unknown handle return -50. All functions are thread-safe; nothing throws.
#pragma once

#include <cstdint>

uint32_t KRCreateCriticalRegion();
int KREnterCriticalRegion(uint32_t region);
// 0 when the region was taken; 1 when another thread holds it; -50 unknown.
int KRTryEnterCriticalRegion(uint32_t region);
int KRExitCriticalRegion(uint32_t region);
int KRDeleteCriticalRegion(uint32_t region);

// The manager's region handed to the image framework: created during start-up,
// deleted when the manager ends; 0 outside that span.
extern uint32_t gCriticalSectionRegist;
