// Test seam of the searchable-PDF finishing (tests only; the programs never
// call it): the copy that puts a plain PDF under a searchable file's name, so
// that a copy that fails for want of room can be reached without filling a
// disk. Process-wide until reset; set it before the finishing runs.
#pragma once

#include <QString>

// Copies the file `from` to `to`, which does not exist: true when the copy is there.
using KRSearchableCopyStep = bool (*)(const QString& from, const QString& to);
// Installs `step` for every later copy; null restores the real copy.
void KRSetSearchableCopyStepForTesting(KRSearchableCopyStep step);
