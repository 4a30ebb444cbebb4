// The PDF writer: the scan controller's free functions over the PDF framework
// (KrSvcPDFMaker.h) that turn processed faces into PDF files.
//
// PDF_Start makes a file under a free name with the creator text,
// PDF_AddImage adds one face as one page after checking the disk and size
// limits and, when asked, writes the same face as a one-page PDF of its own,
// PDF_End writes and closes a file. They run on the device controller's
// transfer thread during a scan and on the main thread in the finish and
// combine steps, never for one file from two threads at once; they read
// `g_pScanController` and `g_pobjActiveDeviceCtl`.
#pragma once

#include <QUrl>

#include <cstdint>

#include "KRDevCtlTypes.h"
#include "KrSvcPDFMaker.h"

// PDF_AddImage results besides 0 and the framework's.
inline constexpr int kKRPDFCompressorBusy = 9;      // the image framework's compressor reported 9
inline constexpr int kKRPDFFileTooLarge = 36;       // the open file's estimate exceeds 1 GiB
inline constexpr int kKRPDFDiskFull = 38;           // not enough free disk space
inline constexpr int kKRPDFJobTooLarge = 48;        // the job's files plus the open file exceed 1 GiB
inline constexpr int kKRPDFOnePageNotMade = 152;    // the one-page PDF could not be created
inline constexpr int kKRPDFNoBitmap = 206;          // readBitmapInfo: a missing record
inline constexpr uint32_t kKRPDFSizeLimit = 1073741824u;  // 1 GiB

// The size options of PDF_AddImage (only the first four bytes are read).
enum : int {
  kKRPDFOptionSearchable = 0,    // check the free space for the searchable copy
  kKRPDFOptionSystemDisk = 1,    // the temporary folder lies on the start-up disk
  kKRPDFOptionOnePageReserve = 2,  // reserve 102400 bytes for one page only
  kKRPDFOptionExtraReserve = 3,  // add a reserve of 2 MiB
};

// The bitmap description readBitmapInfo fills from a 1-bit KRIMG.
struct KRBitmapInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerComponent = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t bytesPerRow = 0;
  uint32_t byteCount = 0;
  uint32_t bitmapInfo = 0;
  const uint8_t* data = nullptr;
};

// Creates the file at *url (a free serial name when it is taken: *url is
// replaced by the name used) and opens it in *out. 0; -50 for a null URL or a
// missing folder; -37 when no free name was found; the framework's result
// when the file cannot be created. *out is null on every failure.
int PDF_Start(QUrl* url, KrSvcPDFDocRef* out);

// Adds one face as one page of `pdf` (see the results above). `folderURL` is
// the job's temporary output folder: the writer takes it over once it has
// measured that folder's volume and clears *folderURL. On the failures that
// delete the one-page file *onePageURL is cleared as well.
int PDF_AddImage(KrSvcPDFDocRef pdf, KR_FACE_COMPRESS* face, int quality, uint64_t* similarSize,
                 uint32_t scanFileSize, uint64_t* diskSize, QUrl* folderURL, QUrl* onePageURL,
                 const uint8_t options[4], int pageCount);

// Writes and closes *pdf; the caller clears its variable afterwards.
int PDF_End(KrSvcPDFDocRef* pdf);

// The free bytes of the volume holding the file or folder *url: 0; -50 for a
// missing argument; -43 when nothing is there; else the file system's error.
// Clears *url once the object was found.
int GetVolumeInfo(QUrl* url, uint64_t* freeBytes);

// A 1-bit KRIMG's bitmap description: 0, or 206 for a missing image or out-parameter.
int readBitmapInfo(const KRIMG* image, KRBitmapInfo* out);
