// One page job, in the order the worker runs it: open the one-page PDF,
// render the page, marker OCR, character recognition, the time, the return
// to the launcher and the frees; and the scan type of a PDF's creator text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUrl>
#include <cstdlib>
#include <string>

#include "KrClock.h"
#include "KrMessageClient.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcPDFMaker.h"
#include "OCRClientLog.h"
#include "OCRProcessClient.h"

using namespace kr::ocrproto;
using kr::ocrclient::failureLog;
using kr::ocrclient::traceLog;

namespace {

// The models a PDF's creator text names after its last "#": the manager's
// hardware type (logged) and the scan type marker OCR is told.
struct CreatorModel {
  const char* text;
  int32_t deviceType;
  int32_t scanType;
};
constexpr CreatorModel kCreatorModels[] = {
    {"#Norla", 22, 1}, {"#Norlai", 23, 1}, {"#DweftMi", 15, 0},    {"#DweftM", 14, 0},      {"#TavoM", 20, 1},
    {"#VundM", 11, 0}, {"#RellM", 10, 0},  {"#HodanrevixM", 2, 0}, {"#Hodanrevix2M", 0, 0}, {"#Hodanrevix3M", 1, 0},
    {"#Kiber", 30, 1}, {"#Lenk", 40, 1},   {"#Yumbo", 16, 0},
};

// The job's PDF as the client may read it: a regular file of this user,
// opened read-only without following a link in its last component and
// without waiting on a FIFO. The descriptor, or -1 when it is no such file.
int openJobFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return -1;
  const int fd = open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The PDF layer reads the file through the descriptor that was checked, so
// what it reads is the file that passed the checks, whatever the path names now.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A media-box side truncated to an integer (0 for a side no int32 holds).
int32_t truncatedSide(float side) { return side >= 0.0f && side < 2147483520.0f ? static_cast<int32_t>(side) : 0; }

}  // namespace

int32_t OCRProcessClient::getScanTypeWithCreatorInfo(const QString& creator) {
  const qsizetype hash = creator.lastIndexOf(QLatin1Char('#'));
  const QString compared = hash < 0 ? creator : creator.mid(hash);
  int32_t deviceType = -1, scanType = 0;
  if (hash >= 0) {
    for (const CreatorModel& m : kCreatorModels) {
      if (compared == QLatin1String(m.text)) {
        deviceType = m.deviceType;
        scanType = m.scanType;
        break;
      }
    }
  }
  traceLog("OCRProcessClient pdfCreator = %s, DeviceType  = %d", compared.toUtf8().constData(), deviceType);
  return scanType;
}

void OCRProcessClient::sendPageObjToLauncher(const OCRPDFPageObject& job) {
  kr::messages::KrAppleEvent ev(kClassClient, kEventReturnPage);
  ev.returnId = 1;
  ev.setParam(kKeyPageArchive, job.encodeData());
  kr::messages::sendEvent(m_pParentID, ev);
  traceLog("OCRProcessClient sendPageObjToLauncher pageID = %d", job.nFileIndex());
}

void OCRProcessClient::doOCRJob(OCRPDFPageObject& job, QStringList& markers) {
  _STRUCTOCRPARM* const state = m_pStructOCRParam.get();
  const uint64_t start = kr::clock::current().monotonicMicros();
  traceLog("OCRProcessClient runOCRProcess do OCR pageID = %d", job.nFileIndex());
  job.setDataOCRResult({});
  job.setDataOCRMarkerResult({});
  job.setNMarkerErr(0);
  job.setNSearchableErr(0);
  markers.clear();

  KRSVC_PAGE_BITMAP bitmap{};
  KrSvcHandle image = nullptr;
  tagPAGEOCRWORDRESULT* words = nullptr;
  KrSvcPDFSourceRef document = nullptr;
  const int fd = openJobFile(job.pdfPath());
  const std::string readPath = fd >= 0 ? descriptorPath(fd) : std::string();

  if (fd < 0 || KrSvcPDFOpenDocumentWithURL(readPath, &document) != 0) {
    failureLog("OCRProcessClient CGPDFDocumentCreateWithURL Error: %s",
               QUrl::fromLocalFile(job.pdfPath()).toString().toUtf8().constData());
    job.setNMarkerErr(kPageErrOpenOrRender);
    job.setNSearchableErr(kPageErrOpenOrRender);
  } else if (KrSvcPDFAcquireBitmapWithQuartz(document, job.nPageIndex(), &bitmap, &image) != 0) {
    failureLog("OCRProcessClient KrSvcPDFAcquireBitmapWithQuartz Error");
    job.setNMarkerErr(kPageErrOpenOrRender);
    job.setNSearchableErr(kPageErrOpenOrRender);
  } else {
    if (job.nMarkerOCR() > 0 && bitmap.lBitsPerPixel == 32) {
      std::string creator;
      if (KrSvcPDFGetPDFAttributeWithQuartzByURL(readPath, kKrSvcPDFContextCreator, &creator) != 0) {
        job.setNMarkerErr(kPageErrCreator);
        failureLog("OCRProcessClient KrSvcOCRDoMarkerOCR Error: %d", job.nMarkerErr());
      } else {
        KRSVC_MARKER_OPTIONS options;
        options.scanType = getScanTypeWithCreatorInfo(QString::fromStdString(creator));
        const int16_t mode = job.nMarkerOCR() == 2 ? 1 : 0;
        const int32_t r = KrSvcOCRDoMarkerOCR(state, &bitmap, m_nLangID, options, mode, &markers);
        if (r != 0) {
          failureLog("OCRProcessClient KrSvcOCRDoMarkerOCR Error: %d", r);
        } else {
          QByteArray data;
          if (encodeMarkerResult(markers, &data) == 0) job.setDataOCRMarkerResult(data);
        }
        job.setNMarkerErr(r);
      }
    }
    if (job.bSearchable()) {
      KrSvcPDFRect box{};
      int32_t width = 0, height = 0;
      if (KrSvcPDFGetPageMediaBox(document, 0, &box) == 0) {
        width = truncatedSide(box.width);
        height = truncatedSide(box.height);
      }
      KrSvcPDFReleaseDocument(document);
      document = nullptr;
      int32_t r = KrSvcOCRDoSearchablePDF(state, &bitmap, m_nLangID, width, height, &words);
      if (r != 0) {
        failureLog("OCRProcessClient KrSvcOCRDoSearchablePDF Error: %d", r);
      } else {
        QByteArray data;
        r = KrSvcOCRGetDataFromResult(&data, words);
        if (r != 0) {
          failureLog("OCRProcessClient KrSvcOCRGetDataFromResult Error: %d", r);
        } else {
          job.setDataOCRResult(data);
        }
      }
      job.setNSearchableErr(r);
    }
  }

  job.setIOCRProcessTime(static_cast<int32_t>((kr::clock::current().monotonicMicros() - start) / 1000));
  traceLog("OCRProcessClient OCRProcessTime = %d", job.iOCRProcessTime());
  sendPageObjToLauncher(job);

  std::free(bitmap.pBits);
  if (image) {
    KrSvcHUnlock(image);
    KrSvcDisposeHandle(image);
  }
  KrSvcOCRFreeResult(state, &words);
  KrSvcPDFReleaseDocument(document);
  if (fd >= 0) close(fd);
}
