// The small views of the manager's dialogs and the picture helpers they use.
//
// KRTroubleShootTextField: a text that takes the focus and shows the
// pointing-hand cursor over its whole area. KRErrorMessageHelpTextField adds
// a help link: a mouse press opens the help page named by the localized text
// of its key (LocateHelpPage); without a key a press does nothing.
// KRErrorMessageWndTitleView draws its string in black in the application
// font, wrapped to its width, left-aligned and centred vertically.
// KRMultiFeedBackgroupColor lays a grey shade (0.325 grey at alpha 0.4) over
// whatever lies under it (a page image). Main thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

class KRTroubleShootTextField : public QLabel {
 public:
  explicit KRTroubleShootTextField(QWidget* parent = nullptr);
};

class KRErrorMessageHelpTextField : public KRTroubleShootTextField {
 public:
  explicit KRErrorMessageHelpTextField(QWidget* parent = nullptr);
  // The string-table key of the help page; a null or empty key removes the link.
  void setHelpLink(const QString& key);
  const QString& helpLink() const { return m_strHelpLinkKey; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString m_strHelpLinkKey;
};

class KRErrorMessageWndTitleView : public QWidget {
 public:
  explicit KRErrorMessageWndTitleView(QWidget* parent = nullptr);
  void setString(const QString& text);
  const QString& string() const { return m_string; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_string;
};

class KRMultiFeedBackgroupColor : public QWidget {
 public:
  explicit KRMultiFeedBackgroupColor(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The shade KRMultiFeedBackgroupColor fills with.
QColor KRMultiFeedShadeColor();

// A side × side picture of `icon` (drawn over the whole square); a null image
// for a null icon, a side below 1, or when the drawing cannot be done.
QImage CreateNSImageFromICON(const QIcon& icon, int side);

// The window picture `name` ("icon", "Delete", "Caution"): "<name>.png" of
// the main bundle's Contents/Resources/Pictures; a null image when it is
// missing or cannot be read.
QImage KRImageNamed(const QString& name);
