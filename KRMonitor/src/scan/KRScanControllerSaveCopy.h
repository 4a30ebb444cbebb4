// The copies of a job's finished files into the user's save folder, shared by
// the announcements (KRScanControllerNotify.cpp) and the searchable
// finishing's hand-over of plain files (KRScanControllerSearchable.cpp).
// Any thread; nothing throws. Not for other users.
#pragma once

#include <QString>

#include <cstdint>

namespace kr::savecopy {

// The serial names a taken name steps through before a copy or a move gives up.
inline constexpr int kSerialNameLimit = 10000;

// The name `file` takes in `folder`: its own for `serial` -1, else its serial
// name (KRSerialFileName: the name without its extension plus three digits).
QString nameInFolder(const QString& file, const QString& folder, int serial);

// Copies `file` into `folder` under its own file name or, when a file or a
// link of that name is there already (another computer or user saving to the
// same folder, a sync client, a leftover), under the first free one of its
// serial names (KRSerialFileName: the name without its extension plus three
// digits). Each name is created exclusively and never through a link, so
// nothing that is there is followed or replaced; a partial copy is removed.
// Returns the path taken; empty when no copy could be made, with *error
// (when given) the errno of the failure.
QString copyIntoFolder(const QString& file, const QString& folder, int* error = nullptr);

// The scan error of a save folder that refuses a file, as the job start's
// folder check reports it: 38 when the disk or the folder is full, otherwise
// 88 for application type 1 and 22 for the others.
int32_t saveErrorNumber(bool folderFull);
// Whether a copy's errno means a full disk or folder.
bool isFolderFull(int error);

}  // namespace kr::savecopy
