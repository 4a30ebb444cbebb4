// The PDF writer: free file names, the creator text, the disk and size limits
// of each page, the one-page copy of every page and the large-file pause of
// the feeder.
#include "KRPDFWriter.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonFiles.h"
#include "KRCommonPaths.h"
#include "KRDevCtl.h"
#include "KRErrorTrace.h"
#include "KRLog.h"
#include "KRPDFWriterTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerDevice.h"

namespace {

constexpr uint32_t kTraceGuard = 0x80000601u;
constexpr char kStartTag[] = "JPI/PDF_Start()";
constexpr char kAddTag[] = "JPI/PDF_AddImage()";
constexpr char kBitmapTag[] = "JPI/readBitmapInfo()";

constexpr int kErrGeneral = static_cast<int>(kKRScanErrMissing);  // 0xF0000001
constexpr int kErrParam = -50;
constexpr int kErrNotFound = -43;
constexpr int kErrNoFreeName = -37;
constexpr int kErrCannotMake = -4960;  // code of the image-creation traces

constexpr char kAppCreator[] = "Korrivan Manager";
constexpr int kSerialNames = 256;                // name000.pdf ... name255.pdf
constexpr uint64_t kDiskMargin = 5120;           // kept free beside a compressed page
constexpr uint64_t kPageReserve = 102400;        // room for one page's text layer
constexpr uint64_t kExtraReserve = 2097152;      // option byte 3
constexpr uint64_t kLargeFileSize = 536870912;   // 512 MiB: the feeder pauses from here
constexpr long kScanMutexPollMicros = 10;
constexpr int kScanMutexTimeout = 32;  // WaitForImageProcessArray's time-out result

// ----- trace and console lines ----------------------------------------------------------

void trace(const char* tag, const char* text) {
  if (dwTrcOnOffFlg & kTraceGuard) WriteLog(0, tag, 0, 0, text);
}

void traceError(const char* tag, int code, const char* text) {
  kr::log::traceError(tag, static_cast<uint32_t>(code), text);
}

void consoleLine(uint16_t line, const char* function, int code, const char* text) {
  ConsoleLogPrint(line, __FILE__, function, static_cast<uint32_t>(code), text);
}

// Writes "Enter Function" now and "Exit Function" when the call ends.
class FunctionTrace {
 public:
  explicit FunctionTrace(const char* tag) : tag_(tag) { trace(tag_, "Enter Function"); }
  ~FunctionTrace() { trace(tag_, "Exit Function"); }
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;

 private:
  const char* tag_;
};

// ----- paths and volumes ----------------------------------------------------------------

std::string localPath(const QUrl& url) { return QFile::encodeName(url.toLocalFile()).toStdString(); }

std::string folderOf(const std::string& path) {
  return QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absolutePath()).toStdString();
}

// Whether a directory entry of that name exists (a link counts, even a dangling one).
bool entryExists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int statusFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrNotFound;
    case EACCES:
    case EPERM:
      return -5000;
    case ENAMETOOLONG:
      return -37;
    default:
      return -36;
  }
}

std::mutex gVolumeSourceMutex;
KRVolumeSource gVolumeSource;

// The free bytes available to the user on the volume holding `path`, and the
// volume's identity. `*found` tells whether an object is there at all.
int volumeOf(const std::string& path, uint64_t* freeBytes, uint64_t* volumeID, bool* found) {
  *found = false;
  if (path.empty()) return kErrParam;
  KRVolumeSource source;
  {
    std::lock_guard<std::mutex> lock(gVolumeSourceMutex);
    source = gVolumeSource;
  }
  if (source) {
    const int st = source(path, freeBytes, volumeID);
    if (st != kKRVolumeSourceFileSystem) {
      *found = st != kErrNotFound;
      return st;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return statusFromErrno(errno);
  *found = true;
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return statusFromErrno(errno);
  *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  *volumeID = static_cast<uint64_t>(st.st_dev);
  return 0;
}

// Whether the compressed bytes of the open file fit the free space: a JPEG or
// PNG page keeps kDiskMargin free, a black-and-white page may fill the volume.
bool fitsFreeSpace(uint64_t totalBytes, uint64_t freeBytes, bool blackAndWhite) {
  return blackAndWhite ? totalBytes <= freeBytes : totalBytes + kDiskMargin <= freeBytes;
}

// ----- creator text -----------------------------------------------------------------------

QString modelComment() { return QString::fromLatin1(GetCommentWithHardWareType(nullptr)); }

void setCreator(KrSvcPDFDocRef doc, const std::string& creator, int line) {
  if (KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, creator) != 0)
    consoleLine(static_cast<uint16_t>(line), "setCreator", 0,
                "[KrSvcPDFSetPDFAttributeWithQuartz]:find error when setting PDF Attribute");
}

// ----- the large-file step ----------------------------------------------------------------

// Takes the active controller's scan mutex, which its scan thread holds around
// each page it reads, so that the feeder pauses while a large file is written.
// The wait has no limit of its own; it ends as the device layer's page waits
// do, once KRDevCtlWaitLimitMs() has passed without page progress (a page
// queued, taken or written). It polls every kScanMutexPollMicros in slices,
// each as long as the bound still allows, so that a slice's time-out is
// reported only when the bound may have run out, and checks the bound between
// slices. When the bound runs out the writer goes on without the mutex:
// nothing is lost, the page is still written, only the feeder is not paused.
// Returns the mutex held, or null.
pthread_mutex_t* takeScanMutex(KRDevCtl* active) {
  pthread_mutex_t* mutex = active ? active->GetScanThreadMutex() : nullptr;
  if (!mutex) return nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point waitStart = Clock::now();
  for (;;) {
    if (active->NoPageProgressSince(waitStart)) {
      consoleLine(__LINE__, __func__, kScanMutexTimeout,
                  "The scan mutex stayed held without page progress; the page is written without it");
      return nullptr;
    }
    const Clock::time_point from = std::max(waitStart, active->LastPageProgress());
    const auto left = std::chrono::milliseconds(KRDevCtlWaitLimitMs()) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    const long sliceMs = std::max<long>(1, static_cast<long>(left.count()));
    if (KRDevCtl::WaitForImageProcessArray(mutex, kScanMutexPollMicros, sliceMs) == 0) return mutex;
  }
}

// ----- PDF_AddImage -----------------------------------------------------------------------

// What the page's work holds; released on every exit.
struct PageWork {
  KrSvcHandle compressed = nullptr;
  KrSvcPDFImageRef image = nullptr;
  PageWork() = default;
  PageWork(const PageWork&) = delete;
  PageWork& operator=(const PageWork&) = delete;
  ~PageWork() {
    KrSvcPDFReleaseImage(image);
    if (compressed) {
      KrSvcHUnlock(compressed);
      KrSvcDisposeHandle(compressed);
    }
  }
};

int addImage(KrSvcPDFDocRef pdf, KR_FACE_COMPRESS* face, int quality, uint64_t* similarSize, uint32_t scanFileSize,
             uint64_t* diskSize, QUrl* folderURL, QUrl* onePageURL, const uint8_t options[4], int pageCount) {
  // 1. Arguments. The temporary folder is kept here: GetVolumeInfo clears the
  // caller's variable once it has measured that folder.
  if (!pdf) {
    traceError(kAddTag, kErrGeneral, "pdfContext is NULL");
    return kErrGeneral;
  }
  if (!face) {
    traceError(kAddTag, kErrGeneral, "pstrcCompBuf is NULL");
    return kErrGeneral;
  }
  if (!face->hDesc || !*face->hDesc) {
    traceError(kAddTag, kErrGeneral, "hDesc is NULL");
    return kErrGeneral;
  }
  if (!similarSize || !diskSize || !options) {
    traceError(kAddTag, kErrGeneral, "size bookkeeping is NULL");
    return kErrGeneral;
  }
  const QUrl tempFolder = folderURL ? *folderURL : QUrl();
  const ImageDescription& desc = **face->hDesc;
  PageWork work;

  // 2. The page's image data and its byte count.
  const uint16_t imageType = face->uiImageType;
  const bool blackAndWhite = imageType == 2;
  KRBitmapInfo bitmap;
  uint64_t pageBytes = 0;
  if (imageType == 0 || imageType == 1) {
    const uint64_t started = getCurrentTimes();
    const KrSvcErr err =
        KrSvcCompressJPEG(face->theKRIMG, face->hDesc, static_cast<uint32_t>(quality), imageType, &work.compressed);
    if (err == kKRPDFCompressorBusy) return kKRPDFCompressorBusy;
    if (err != 0) return kErrGeneral;
    if (LOG_MODE == 1) {
      char line[96];
      std::snprintf(line, sizeof line, "          : Compress time is %fs.\n",
                    static_cast<double>(getCurrentTimes() - started) / 1e6);
      WriteLogToFile(line);
      WriteLogToFile("\n");
    }
    KrSvcDisposeKRIMG(face->theKRIMG);
    face->theKRIMG = nullptr;
    pageBytes = static_cast<uint32_t>(desc.dataSize);
    *diskSize += pageBytes;
  } else if (blackAndWhite) {
    // The record stays with the caller; the page shows its pixels as they are.
    if (const int st = readBitmapInfo(face->theKRIMG, &bitmap); st != 0) return st;
    pageBytes = bitmap.byteCount;
    *diskSize += pageBytes;
  } else {
    traceError(kAddTag, kErrGeneral, "u16ImgType is invalied");
    return kErrGeneral;
  }

  // 3. Free space of the temporary folder.
  uint64_t freeBytes = 0;
  if (GetVolumeInfo(folderURL, &freeBytes) != 0) return kErrGeneral;
  if (!fitsFreeSpace(*diskSize, freeBytes, blackAndWhite)) return kKRPDFDiskFull;

  // 4. Free space of the scanner's save folder, when one is set.
  KRScanControllerDevice* device = g_pScanControllerDevice;
  if (KRDevCtl* slot1 = device ? device->m_DeviceCtl : nullptr) {
    const char* field = slot1->GetScanSettings().SAVE_FOLDER;
    const std::string saveFolder(field, strnlen(field, sizeof slot1->GetScanSettings().SAVE_FOLDER));
    if (!saveFolder.empty()) {
      QUrl saveURL = QUrl::fromLocalFile(QFile::decodeName(saveFolder.c_str()));
      uint64_t saveFree = 0;
      if (GetVolumeInfo(&saveURL, &saveFree) != 0) return kErrGeneral;
      if (!fitsFreeSpace(*diskSize, saveFree, blackAndWhite)) return kKRPDFDiskFull;
    }
  }

  // 5. The image.
  if (blackAndWhite) {
    if (!bitmap.data) {
      traceError(kAddTag, kErrCannotMake, "The return value of CGDataProviderCreateWithData() is NULL.");
      return kErrGeneral;
    }
    // Bit 0 white, bit 1 black.
    if (KrSvcPDFCreateImageFromBitmap(bitmap.data, bitmap.width, bitmap.height, 1, bitmap.bytesPerRow, {255, 0},
                                      &work.image) != 0 ||
        !work.image) {
      traceError(kAddTag, kErrCannotMake, "The return value of CGImageCreate() is NULL.");
      return kErrGeneral;
    }
  } else {
    if (!*work.compressed || KrSvcGetHandleSize(work.compressed) < pageBytes) {
      traceError(kAddTag, kErrCannotMake, "The return value of CGDataProviderCreateWithURL() is NULL.");
      return kErrGeneral;
    }
    const uint32_t size = static_cast<uint32_t>(pageBytes);
    const KrSvcErr err = imageType == 0 ? KrSvcPDFCreateImageFromJPEGData(*work.compressed, size, &work.image)
                                        : KrSvcPDFCreateImageFromPNGData(*work.compressed, size, &work.image);
    if (err != 0 || !work.image) {
      traceError(kAddTag, kErrCannotMake,
                 imageType == 0 ? "The return value of CGImageCreateWithJPEGDataProvider() is NULL."
                                : "The return value of CGImageCreateWithPNGDataProvider() is NULL.");
      return kErrGeneral;
    }
  }

  // 6. The page in points: whole dots over whole dots per inch, divided as integers.
  const uint32_t width = static_cast<uint16_t>(desc.width);
  const uint32_t height = static_cast<uint16_t>(desc.height);
  const uint32_t xRes = static_cast<uint32_t>(desc.hRes);
  const uint32_t yRes = static_cast<uint32_t>(desc.vRes);
  if (xRes == 0 || yRes == 0) {
    traceError(kAddTag, kErrGeneral, "The resolution of the image is 0.");
    return kErrGeneral;
  }
  const KrSvcPDFRect rect{0.0f, 0.0f, static_cast<float>(width * 72u / xRes), static_cast<float>(height * 72u / yRes)};

  // 7. The one-page copy.
  const bool onePage = onePageURL && !onePageURL->isEmpty();
  uint64_t restoreSize = 0;
  if (onePage) {
    const std::string onePath = localPath(*onePageURL);
    uint64_t oneFree = 0, oneVolume = 0, tempFree = 0, tempVolume = 0;
    bool found = false;
    if (volumeOf(folderOf(onePath), &oneFree, &oneVolume, &found) != 0 ||
        volumeOf(localPath(tempFolder), &tempFree, &tempVolume, &found) != 0)
      return kErrGeneral;
    // On the temporary folder's volume the page is there twice, in the open file and in its copy.
    const uint64_t needed = (oneVolume == tempVolume ? 2 : 1) * pageBytes;
    if (oneFree < needed + kDiskMargin) return kKRPDFDiskFull;

    const std::string creator = (QString::fromLatin1(kAppCreator) + modelComment()).toStdString();
    KrSvcPDFDocRef one = nullptr;
    if (const KrSvcErr err = KrSvcPDFCreateEmptyFileWithQuartz(onePath, &one); err != 0) {
      char text[96];
      std::snprintf(text, sizeof text, "[KrSvcPDFCreateEmptyFileWithQuartz]:return error result %d", err);
      consoleLine(__LINE__, __func__, err, text);
      DeleteFile(onePageURL);
      return kKRPDFOnePageNotMade;
    }
    setCreator(one, creator, __LINE__);
    if (const KrSvcErr err = KrSvcPDFAddImageWithQuartz(one, work.image, rect, 0, 0); err != 0) {
      KrSvcPDFSavePDFWithQuartz(&one);
      DeleteFile(onePageURL);
      char text[96];
      std::snprintf(text, sizeof text, "[KrSvcPDFAddImageWithQuartz]: return Error code %d", err);
      consoleLine(__LINE__, __func__, err, text);
      return kErrGeneral;
    }
    if (const KrSvcErr err = KrSvcPDFSavePDFWithQuartz(&one); err != 0)
      consoleLine(__LINE__, __func__, err, "[KrSvcPDFSavePDFWithQuartz]:return error result");

    // A copy that is not there (its save failed) means no room; one whose size
    // cannot be read leaves the estimate as it is.
    struct stat st {};
    if (::stat(onePath.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return kKRPDFDiskFull;
    } else {
      restoreSize = *similarSize;
      *similarSize += static_cast<uint64_t>(st.st_size);
    }
  }

  // Deletes the copy (clearing the caller's variable) and puts the estimate back.
  auto dropOnePage = [&] {
    if (onePage) DeleteFile(onePageURL);
    *similarSize = restoreSize;
  };

  // 8. Size limits of the open file and of the job.
  if (*similarSize > kKRPDFSizeLimit) {
    dropOnePage();
    return kKRPDFFileTooLarge;
  }
  if (*similarSize + scanFileSize > kKRPDFSizeLimit) {
    dropOnePage();
    return kKRPDFJobTooLarge;
  }

  // 9. Room for the searchable copy. (Option byte 1 would subtract the
  // estimate on systems older than any this runs as.)
  uint64_t reserve = 0;
  if (onePage && options[kKRPDFOptionSearchable]) {
    QUrl measure = tempFolder;
    uint64_t tempFreeNow = 0;
    if (GetVolumeInfo(&measure, &tempFreeNow) != 0) return kErrGeneral;
    if (tempFreeNow < static_cast<uint64_t>(scanFileSize) + *similarSize) {
      dropOnePage();
      return kKRPDFDiskFull;
    }
    reserve = options[kKRPDFOptionOnePageReserve] ? kPageReserve
                                                  : static_cast<uint64_t>(std::max(pageCount, 0)) * kPageReserve;
  }
  // 10. The extra reserve.
  if (onePage && options[kKRPDFOptionExtraReserve]) reserve += kExtraReserve;

  // 11. A large file pauses the feeder once (see takeScanMutex).
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  std::atomic<bool>* makeLock = device ? &device->m_bPDFMakeThreadLock : nullptr;
  const bool large = *similarSize >= reserve + kLargeFileSize;
  const bool firstLargePage = large && !(makeLock && makeLock->load());
  pthread_mutex_t* held = firstLargePage ? takeScanMutex(active) : nullptr;
  if (!large && makeLock) makeLock->store(false);

  // 12. The creator text of the open file.
  if (KRScanController* sc = KRTheScanController()) {
    AppendComment(&sc->m_strMutableComment, modelComment());
    sc->m_dicPDFCreator.insert(QString::fromLatin1(kKrSvcPDFContextCreator), sc->m_strMutableComment);
  }

  // 13. The page of the open file.
  if (const KrSvcErr err = KrSvcPDFAddImageWithQuartz(pdf, work.image, rect, 0, 0); err != 0) {
    if (onePage) DeleteFile(onePageURL);
    char text[96];
    std::snprintf(text, sizeof text, "[KrSvcPDFAddImageWithQuartz]: return Error code %d", err);
    consoleLine(__LINE__, __func__, err, text);
    if (held) pthread_mutex_unlock(held);
    return kErrGeneral;
  }

  // 14. A page written is progress for the device layer's page waits, also
  // while this writer holds the scan mutex.
  if (active) active->NotePageProgress();
  if (held) pthread_mutex_unlock(held);
  // Set also when the wait ran out: a stuck feeder costs one bound per file, not one per page.
  if (makeLock) makeLock->store(large);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void KRPDFWriterSetVolumeSourceForTest(KRVolumeSource source) {
  std::lock_guard<std::mutex> lock(gVolumeSourceMutex);
  gVolumeSource = std::move(source);
}

int PDF_Start(QUrl* url, KrSvcPDFDocRef* out) {
  const FunctionTrace functionTrace(kStartTag);
  if (out) *out = nullptr;
  if (!url || url->isEmpty() || url->toLocalFile().isEmpty() || !out) {
    traceError(kStartTag, kErrParam, "urlPDFFile is NULL");
    return kErrParam;
  }

  // 2. The folder must be there.
  const QFileInfo file(url->toLocalFile());
  if (!QFileInfo(file.absolutePath()).isDir()) return kErrParam;

  // 3. A free name: the name itself, else name000.pdf ... name255.pdf.
  if (entryExists(file.absoluteFilePath())) {
    QString base = file.fileName();
    if (const qsizetype dot = base.lastIndexOf(QLatin1Char('.')); dot > 0) base.truncate(dot);
    base = file.absolutePath() + QLatin1Char('/') + base;
    bool found = false;
    for (int n = 0; n < kSerialNames && !found; ++n) {
      const QString candidate = base + QString::asprintf("%.3d.pdf", n);
      *url = QUrl::fromLocalFile(candidate);
      found = !entryExists(candidate);
    }
    if (!found) {
      traceError(kStartTag, kErrParam, "Invalid File Name.");
      return kErrNoFreeName;
    }
  }

  // 4. The creator text: the application and the model.
  KRScanController* sc = KRTheScanController();
  if (sc) {
    sc->m_strMutableComment = QString::fromLatin1(kAppCreator);
    sc->m_dicPDFCreator = QVariantMap();
    AppendComment(&sc->m_strMutableComment, modelComment());
    sc->m_dicPDFCreator.insert(QString::fromLatin1(kKrSvcPDFContextCreator), sc->m_strMutableComment);
  }

  // 5. The file.
  if (const KrSvcErr err = KrSvcPDFCreateEmptyFileWithQuartz(localPath(*url), out); err != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "[KrSvcPDFCreateEmptyFileWithQuartz]:return error result %d", err);
    consoleLine(__LINE__, __func__, err, text);
    *out = nullptr;
    return err;
  }

  // 6. Its creator.
  const QVariant creator =
      sc ? sc->m_dicPDFCreator.value(QString::fromLatin1(kKrSvcPDFContextCreator)) : QVariant();
  if (!creator.isValid())
    consoleLine(__LINE__, __func__, 0, "occur an error when getting the value of content creator ");
  else
    setCreator(*out, creator.toString().toStdString(), __LINE__);
  return 0;
}

int PDF_AddImage(KrSvcPDFDocRef pdf, KR_FACE_COMPRESS* face, int quality, uint64_t* similarSize,
                 uint32_t scanFileSize, uint64_t* diskSize, QUrl* folderURL, QUrl* onePageURL,
                 const uint8_t options[4], int pageCount) {
  const FunctionTrace functionTrace(kAddTag);
  return addImage(pdf, face, quality, similarSize, scanFileSize, diskSize, folderURL, onePageURL, options,
                  pageCount);
}

int PDF_End(KrSvcPDFDocRef* pdf) { return KrSvcPDFSavePDFWithQuartz(pdf); }

int GetVolumeInfo(QUrl* url, uint64_t* freeBytes) {
  if (!url || !freeBytes || url->isEmpty()) return kErrParam;
  const std::string path = localPath(*url);
  if (path.empty()) return kErrParam;
  uint64_t volume = 0;
  bool found = false;
  const int st = volumeOf(path, freeBytes, &volume, &found);
  if (found) *url = QUrl();
  return st;
}

int readBitmapInfo(const KRIMG* image, KRBitmapInfo* out) {
  const FunctionTrace functionTrace(kBitmapTag);
  if (!image) {
    traceError(kBitmapTag, kKRPDFNoBitmap, "theWorld is NULL");
    return kKRPDFNoBitmap;
  }
  if (!out) {
    traceError(kBitmapTag, kKRPDFNoBitmap, "bi is NULL");
    return kKRPDFNoBitmap;
  }
  out->width = image->ulWidth;
  out->height = image->ulHeight;
  out->bitsPerComponent = 1;
  out->bitsPerPixel = 1;
  out->bytesPerRow = image->ulRowBytes;
  out->byteCount = image->ulDataSize;
  out->bitmapInfo = 0;
  out->data = image->pucData;
  return 0;
}

// The test is literal: a path that begins with "<home's grandparent>/Volumes"
// as text (so "/VolumesX" too) counts as another disk. On Linux no disk is
// mounted there, so every folder counts as the start-up disk's.
bool KRScanController::checkFileIsInSystemDisk(const QUrl& url) const {
  QString home;
  if (CreateUserHomeFolderPath(&home) != 0 || home.isEmpty()) return true;
  QString root = QFileInfo(QFileInfo(QDir::cleanPath(home)).absolutePath()).absolutePath();
  if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
  const QString volumes = root + QStringLiteral("Volumes");
  return !url.toLocalFile().startsWith(volumes);
}

void KRScanController::PDF_End() {
  if (m_pdfContext) ::PDF_End(&m_pdfContext);
  m_pdfContext = nullptr;
}
