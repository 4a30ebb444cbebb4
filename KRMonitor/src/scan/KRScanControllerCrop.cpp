// The crop tool's exchange: whether an automatic crop of the job failed
// (asked by the finish when "Crop Report" is on), where the overhead-model
// sheets lie, the hand-over of one face through the crop information file,
// the take-back of the edited result, deleted faces and the clean-up after
// the crop tool quit. The crop combination is not built yet.
//
// The crop information file comes back from another program: its paths are
// taken only when they name a file the sheet already had (what the hand-over
// wrote) or lie inside the manager's temporary folder, both after resolving.
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCropConfigController.h"
#include "KRLog.h"
#include "KRMonitorSend.h"
#include "KRScanController.h"
#include "KRTempFile.h"
#include "KrFourCC.h"
#include "KrPrefsInteger.h"

namespace {

namespace fs = std::filesystem;

// Crop information file kinds (KRCropConfigController::getKeyString).
enum : unsigned {
  // The numbers go to KRCropConfigController as they stand, so an entry must keep its value. Kinds
  // 0 to 6, 8 and 23 are stored once for the file; 7, 11 and 20 to 22 are stored per crop image.
  kOriginalImagePath = 0,
  kCropMode = 1,
  kEditedConfirm = 2,
  kOriginalImageIndex = 3,
  kScannedCount = 4,
  kSelectedCropImageIndex = 5,
  kDeviceType = 6,
  kHasBigPage = 7,
  kFace = 8,
  kRect = 11,
  kCropImagePath = 20,
  kPreviewImagePath = 21,
  kCardModeImagePath = 22,
  kScanningSettings = 23,
};

// A position record: eight 32-bit coordinates (left upper x, y, right upper
// x, y, left bottom x, y, right bottom x, y), 80 bytes with the rest zero.
constexpr size_t kPositionRecordSize = 80;
using Corners = std::array<int32_t, 8>;
// The "Rect" kinds of the eight coordinates, in the record's order.
constexpr std::array<unsigned, 8> kRectKinds = {12, 13, 14, 15, 18, 19, 16, 17};

// Page-size codes for which no page size is handed over.
constexpr int32_t kPageSizeCodeNoSize1 = 0x8040;
constexpr int32_t kPageSizeCodeNoSize2 = 0x8041;

// The overhead model's hardware type.
constexpr int32_t kKRHardwareTypeOverhead = 40;
// The job error of a stopped countdown.
constexpr uint32_t kErrCountdownStopped = 99;

// The front of `sheet` failed: it has an original file, was not dropped as
// blank, and a card failed or (without cards) its own crop failed.
bool frontFailed(const KR_SHEET_IMG& sheet) {
  if (sheet.urlResultFront[2].empty() || sheet.bFrontBlank) return false;
  // With cards, the flag of the front itself is ignored and the cards decide alone.
  if (sheet.arrPieces.empty()) return sheet.bFrontFlagged;
  for (const KR_MULTICROP_PIECE& card : sheet.arrPieces)
    if (card.bFailed) return true;
  return false;
}

// Cards are not looked at here: they count with the front, so a failed card is reported once, by
// frontFailed.
bool backFailed(const KR_SHEET_IMG& sheet) {
  return !sheet.urlResultBack[2].empty() && !sheet.bBackBlank && sheet.bBackFlagged;
}

}  // namespace

// Returns 1 at the first failed face and 0 for an empty job. It works on a snapshot of the list
// and skips null entries.
int KRScanController::isCropFailed() {
  for (const KR_SHEET_IMG* sheet : m_arrSheetImage.snapshot()) {
    if (sheet && (frontFailed(*sheet) || backFailed(*sheet))) return 1;
  }
  return 0;
}

// Finds the overhead-model sheets among all sheets. index gets the list position of the first one,
// scanCount grows by their number and selectIndex by those before m_nLenkImgIndex. With another
// model's sheet at 0, overhead sheets at 1 to 3 and m_nLenkImgIndex 3, the result is index 1,
// selectIndex +2 and scanCount +3. The two counters are added to, not set, so the caller must
// start them at 0.
bool KRScanController::getLenkSheetImgIndexAndCount(uint32_t* index, uint32_t* selectIndex, uint32_t* scanCount) {
  if (!index || !selectIndex || !scanCount) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing, "iFirstIndex or iSelectIndex or iScanCount is NULL");
    return false;
  }
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
  bool found = false;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const KR_SHEET_IMG* sheet = sheets[i];
    // A null entry ends the search with false, although the counters may already have grown; they
    // mean nothing then.
    if (!sheet) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRScanErrMissing, "pSheetIMGPtr is NULL");
      return false;
    }
    if (sheet->iHardwareType != kKRHardwareTypeOverhead) continue;
    if (!found) *index = static_cast<uint32_t>(i);
    found = true;
    // The signed comparison matters: with m_nLenkImgIndex at -1 no sheet counts as lying before
    // it.
    if (static_cast<int64_t>(i) < m_nLenkImgIndex) ++*selectIndex;
    ++*scanCount;
  }
  return found;
}

// ----- hand-over ---------------------------------------------------------------------------

namespace {

QString pathString(const fs::path& p) { return QString::fromStdString(p.string()); }

// The "Rect" dictionary of a position record.
QVariantMap rectOf(const void* position) {
  Corners c{};
  // Copies the first 32 bytes of the record. The pointer must not be null; setSheetImgToDict skips
  // those.
  std::memcpy(c.data(), position, sizeof(c));
  QVariantMap rect;
  // The kinds are not in ascending order: c[4] goes under 18 and c[6] under 16. cornersOf reads
  // back through the same table, so the order may change just in that one place.
  for (size_t i = 0; i < c.size(); ++i)
    rect.insert(KRCropConfigController::getKeyString(static_cast<short>(kRectKinds[i])), c[i]);
  return rect;
}

// One crop image's files and big-page flag; an empty path is left out.
void putCropImage(KRCropConfigController* crop, unsigned index, bool bigPage, const fs::path& result,
                  const fs::path& temporary, const fs::path& cardMode) {
  crop->setCropImageBoolInfo(index, kHasBigPage, bigPage);
  if (!result.empty()) crop->setCropImageInfo(index, kCropImagePath, pathString(result));
  if (!temporary.empty()) crop->setCropImageInfo(index, kPreviewImagePath, pathString(temporary));
  if (!cardMode.empty()) crop->setCropImageInfo(index, kCardModeImagePath, pathString(cardMode));
}

}  // namespace

// Writes the crop information file for one face: the indexes, the scan settings, then the sheet's
// files and positions. The first failing step sets st and the later ones are skipped, so the file
// is saved only when everything was collected. A missing sheet at arrIndex ends as
// kKRScanErrMissing without a save.
uint32_t KRScanController::setSettingToKRCropPlist(const QUrl& url, long arrIndex, int scanIndex, int cropIndex,
                                                   int scanCount, bool isFace) {
  // Runs before setScanSettingToDict, which reads the page-size code from the member settings.
  setPageSizeCodeToKRCropPlistOfIndexSheetImage(arrIndex);
  KRCropConfigController crop;
  crop.resetConfig();
  crop.setIntConfig(kOriginalImageIndex, scanIndex, nullptr);
  crop.setIntConfig(kSelectedCropImageIndex, cropIndex, nullptr);
  crop.setIntConfig(kScannedCount, scanCount, nullptr);
  uint32_t st = setScanSettingToDict(&crop);
  if (st == kKRScanResultOK) st = setSheetImgToDict(m_arrSheetImage.at(arrIndex), &crop, isFace);
  if (st == kKRScanResultOK) st = static_cast<uint32_t>(crop.saveConfig(url));
  // Reached on failure too, so the configuration is closed in each case.
  crop.closeConfig();
  return st;
}

uint32_t KRScanController::setScanSettingToDict(KRCropConfigController* crop) {
  if (!crop) return kKRScanErrMissing;
  const KRScanningSettingForKRCrop& s = m_ScanningSettingForKRCrop;
  QVariantMap settings;
  // Fails when a kind has no key. The && chains then stop at once and ok stays false, so an
  // incomplete dictionary is not handed to crop.
  auto put = [&settings](short kind, const QVariant& value) {
    const QString key = KRCropConfigController::getKeyString(kind);
    if (key.isNull()) return false;
    settings.insert(key, value);
    return true;
  };
  bool ok = put(24, s.iScanMode) && put(26, s.iResolution) && put(27, s.iFileFormat) && put(29, s.iColorMode) &&
            put(30, 0) && put(31, s.iKatamukihosei) && put(32, s.iCardMode) && put(33, s.iMojikukiri) &&
            put(34, s.iMonoLevel) && put(35, s.iPageSizeCode) && put(36, s.iCompressQTbl) &&
            put(37, s.iCMCompressQTbl);
  // For the two codes without a size, kind 38 is left out altogether and ok stays true.
  if (ok && s.iPageSizeCode != kPageSizeCodeNoSize1 && s.iPageSizeCode != kPageSizeCodeNoSize2) {
    const QString height = KRCropConfigController::getKeyString(46);
    const QString width = KRCropConfigController::getKeyString(45);
    ok = !height.isNull() && !width.isNull() &&
         put(38, QVariantMap{{height, s.dPageSizeHeight}, {width, s.dPageSizeWidth}});
  }
  ok = ok && put(39, s.iIsDoMukihosei) && put(40, s.iResourceID) && put(41, s.bIsEnglishVersion) &&
       put(42, s.iIsDoMarkerOCR == 1 || s.iIsDoSearchablePDF == 1) && put(43, s.iOCRLanguageID);
  if (!ok) return kKRScanErrMissing;
  return crop->setDictConfig(kScanningSettings, &settings, nullptr) == 0 ? kKRScanResultOK : kKRScanErrMissing;
}

// Describes one face to the crop tool. Without cards the face is the single crop image 0; with
// cards each card is a crop image, numbered in list order, whichever face was asked for. With
// another ucMultiCrop value no crop image is written, but the result is still OK.
uint32_t KRScanController::setSheetImgToDict(const KR_SHEET_IMG* sheet, KRCropConfigController* crop, bool isFace) {
  if (!sheet || !crop) return kKRScanErrMissing;
  // Of a face's three files, 0 is the result, 1 the card-mode file and 2 the original; the preview
  // is a separate member.
  const fs::path* files = isFace ? sheet->urlResultFront : sheet->urlResultBack;
  const fs::path& temporary = isFace ? sheet->urlPageFront : sheet->urlPageBack;
  const void* position = isFace ? sheet->pCropPositionFront : sheet->pCropPositionBack;
  if (!files[2].empty()) crop->setStringConfig(kOriginalImagePath, pathString(files[2]), nullptr);
  crop->setIntConfig(kCropMode, sheet->ucMultiCrop, nullptr);
  crop->setBoolConfig(kEditedConfirm, isFace ? sheet->bFrontState : sheet->bBackState, nullptr);
  crop->setIntConfig(kDeviceType, sheet->iHardwareType, nullptr);
  crop->setBoolConfig(kFace, isFace, nullptr);

  // One entry per crop image. Its size before the push_back serves as the index of the next image,
  // so files and rectangles get matching numbers.
  std::vector<const void*> positions;
  if (sheet->ucMultiCrop == 1) {
    for (const KR_MULTICROP_PIECE& card : sheet->arrPieces) {
      // A card orders its files differently from a face: 2 is the result, 0 the preview and 1 the
      // card-mode file. updateToSheetImg writes them back in the same order.
      putCropImage(crop, static_cast<unsigned>(positions.size()), card.bBigPage, card.url[2], card.url[0],
                   card.url[1]);
      positions.push_back(card.pCropPosition);
    }
  } else if (sheet->ucMultiCrop == 0) {
    putCropImage(crop, 0, isFace ? sheet->bFrontBigPage : sheet->bBackBigPage, files[0], temporary, files[1]);
    positions.push_back(position);
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    // The image keeps its index but gets no "Rect"; cornersOf refuses an image that comes back
    // without one.
    if (!positions[i]) continue;
    const QVariantMap rect = rectOf(positions[i]);
    if (crop->setCropImageRectInfo(static_cast<unsigned>(i), kRect, &rect) != 0) return kKRScanErrMissing;
  }
  return kKRScanResultOK;
}

// ----- take-back -------------------------------------------------------------------------

namespace {

// One crop image as the crop tool returned it.
struct ReturnedImage {
  // The paths have passed PathGate; an empty one means the file named none.
  fs::path result, temporary, cardMode;
  bool bigPage = false;
  Corners corners{};
};

std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical follows links and removes ".." also when the last parts of the path do not
  // exist, so a path can be judged before its file is there.
  fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) return std::nullopt;
  return r;
}

// Compares part by part instead of by text, so "/tmp/kr2/x" does not count as inside "/tmp/kr".
// The folder itself is not inside either: something must remain of the file's path. Both arguments
// must be resolved already, or ".." would pass as an ordinary part.
bool isInside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty() && std::next(d) == folder.end()) break;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

// Decides which paths of the crop information file are taken: the sheet's
// own files before the take-back, or files inside the temporary folder.
class PathGate {
 public:
  // Collects the resolved paths the sheet holds at this moment, so the gate must be built before
  // the sheet is changed.
  explicit PathGate(const KR_SHEET_IMG& sheet) {
    auto add = [this](const fs::path& p) {
      if (p.empty()) return;
      if (auto r = resolved(p)) known_.push_back(*r);
    };
    for (const fs::path& p : sheet.urlResultFront) add(p);
    for (const fs::path& p : sheet.urlResultBack) add(p);
    add(sheet.urlPageFront);
    add(sheet.urlPageBack);
    for (const KR_MULTICROP_PIECE& card : sheet.arrPieces)
      for (const fs::path& p : card.url) add(p);
    std::string temp;
    // If the temporary folder cannot be had or resolved, tempFolder_ stays empty and just the
    // sheet's own files are admitted.
    if (GetTempFolder(temp, nullptr) == 0) {
      if (auto r = resolved(temp)) tempFolder_ = *r;
    }
  }
  // `text` as a path, empty for none; nullopt when refused.
  std::optional<fs::path> admit(const QString& text) const {
    // An empty path is a valid answer and differs from nullopt, which makes the caller refuse the
    // image.
    if (text.isEmpty()) return fs::path();
    const fs::path p = fs::path(text.toStdString());
    // Resolving a relative path would tie it to the working directory of this process, which the
    // other program does not know.
    if (!p.is_absolute()) return std::nullopt;
    const auto r = resolved(p);
    if (!r) return std::nullopt;
    // The comparison uses the resolved form, while the path is returned as the file spells it.
    for (const fs::path& k : known_)
      if (*r == k) return p;
    // The test for an empty folder is needed: isInside has no parts to compare then and would
    // accept any path.
    if (!tempFolder_.empty() && isInside(*r, tempFolder_)) return p;
    return std::nullopt;
  }

 private:
  std::vector<fs::path> known_;
  fs::path tempFolder_;
};

// The coordinates of crop image `index`'s "Rect"; nullopt when it or one of
// its coordinates is missing or not a number.
std::optional<Corners> cornersOf(const KRCropConfigController& crop, unsigned index) {
  QVariantMap rect;
  crop.getCropImageRectInfo(index, kRect, &rect);
  if (rect.isEmpty()) return std::nullopt;
  Corners c{};
  for (size_t i = 0; i < c.size(); ++i) {
    const QString key = KRCropConfigController::getKeyString(static_cast<short>(kRectKinds[i]));
    const auto it = rect.constFind(key);
    if (it == rect.constEnd()) return std::nullopt;
    // A value that is not an exact number makes the whole rectangle fail instead of being taken as
    // 0.
    const std::optional<int32_t> n = kr::prefs::readInteger(*it, kr::prefs::IntegerMode::ExactNumber);
    if (!n) return std::nullopt;
    c[i] = *n;
  }
  return c;
}

std::optional<ReturnedImage> returnedImage(const KRCropConfigController& crop, unsigned index,
                                           const PathGate& gate) {
  ReturnedImage image;
  QString text;
  crop.getCropImageInfo(index, kCropImagePath, &text);
  auto result = gate.admit(text);
  crop.getCropImageInfo(index, kPreviewImagePath, &text);
  auto temporary = gate.admit(text);
  crop.getCropImageInfo(index, kCardModeImagePath, &text);
  auto cardMode = gate.admit(text);
  const auto corners = cornersOf(crop, index);
  // One refused path or a missing corner rejects the whole image, and updateToSheetImg then
  // rejects the whole file.
  if (!result || !temporary || !cardMode || !corners) return std::nullopt;
  image.result = *result;
  image.temporary = *temporary;
  image.cardMode = *cardMode;
  image.corners = *corners;
  crop.getCropImageBoolInfo(index, kHasBigPage, &image.bigPage);
  return image;
}

void* newPosition(const Corners& c) {
  // The corners fill the first 32 of 80 bytes and calloc leaves the rest zero. The caller owns the
  // record and frees it with freePosition. A failed allocation gives null, which setSheetImgToDict
  // treats as no position.
  void* record = std::calloc(1, kPositionRecordSize);
  if (record) std::memcpy(record, c.data(), sizeof(c));
  return record;
}

// Takes the pointer by reference and sets it to null, so a second call does nothing harmful and no
// owner keeps a freed record.
void freePosition(void*& position) {
  std::free(position);
  position = nullptr;
}

}  // namespace

// Takes the edited result of one face back into the sheet. An error from opening the file is
// returned unchanged. If arrIndex names no sheet, nothing is updated and the result is OK.
uint32_t KRScanController::getSettingFromKRCropPlist(const QUrl& url, long arrIndex, bool isFace) {
  KRCropConfigController crop;
  const uint32_t opened = crop.openConfig(url);
  if (opened != 0) return opened;
  uint32_t st = kKRScanResultOK;
  if (KR_SHEET_IMG* sheet = m_arrSheetImage.at(arrIndex)) st = updateToSheetImg(sheet, &crop, isFace);
  crop.closeConfig();
  return st;
}

// Works in two halves: read and check, then change. The images are gathered in a local list first;
// once the last check has passed, flags, face count, files and positions are replaced without a
// further way to fail.
uint32_t KRScanController::updateToSheetImg(KR_SHEET_IMG* sheet, const KRCropConfigController* crop, bool isFace) {
  if (!sheet || !crop) return kKRScanErrMissing;
  // Everything is read and checked before the sheet changes, so a refused
  // file leaves the sheet as it was.
  int kind = 0;
  if (crop->getIntConfig(kCropMode, &kind) != 0 || (kind != 0 && kind != 1)) return kKRScanErrUnknownValue;
  const int count = crop->getCropImgCount();
  // A single crop needs image 0; images.front() below depends on it.
  if (kind == 0 && count < 1) return kKRScanErrUnknownValue;
  const PathGate gate(*sheet);
  std::vector<ReturnedImage> images;
  // Without cards just image 0 is read, even when the file lists more.
  for (int i = 0; i < (kind == 1 ? count : 1); ++i) {
    auto image = returnedImage(*crop, static_cast<unsigned>(i), gate);
    if (!image) return kKRScanErrUnknownValue;
    images.push_back(*image);
  }
  bool edited = false;
  crop->getBoolConfig(kEditedConfirm, &edited);

  (isFace ? sheet->bFrontFlagged : sheet->bBackFlagged) = false;
  (isFace ? sheet->bFrontState : sheet->bBackState) = edited;
  // Takes the old share out of the face count, and the new one is added below. A two-sided sheet
  // with count 2 goes to 1 and back to 2 when its front returns as one image, or ends at 3 when it
  // returns as three cards. A sheet of cards that becomes a single image goes to 0 and then to 1.
  if (sheet->ucMultiCrop == 1)
    sheet->iFaceCount = 0;
  else if (sheet->ucMultiCrop == 0)
    sheet->iFaceCount -= 1;
  sheet->ucMultiCrop = static_cast<uint8_t>(kind);
  if (count > 0) {
    // The cards hold raw position pointers, which must be freed before the list that names them is
    // cleared.
    for (KR_MULTICROP_PIECE& card : sheet->arrPieces) freePosition(card.pCropPosition);
    sheet->arrPieces.clear();
  }

  if (kind == 1) {
    sheet->iFaceCount = count;
    for (const ReturnedImage& image : images) {
      KR_MULTICROP_PIECE card;
      card.url[0] = image.temporary;
      card.url[1] = image.cardMode;
      card.url[2] = image.result;
      card.bBigPage = image.bigPage;
      card.pCropPosition = newPosition(image.corners);
      // The copy in the list takes over the position pointer; the local card must not free it.
      sheet->arrPieces.push_back(card);
    }
    return kKRScanResultOK;
  }
  sheet->iFaceCount += 1;
  const ReturnedImage& image = images.front();
  // Entry 2, the original, is not touched, so the face can be cropped again from it.
  fs::path* files = isFace ? sheet->urlResultFront : sheet->urlResultBack;
  files[0] = image.result;
  // A big page keeps no card-mode file, whatever path was returned for it.
  files[1] = image.bigPage ? fs::path() : image.cardMode;
  (isFace ? sheet->urlPageFront : sheet->urlPageBack) = image.temporary;
  (isFace ? sheet->bFrontBigPage : sheet->bBackBigPage) = image.bigPage;
  void*& position = isFace ? sheet->pCropPositionFront : sheet->pCropPositionBack;
  // The old record goes first. If the new allocation fails, the sheet has no position rather than
  // a stale one.
  freePosition(position);
  position = newPosition(image.corners);
  return kKRScanResultOK;
}

// ----- deleted faces and the crop tool's end -----------------------------------------------

namespace {

// Removes the file unless DELETE_FILE_MODE keeps files, then forgets it.
void deleteFile(fs::path& file) {
  if (!file.empty() && DELETE_FILE_MODE == 0) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  file.clear();
}

}  // namespace

// Deletes one face with its files, position and flags, and drops the sheet when no face is left.
// On a two-sided sheet with a count of 2, deleting the back leaves 1 and the sheet stays; deleting
// the front after that gives 0 and the sheet goes.
uint32_t KRScanController::removeSheetImageForKRCrop(long index, bool isFace) {
  KR_SHEET_IMG* sheet = m_arrSheetImage.at(index);
  if (!sheet) return kKRScanErrMissing;
  fs::path* files = isFace ? sheet->urlResultFront : sheet->urlResultBack;
  deleteFile(files[2]);
  deleteFile(isFace ? sheet->urlPageFront : sheet->urlPageBack);
  deleteFile(files[1]);
  deleteFile(files[0]);
  freePosition(isFace ? sheet->pCropPositionFront : sheet->pCropPositionBack);
  (isFace ? sheet->bFrontBlank : sheet->bBackBlank) = false;
  (isFace ? sheet->bFrontFlagged : sheet->bBackFlagged) = false;
  (isFace ? sheet->bFrontBigPage : sheet->bBackBigPage) = false;
  (isFace ? sheet->bFrontState : sheet->bBackState) = false;
  // Cards belong to the front, so deleting it takes them all and sets the count to 0 instead of
  // lowering it by one.
  if (isFace && sheet->ucMultiCrop == 1) {
    for (KR_MULTICROP_PIECE& card : sheet->arrPieces) {
      for (fs::path& file : card.url) deleteFile(file);
      freePosition(card.pCropPosition);
    }
    sheet->arrPieces.clear();
    sheet->iFaceCount = 0;
  } else if (!isFace || sheet->ucMultiCrop == 0) {
    sheet->iFaceCount -= 1;
  }
  // Last step, because the sheet pointer is not to be used after its entry is removed.
  if (sheet->iFaceCount <= 0) removeSheetImageWithIndex(index);
  return kKRScanResultOK;
}

// Ends the job after the countdown was stopped. The error is stored before the notification is
// sent, so that a receiver reading m_lastKRReturn finds 99. Without a UI controller there is no
// timer to stop, but the error is still reported.
void KRScanController::LenkCountDownStopped() {
  if (m_pUIController) m_pUIController->timerScanStopTimer();
  m_lastKRReturn = kErrCountdownStopped;
  SendNotificationQueueToMonitor(kr::fourCC("soer"), 1);
}

// Puts overhead-model sheets back to one uncropped, unconfirmed face and then recomputes page
// count and thumbnail. With five sheets and index 3, command 2 resets sheets 3 and 4; any other
// command resets all five and clears m_bCroped.
void KRScanController::modifySheetImgFromIndexToEnd(long index) {
  const std::vector<KR_SHEET_IMG*> sheets = m_arrSheetImage.snapshot();
  // The sign is tested before the cast, which would turn a negative index into a huge one. An
  // index out of range changes nothing, not even the page count.
  if (index < 0 || static_cast<size_t>(index) >= sheets.size()) return;
  size_t start = static_cast<size_t>(index);
  if (m_nCropAppCommand != 2) {
    m_bCroped = false;
    start = 0;
  }
  for (size_t i = start; i < sheets.size(); ++i) {
    KR_SHEET_IMG* sheet = sheets[i];
    if (!sheet || sheet->iHardwareType != kKRHardwareTypeOverhead) continue;
    sheet->ucMultiCrop = 0;
    sheet->iFaceCount = 1;
    sheet->bFrontState = false;
  }
  QList<QUrl> results;
  // Collected after the reset, so the count reflects the sheets as they are now.
  getSheetIMGFilesURL(&results, 0);
  m_u32PageCnt = static_cast<uint32_t>(results.size());
  QList<QUrl> temporaries;
  getSheetIMGFilesURL(&temporaries, 1);
  // Taken after the list is built, so the lock is held just for the assignment. Without files the
  // thumbnail becomes an empty URL.
  std::lock_guard<std::mutex> lock(m_thumbNailLock);
  m_urlThumbNailForErrWnd = temporaries.isEmpty() ? QUrl() : temporaries.last();
}

