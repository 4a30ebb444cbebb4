/*
 * Turns a clicked label's text into an address and passes it to one process-wide opener. The three
 * fields differ in linkUrl() alone: the press handler and the validity check of the base class
 * serve them all. The opener is shared state behind a mutex, and an empty one means xdg-open.
 */
#include "KRMVLinkFields.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QMutex>
#include <QProcess>

#include "KrBundleCore.h"

namespace krmv {
namespace {

QMutex g_openerMutex;
KRMVLinkOpener g_opener;

bool defaultOpen(const QUrl& url) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

}  // namespace

void setLinkOpener(KRMVLinkOpener opener) {
  QMutexLocker lock(&g_openerMutex);
  g_opener = std::move(opener);
}

bool openLink(const QUrl& url) {
  KRMVLinkOpener opener;
  {
    QMutexLocker lock(&g_openerMutex);
    // The opener is copied under the lock and called after it is released, so an opener that
    // itself calls setLinkOpener does not deadlock.
    opener = g_opener;
  }
  return opener ? opener(url) : defaultOpen(url);
}

}  // namespace krmv

namespace {

// The address `text` stands for, or an invalid QUrl (a space, a bad scheme ...).
QUrl strictUrl(const QString& text) {
  QUrl url(text, QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

}  // namespace

KRMVUrlTextField::KRMVUrlTextField(QWidget* parent) : KRMVUrlTextField(QString(), parent) {}

KRMVUrlTextField::KRMVUrlTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFocusPolicy(Qt::NoFocus);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setCursor(Qt::PointingHandCursor);
}

QUrl KRMVUrlTextField::linkUrl() const {
  const QString t = text();
  return strictUrl(t.startsWith(QLatin1String("http")) ? t : QStringLiteral("http://%1").arg(t));
}

bool KRMVUrlTextField::openLinkUrl() const {
  const QUrl url = linkUrl();
  return url.isValid() && !url.isEmpty() && krmv::openLink(url);
}

void KRMVUrlTextField::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(e);
    return;
  }
  openLinkUrl();
  e->accept();
}

QUrl KRMVMailTextField::linkUrl() const { return strictUrl(QStringLiteral("mailto:") + text()); }

QUrl KRMVLicenceTextField::linkUrl() const {
  const QString path = QString::fromStdString(kr::bundle::mainBundle().resourcesPath()) + QStringLiteral("/EULA.rtf");
  const QFileInfo info(path);
  // Without the file the result is an invalid QUrl, which openLinkUrl refuses.
  return info.isFile() ? QUrl::fromLocalFile(info.absoluteFilePath()) : QUrl();
}
