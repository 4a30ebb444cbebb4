#include "KRConfigDefaultProfiles.h"

#include <QDir>
#include <QUrl>

#include <initializer_list>
#include <utility>

#include "KRCommonPaths.h"
#include "KRConfigInternal.h"
#include "KRExtAppRegistry.h"
#include "KRLogGlobals.h"
#include "KrFolders.h"
#include "NConfigMethods.h"

namespace kr::config {

namespace {

using Settings = std::initializer_list<std::pair<unsigned long, long>>;

// ----- settings: the candidate applications --------------------------------
// The maker's office applications (folder, mail, printing) lie at the fixed
// paths inside the folder that holds the manager's bundle where the discovery
// pass registers them, else they are found by identifier; they, the
// business-card application, the conversion tools and the card reader are
// the discovery pass's own (KRExtAppRegistry.h).
// Applications of the manager bundle's own extension list with settings of their own.
using extapps::kPartnerScanToId;
using extapps::kPartnerScanTo2Id;
constexpr const char* kDocumentServiceId = "com.korrivan.DocumentService";
// The desktop's photo-library application.
constexpr const char* kPhotoAppId = "org.gnome.Shotwell";

QString text(const char* s) { return QString::fromUtf8(s); }
QString installPath(const char* macPath) { return QString::fromStdString(kr::folders::mapMacPath(macPath)); }

class Maker {
 public:
  explicit Maker(QVariantMap* ordinary) : ordinary_(ordinary) {}

  // The extension list's command for a bundle identifier.
  bool command(const QString& bundleId, long* out) const {
    return ordinary_ && lists().extensionCommandForBundle(*ordinary_, bundleId, out);
  }

  // Adds a profile named `label` after the existing ones and applies `settings`;
  // false when nothing was added.
  bool add(const QString& label, Settings settings, long applicationId) {
    if (label.isEmpty()) return false;
    if (NConfigMethods::AddConfigSettingAtIndex(NConfigMethods::GetConfigSettingCount(), label) != 0) return false;
    if (applicationId >= 0) NConfigMethods::SetConfigAtIndex(next_, kind::ApplicationID, applicationId);
    for (const auto& [k, v] : settings) NConfigMethods::SetConfigAtIndex(next_, k, v);
    ++next_;
    return true;
  }

  // A listed application found at `paths` or by `bundleId`, labelled from `labelFiles`.
  void listed(const QStringList& paths, const QString& bundleId, std::initializer_list<const char*> labelFiles,
              Settings settings, bool onlyIfNotOlder = false) {
    const QString location = lists().findApplication(paths, bundleId, onlyIfNotOlder);
    long cmd = 0;
    if (location.isEmpty() || !command(bundleId, &cmd)) return;
    QString label;
    for (const char* file : labelFiles) {
      label = lists().applicationLabel(location, text(file));
      if (!label.isEmpty()) break;
    }
    add(label, settings, cmd);
  }

  QVariantMap* ordinary() const { return ordinary_; }

 private:
  QVariantMap* ordinary_;
  long next_ = 1;
};

}  // namespace

void createDefaultProfiles() {
  QUrl folderUrl;
  GetKRMainAppFolderURL(&folderUrl);
  if (folderUrl.isEmpty()) return;
  const QString folder = folderUrl.toLocalFile();
  auto inFolder = [&](const char* relative) { return QDir(folder).filePath(text(relative)); };

  Maker m(gPropertyListFenx);

  using extapps::kOfficeApps;
  const char* const kInfoLabel = extapps::kInfoSettingsFile;
  m.listed({inFolder(kOfficeApps[0].path)}, text(kOfficeApps[0].bundleId), {kInfoLabel}, {{kind::Resolutions, 5}});
  m.listed({inFolder(kOfficeApps[1].path)}, text(kOfficeApps[1].bundleId), {kInfoLabel}, {{kind::Resolutions, 1}});
  m.listed({inFolder(kOfficeApps[2].path)}, text(kOfficeApps[2].bundleId), {kInfoLabel},
           {{kind::SkipBlankPage, 0}, {kind::MukiHosei, 0}, {kind::Resolutions, 5}});

  m.listed({installPath(extapps::kCardApp.path)}, text(extapps::kCardApp.bundleId), {kInfoLabel},
           {{kind::Resolutions, 5}, {kind::ColorMode, 1}});

  for (const KRBundledExtApp& app : lists().bundledExtensionApps()) {
    long cmd = 0;
    if (!m.command(app.bundleId, &cmd)) continue;
    const QString label = lists().applicationLabel(app.location, app.labelPlist);
    if (app.bundleId == text(kPartnerScanTo2Id))
      m.add(label, {{kind::Resolutions, 5}, {kind::FileFormat, 1}}, cmd);
    else if (app.bundleId == text(kPartnerScanToId))
      m.add(label, {{kind::FileFormat, 2}, {kind::Resolutions, 5}}, cmd);
    else if (app.bundleId == text(kDocumentServiceId))
      m.add(label, {{kind::FileFormat, 1}, {kind::Resolutions, 5}}, cmd);
    else
      m.add(label, {}, cmd);
  }

  // The word-processor, spreadsheet and presentation tools.
  for (int i = 0; i < 3; ++i) {
    const extapps::OfficeApp& tool = extapps::kConvertTools[i].app;
    m.listed({installPath(tool.path)}, text(tool.bundleId),
             {extapps::kConvertSettingsFile, extapps::kConvertSettingsFile2}, {{kind::Resolutions, 5}}, true);
  }

  // "Page Size Code" values are popup positions; the setter stores their codes.
  // Kinds 26 and 27 share one key, so each set takes its own kind's size
  // (writing both would leave the overhead code in the ordinary set).
  const bool english = LANG_ID == 0;
  const bool overheadSet = gPropertyList && gPropertyList == gPropertyListLenk;
  const std::pair<unsigned long, long> pageSize =
      overheadSet ? std::pair<unsigned long, long>{kind::PageSizeCodeLenk, english ? 13 : 11}
                  : std::pair<unsigned long, long>{kind::PageSizeCode, english ? 10 : 8};
  m.listed({installPath(extapps::kReaderPaths[0]), installPath(extapps::kReaderPaths[1])}, text(extapps::kReaderId),
           {extapps::kReaderSettingsFile},
           {{kind::Resolutions, 5}, pageSize, {kind::ColorMode, 2}, {kind::ButtonDefination, 2}, {kind::QTbl, 1}});

  const QString photo = lists().findApplication({}, text(kPhotoAppId), false);
  if (!photo.isEmpty() && m.ordinary()) {
    QString name = lists().predefinedNameForLocation(*m.ordinary(), photo);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    m.add(name, {{kind::Resolutions, 5}}, 56);
  }
}

}  // namespace kr::config
