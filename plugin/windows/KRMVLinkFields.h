// Text fields that open what they show when clicked: a web address
// (KRMVUrlTextField), a mail address (KRMVMailTextField) and the licence
// agreement of the manager's bundle (KRMVLicenceTextField).
//
// The fields are read-only labels that never take the keyboard focus. A left
// click builds the address from the field's text and hands it to the link
// opener; an address that cannot be built opens nothing. The opener is one
// process-wide seam (by default xdg-open, started detached without a shell)
// that tests replace to record what would be opened. Main thread only.
#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

namespace krmv {
// Opens `url` with the desktop's default application; true when it was
// handed over.
using KRMVLinkOpener = std::function<bool(const QUrl& url)>;
// Installs an opener; an empty function restores the default.
void setLinkOpener(KRMVLinkOpener opener);
// Hands `url` to the current opener.
bool openLink(const QUrl& url);
}  // namespace krmv

class KRMVUrlTextField : public QLabel {
  Q_OBJECT
 public:
  explicit KRMVUrlTextField(QWidget* parent = nullptr);
  explicit KRMVUrlTextField(const QString& text, QWidget* parent = nullptr);

  // The address a click opens; an invalid QUrl when none can be built.
  // Web address: the text, with "http://" put in front unless its first four
  // characters are exactly "http".
  virtual QUrl linkUrl() const;
  // Opens linkUrl() when it is valid; true when it was handed to the opener.
  bool openLinkUrl() const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// "mailto:" followed by the text.
class KRMVMailTextField : public KRMVUrlTextField {
  Q_OBJECT
 public:
  using KRMVUrlTextField::KRMVUrlTextField;
  QUrl linkUrl() const override;
};

// The manager bundle's Resources/EULA.rtf as a file URL, when that file exists.
class KRMVLicenceTextField : public KRMVUrlTextField {
  Q_OBJECT
 public:
  using KRMVUrlTextField::KRMVUrlTextField;
  QUrl linkUrl() const override;
};
