/*
 * Builds a help address from a localized base and a page name, then passes it to a replaceable
 * opener. Every address goes through KROpenURL, so an installed opener sees the help pages and
 * other links alike.
 */
#include "KRHelpPage.h"

#include <QDesktopServices>

#include <filesystem>
#include <utility>

#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KrBundleCore.h"

namespace {

// A function-local static is built on first use, so an opener can be installed even during static
// initialization.
KRHelpOpener& opener() {
  static KRHelpOpener o;
  return o;
}

}  // namespace

void KRSetHelpOpener(KRHelpOpener o) { opener() = std::move(o); }

int LocateHelpPage(const QString& pageName) {
  const std::optional<QString> base = KRLocalizedStringIfPresent(QStringLiteral("HELP_LINK"));
  if (!base || base->isEmpty() || pageName.isNull()) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(-43), "get help link failed");
    return -43;
  }
  // One "/" between base and page, whatever either side brings; the scheme's
  // "//" in the base stays as it is.
  QString link = *base;
  while (link.endsWith(u'/')) link.chop(1);
  // A null name was refused above, but an empty one passes and opens the base without its trailing
  // slashes.
  QString page = pageName;
  while (page.startsWith(u'/')) page.remove(0, 1);
  if (!page.isEmpty()) link += u'/' + page;

  const QUrl url(link, QUrl::StrictMode);
  // A relative address can be valid to QUrl, so the scheme is checked separately.
  if (!url.isValid() || url.scheme().isEmpty()) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(-43), "get help URL failed");
    return -43;
  }
  if (!KROpenURL(url)) {
    const std::string msg = "open help URL failed, URL = " + url.toString().toStdString();
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(-38), msg.c_str());
    return -38;
  }
  return 0;
}

bool KROpenURL(const QUrl& url) { return opener() ? opener()(url) : QDesktopServices::openUrl(url); }

int RegistHelpBook() {
  const std::string& path = kr::bundle::mainBundle().path();
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing.
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return -50;
  return 0;
}
