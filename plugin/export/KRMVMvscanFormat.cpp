/*
 * Builds the text pieces of one export file, which the writer appends in a fixed order: head, then
 * for each note its attributes head, its resources and the note end, and last the end text. The
 * note content goes inside the attributes head and carries the media tags, so the digests must be
 * known before any resource data is written. No state is kept between calls.
 */
#include "KRMVMvscanFormat.h"

#include <QFileInfo>

namespace krmv::mvscan {

namespace {
constexpr char kCRLF[] = "\r\n";
constexpr char kApplication[] = "scanner.korrivan.mavlorin";
}  // namespace

QString partnerBundleIdentifier() { return QStringLiteral(KR_PARTNER_BUNDLE_ID); }
QByteArray exportDtdUrl() { return QByteArrayLiteral(KR_PARTNER_EXPORT_DTD_URL); }
QByteArray noteDtdUrl() { return QByteArrayLiteral(KR_PARTNER_MVML_DTD_URL); }

QByteArray headText(const QString& exportDate) {
  QByteArray out;
  out += "<?xml version=\"1.0\" encoding=\"UTF8\"?>";
  out += kCRLF;
  out += "<!DOCTYPE mv-export SYSTEM \"" + exportDtdUrl() + "\">";
  out += kCRLF;
  out += "<mv-export export-date=\"" + exportDate.toUtf8() + "\" application=\"" + kApplication +
         "\" version=\"1.0\">";
  out += kCRLF;
  return out;
}

QByteArray endText() { return QByteArrayLiteral("</mv-export>"); }

QString exportDateText(int year, int month, int day, int hour, int minute, int second) {
  // Each arg call fills the lowest marker left with plain digits, so 5 March 2014, 09:07:03 gives
  // "201435T973Z".
  return QStringLiteral("%1%2%3T%4%5%6Z").arg(year).arg(month).arg(day).arg(hour).arg(minute).arg(second);
}

QString typeWordForDocumentType(int documentType) {
  switch (documentType) {
    case 1: return QStringLiteral("businesscard");
    case 2: return QStringLiteral("receipt");
    case 3: return QStringLiteral("photo");
    default: return QStringLiteral("document");
  }
}

QString escapeXmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    // One pass over the input, so the "&" of an inserted entity is not escaped again.
    if (c == u'&') out += QStringLiteral("&amp;");
    else if (c == u'<') out += QStringLiteral("&lt;");
    else if (c == u'>') out += QStringLiteral("&gt;");
    else out += c;
  }
  return out;
}

QString noteTitleForPath(const QString& path) {
  // The last component without its extension: "a.b.pdf" gives "a.b".
  QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  // A name without a dot (-1) or with just a leading one (0, as in ".pdf") stays whole, so the
  // title is not emptied.
  if (dot > 0) name.truncate(dot);
  return escapeXmlText(name);
}

QByteArray mediaTag(const char* mime, const QByteArray& md5Hex) {
  return QByteArray("<mv-media type =\"") + mime + "\" hash=\"" + md5Hex + "\"/>";
}

QByteArray contentText(const QByteArray& mediaTags) {
  // CDATA lets a second XML document, with its own declaration, stand inside the element as text.
  QByteArray out = "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += kCRLF;
  out += "<!DOCTYPE mv-note SYSTEM \"" + noteDtdUrl() + "\">";
  out += kCRLF;
  out += kCRLF;
  out += "<mv-note>" + mediaTags + "</mv-note>]]></content>";
  return out;
}

QByteArray noteAttributesHead(const QString& title, const QByteArray& content, const QString& typeWord,
                              int pageCount) {
  // The title and type word go in as they are: the title must come escaped from noteTitleForPath.
  QByteArray out = "<note><title>" + title.toUtf8() + "</title>" + content;
  out += "<created></created><note-attributes><source-application>";
  out += kApplication;
  out += "</source-application><source>scan." + typeWord.toUtf8() + "</source>";
  out += QByteArray("<application-data key=\"") + kApplication + "\"><![CDATA[{\"NumberOfPages\":" +
         QByteArray::number(pageCount) + "}]]></application-data></note-attributes>";
  return out;
}

QByteArray resourceDataStart() { return QByteArray("<resource><data encoding=\"base64\">") + kCRLF; }

QByteArray resourceEnd(const char* mime) {
  return QByteArray("</data><mime>") + mime + "</mime></resource>";
}

QByteArray noteEnd() { return QByteArrayLiteral("</note>"); }

}  // namespace krmv::mvscan
