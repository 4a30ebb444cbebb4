#include "KRMVMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

#include "KRMVCommonFuc.h"

namespace krmv {

namespace {

bool isFlag(QChar c) {
  return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || c == u'\'';
}

// One number through snprintf with a conversion this code builds itself, so
// the argument's type always matches it.
QString printNumber(const QString& flags, const QString& width, const QString& precision, QChar conv,
                    const QVariant& arg) {
  QByteArray conversion = "%" + flags.toLatin1() + width.toLatin1();
  if (!precision.isNull()) conversion += "." + precision.toLatin1();
  char buf[512];
  int n = 0;
  switch (conv.unicode()) {
    case 'd':
    case 'i':
      conversion += "lld";
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<long long>(arg.toLongLong()));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      conversion += "ll";
      conversion += static_cast<char>(conv.unicode());
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<unsigned long long>(arg.toLongLong()));
      break;
    case 'c':
      conversion += "c";
      n = std::snprintf(buf, sizeof buf, conversion.constData(), static_cast<int>(arg.toInt()));
      break;
    default:  // f F e E g G
      conversion += static_cast<char>(conv.unicode());
      n = std::snprintf(buf, sizeof buf, conversion.constData(), arg.toDouble());
      break;
  }
  if (n < 0) return {};
  return QString::fromLatin1(buf, std::min<int>(n, static_cast<int>(sizeof buf) - 1));
}

QString padText(QString text, const QString& flags, const QString& width, const QString& precision) {
  if (!precision.isNull()) text.truncate(precision.toInt());
  const int w = width.toInt();
  if (text.size() < w) {
    const QString pad(w - text.size(), u' ');
    text = flags.contains(u'-') ? text + pad : pad + text;
  }
  return text;
}

}  // namespace

QString formatMessage(const QString& format, const QVariantList& args) {
  QString out;
  qsizetype next = 0;  // the next argument of a conversion without a position
  const qsizetype n = format.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = format[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    // %[position$][flags][width][.precision][length]conversion
    qsizetype j = i + 1;
    qsizetype digitsEnd = j;
    while (digitsEnd < n && format[digitsEnd].isDigit()) ++digitsEnd;
    int position = 0;
    if (digitsEnd > j && digitsEnd < n && format[digitsEnd] == u'$') {
      position = format.mid(j, digitsEnd - j).toInt();
      j = digitsEnd + 1;
    }
    QString flags;
    while (j < n && isFlag(format[j])) flags += format[j++];
    QString width;
    while (j < n && format[j].isDigit()) width += format[j++];
    QString precision;
    if (j < n && format[j] == u'.') {
      ++j;
      precision = QStringLiteral("");
      while (j < n && format[j].isDigit()) precision += format[j++];
    }
    while (j < n && QStringLiteral("hlqLzjt").contains(format[j])) ++j;
    if (j >= n || !QStringLiteral("@diouxXcsSfFeEgG").contains(format[j])) {
      // Not a conversion this formatter knows (a '*' width among them): kept as written.
      out += format.mid(i, j - i);
      i = j;
      continue;
    }
    const QChar conv = format[j];
    const qsizetype argIndex = position > 0 ? position - 1 : next;
    if (argIndex < 0 || argIndex >= args.size()) {
      out += format.mid(i, j + 1 - i);  // no argument for it: left as it stands
    } else {
      const QVariant& arg = args[argIndex];
      if (conv == u'@' || conv == u's' || conv == u'S')
        out += padText(arg.toString(), flags, width, precision);
      else
        out += printNumber(flags, width, precision, conv, arg);
    }
    if (position == 0) ++next;
    i = j + 1;
  }
  return out;
}

}  // namespace krmv

namespace {

std::mutex g_presenterMutex;
KRMVAlertPresenter g_presenter;

int resultOf(QMessageBox& box, QAbstractButton* def, QAbstractButton* alt, QAbstractButton* other) {
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == alt) return kKRMVAlertAlternateReturn;
  if (clicked && clicked == other) return kKRMVAlertOtherReturn;
  if (clicked && clicked == def) return kKRMVAlertDefaultReturn;
  // Closed without a button: the escape button's answer.
  return alt ? kKRMVAlertAlternateReturn : kKRMVAlertDefaultReturn;
}

struct BoxButtons {
  QAbstractButton* def = nullptr;
  QAbstractButton* alt = nullptr;
  QAbstractButton* other = nullptr;
};

BoxButtons fillBox(QMessageBox& box, const KRMVAlertRequest& r) {
  box.setIcon(QMessageBox::Information);
  box.setText(r.title);
  box.setInformativeText(r.informativeText);
  box.setTextInteractionFlags(Qt::NoTextInteraction);
  BoxButtons b;
  const QString defTitle = r.defaultButton.isEmpty() ? QMessageBox::tr("OK") : r.defaultButton;
  b.def = box.addButton(defTitle, QMessageBox::AcceptRole);
  if (!r.alternateButton.isEmpty()) b.alt = box.addButton(r.alternateButton, QMessageBox::RejectRole);
  if (!r.otherButton.isEmpty()) b.other = box.addButton(r.otherButton, QMessageBox::DestructiveRole);
  box.setDefaultButton(static_cast<QPushButton*>(b.def));
  box.setEscapeButton(b.alt ? b.alt : b.def);
  return b;
}

int messageBoxPresenter(const KRMVAlertRequest& r) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No window system: nothing can be asked, so nothing counts as confirmed.
    krmv::KRMVConsoleLog("no window system for the alert");
    if (r.kind == KRMVAlertRequest::Kind::Sheet && r.didEnd) r.didEnd(kKRMVAlertAlternateReturn);
    return kKRMVAlertAlternateReturn;
  }
  if (r.kind == KRMVAlertRequest::Kind::Modal) {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    const BoxButtons b = fillBox(box, r);
    box.exec();
    return resultOf(box, b.def, b.alt, b.other);
  }
  auto* box = new QMessageBox(r.window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(r.window ? Qt::WindowModal : Qt::ApplicationModal);
  const BoxButtons b = fillBox(*box, r);
  auto didEnd = r.didEnd;
  QObject::connect(box, &QMessageBox::finished, box, [box, b, didEnd](int) {
    const int result = resultOf(*box, b.def, b.alt, b.other);
    if (didEnd) didEnd(result);
  });
  box->open();
  return 0;
}

int present(const KRMVAlertRequest& r) {
  KRMVAlertPresenter p;
  {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    p = g_presenter;
  }
  return p ? p(r) : messageBoxPresenter(r);
}

QString title() { return KRMVCommonFuc::localizedString(QStringLiteral("IDS_ALERT_MSG_TITLE")); }

// The text of an information message key, or a null string when it has none.
QString infoText(const QString& key, const QVariantList& args) {
  if (key.isNull()) return {};
  const QString text = KRMVCommonFuc::localizedString(key);
  if (text.isEmpty()) return {};
  return krmv::formatMessage(text, args);
}

}  // namespace

void KRMVMessage::setAlertPresenter(KRMVAlertPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterMutex);
  g_presenter = std::move(presenter);
}

int KRMVMessage::showAlert(const KRMVAlertRequest& request) { return present(request); }

QString KRMVMessage::defaultButtonKey(int id) {
  switch (id) {
    case kKRMVButtonCancel: return QStringLiteral("IDS_BUTTON_MSG_CANCEL");
    case kKRMVButtonYes: return QStringLiteral("IDS_BUTTON_MSG_YES");
    case kKRMVButtonNo: return QStringLiteral("IDS_BUTTON_MSG_NO");
    default: return QStringLiteral("IDS_BUTTON_MSG_OK");
  }
}

QString KRMVMessage::alternateButtonKey(int id) {
  switch (id) {
    case kKRMVButtonOK: return QStringLiteral("IDS_BUTTON_MSG_OK");
    case kKRMVButtonYes: return QStringLiteral("IDS_BUTTON_MSG_YES");
    case kKRMVButtonNo: return QStringLiteral("IDS_BUTTON_MSG_NO");
    default: return QStringLiteral("IDS_BUTTON_MSG_CANCEL");
  }
}

QString KRMVMessage::errorMessageText(int messageNumber, const QVariantList& args) {
  const QString undefined = QStringLiteral("Undefined Err:%1").arg(messageNumber, 4, 10, QLatin1Char('0'));
  if (messageNumber < 1 || messageNumber > 100) return undefined;
  const QString text =
      KRMVCommonFuc::localizedString(QStringLiteral("IDS_MSG_ERR_%1").arg(messageNumber, 4, 10, QLatin1Char('0')));
  if (text.isNull()) return QStringLiteral("No Resource");
  if (text.isEmpty()) return undefined;
  return krmv::formatMessage(text, args);
}

int KRMVMessage::ShowErrorMessage(int messageNumber, const QVariantList& args) {
  KRMVAlertRequest r;
  r.title = title();
  r.informativeText = errorMessageText(messageNumber, args);
  return present(r);
}

int KRMVMessage::ShowInfoMessage(const QString& messageKey, int defaultButton, int alternateButton,
                                 const QString& otherButton, const QVariantList& args) {
  const QString text = infoText(messageKey, args);
  if (text.isNull()) return ShowErrorMessage(6);
  KRMVAlertRequest r;
  r.title = title();
  r.informativeText = text;
  r.defaultButton = KRMVCommonFuc::localizedString(defaultButtonKey(defaultButton));
  r.alternateButton = KRMVCommonFuc::localizedString(alternateButtonKey(alternateButton));
  r.otherButton = otherButton;
  return present(r);
}

int KRMVMessage::ShowCMInfoMessageAlertSheet(QWidget* window, std::function<void(int result)> didEnd,
                                             const QString& messageKey, int defaultButton, int alternateButton,
                                             const QString& /*otherButton: not shown on a sheet*/,
                                             const QVariantList& args) {
  const QString text = infoText(messageKey, args);
  if (text.isNull()) {
    ShowErrorMessage(6);
    return -50;
  }
  KRMVAlertRequest r;
  r.kind = KRMVAlertRequest::Kind::Sheet;
  r.title = title();
  r.informativeText = text;
  r.defaultButton = KRMVCommonFuc::localizedString(defaultButtonKey(defaultButton));
  r.alternateButton = KRMVCommonFuc::localizedString(alternateButtonKey(alternateButton));
  r.window = window;
  r.didEnd = std::move(didEnd);
  present(r);
  return 0;
}
