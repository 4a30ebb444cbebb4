// Helpers the per-face output's files share (the dispatch and the savers);
// not part of the scan controller's interface.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>

#include "KRDevCtlTypes.h"

class KRScanController;

namespace kr::scan::faceout {

// The mobile model: its held-back sheets still give their front thumbnail.
inline constexpr uint8_t kHardwareTypeKiber = 30;
// Extension-application settings kinds read by the standard saver and checkPDF.
inline constexpr unsigned kExtAppKindFormat = 3;
inline constexpr unsigned kExtAppKindCardMode = 11;
inline constexpr unsigned kExtAppKindSplitPages = 18;
inline constexpr unsigned kExtAppKindCompression = 33;

uint32_t fourCC(const char (&code)[5]);
QUrl fileURL(const std::filesystem::path& p);
// `path` as a NUL-terminated UTF-8 text of a page record (cut at 255 bytes).
void copyPathText(char (&field)[256], const QString& path);
// A sheet's front page may be the thumbnail: not while it is held back after
// a multi-feed (the mobile model excepted).
bool frontThumbnailAllowed(const KR_SHEET_IMG& sheet, uint8_t hardwareType);
void setThumbnail(KRScanController& sc, const std::filesystem::path& source, bool blank);
// The sheet record of the face being saved (m_nLastestScanCount + m_DFCKStartIndex).
KR_SHEET_IMG* currentSheet(KRScanController& sc);

}  // namespace kr::scan::faceout
