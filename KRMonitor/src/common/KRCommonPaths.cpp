/*
 * Builds paths from the running program's bundle and converts between inches and millimetres.
 * `bundlePath()` asks for the bundle at each call, so a changed main bundle takes effect at once.
 * Functions with a status return 0 or a negative code and leave the path building to plain string
 * joins; they don't test that the result exists.
 */
#include "KRCommonPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "KrBundleCore.h"
#include "KrPlistQt.h"

namespace {

constexpr int kParamErr = -50;
constexpr int kCannotMake = -4960;

QString bundlePath() { return QString::fromStdString(kr::bundle::mainBundle().path()); }

}  // namespace

int CreateUserHomeFolderPath(QString* outPath) {
  if (!outPath) return kParamErr;
  std::string home;
  if (int st = CreateUserHomeFolderPath(home)) return st;
  *outPath = QFile::decodeName(QByteArray::fromStdString(home));
  // An empty path counts as a failure, yet `*outPath` has been overwritten by then.
  return outPath->isEmpty() ? kParamErr : 0;
}

int GetDylibPath(const QString& relativePath, QString* outPath) {
  if (relativePath.isNull() || !outPath) return kParamErr;
  const QString b = bundlePath();
  if (b.isEmpty()) return kCannotMake;
  *outPath = b + (relativePath.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relativePath;
  return 0;
}

int GetKRMainAppFolderURL(QUrl* outUrl) {
  if (!outUrl) return 0;
  const QString b = bundlePath();
  *outUrl = b.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(b).absolutePath());
  return 0;
}

int KRGetInfoPlistFromAppURL(QVariantMap* outList, const QUrl& appUrl) {
  if (!outList || !appUrl.isLocalFile()) return kParamErr;
  // Parsed into a local map, so a file that cannot be read leaves `*outList` as it was.
  QVariantMap info;
  if (kr::plist::readPlistDictionary(appUrl.toLocalFile() + QStringLiteral("/Contents/Info.plist"), &info) !=
      kr::plist::PlistStatus::Ok)
    return kCannotMake;
  *outList = info;
  return 0;
}

QString KRPictureModelFolder(int t) {
  if (t >= 0 && t <= 2) return QStringLiteral("RvxM/");
  if (t >= 10 && t <= 13) return QStringLiteral("RellM/");
  if (t == 16) return QStringLiteral("Yumbo/");
  if (t == 20 || t == 21) return QStringLiteral("TavoM/");
  if (t == 22 || t == 23) return QStringLiteral("Norla/");
  if (t == 40) return QStringLiteral("Lenk/");
  return QStringLiteral("Pask/");
}

QString CreatePicturePath(int hardwareType, const QString& fileName, bool withModelFolder) {
  QString p = bundlePath() + QStringLiteral("/Contents/Resources/Pictures/");
  if (withModelFolder) p += KRPictureModelFolder(hardwareType);
  return p + fileName;
}

double GetMM(double inches) { return inches * 25.4; }

double GetInch(double millimetres) {
  // A tiny allowance keeps values such as 2.54 mm (0.1 in, 9.999… in binary)
  // from being cut one hundredth too low.
  const double hundredths = millimetres / 25.4 * 100.0;
  // The allowance takes the sign of the value because trunc cuts towards zero: -2.54 mm gives
  // -0.1, the mirror of 2.54 mm. 30 mm is 118.11 hundredths, cut to 118, so 1.18.
  return std::trunc(hundredths + (hundredths >= 0 ? 1e-9 : -1e-9)) / 100.0;
}
