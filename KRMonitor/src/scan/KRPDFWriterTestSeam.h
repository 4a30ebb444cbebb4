// Test seam of the PDF writer: where the free space and the identity of a
// volume come from. GetVolumeInfo and PDF_AddImage's volume checks ask the
// installed source first; without one (or when it answers
// kKRVolumeSourceFileSystem) they ask the file system (statvfs for the bytes
// available to the user, st_dev for the volume). Tests only; callable from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The source's answer that hands the path on to the file system.
inline constexpr int kKRVolumeSourceFileSystem = 1;

// Given the path of a file or folder: 0 with the volume's free bytes and its
// identity, a negative status (-43 nothing there, or a file-system error), or
// kKRVolumeSourceFileSystem.
using KRVolumeSource = std::function<int(const std::string& path, uint64_t* freeBytes, uint64_t* volumeID)>;

// Installs `source`; an empty function restores the file system.
void KRPDFWriterSetVolumeSourceForTest(KRVolumeSource source);
