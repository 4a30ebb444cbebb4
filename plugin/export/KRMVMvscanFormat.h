// The pieces of the note-export file, as the partner application reads them.
//
// Every function returns UTF-8 bytes ready to append. CR LF stands only where
// the format has it; notes follow each other and the end element without
// separators. The texts are the partner format's own and must not change by
// a byte: the partner application's import depends on them. Pure functions;
// nothing here touches a file or throws.
#pragma once

#include <QByteArray>
#include <QString>

namespace krmv::mvscan {

// The partner application's bundle identifier and the two DTD URLs (build settings).
QString partnerBundleIdentifier();
QByteArray exportDtdUrl();
QByteArray noteDtdUrl();

inline constexpr char kMimePdf[] = "application/pdf";
inline constexpr char kMimeJpeg[] = "image/jpeg";

// XML declaration, document type and export element start, each ending in CR LF.
QByteArray headText(const QString& exportDate);
// "</mv-export>".
QByteArray endText();

// The export date "%d%d%dT%d%d%dZ" (year, month 1-12, day, hour, minute,
// second, no leading zeros).
QString exportDateText(int year, int month, int day, int hour, int minute, int second);

// The text after "scan." in a note's source element, by "Document Type":
// 1 "businesscard", 2 "receipt", 3 "photo", anything else "document".
QString typeWordForDocumentType(int documentType);

// Element content escaping (& < > become entity references), so that a file
// name holding them still gives a well-formed note.
QString escapeXmlText(const QString& text);
// The note title: the last path component without its extension, escaped.
QString noteTitleForPath(const QString& path);

// '<mv-media type ="<mime>" hash="<md5hex>"/>'.
QByteArray mediaTag(const char* mime, const QByteArray& md5Hex);
// The note content holding `mediaTags` (one or more media tags, no separators).
QByteArray contentText(const QByteArray& mediaTags);

// The head of a note up to "</note-attributes>": title, content, type word,
// page count.
QByteArray noteAttributesHead(const QString& title, const QByteArray& content, const QString& typeWord,
                              int pageCount);
// '<resource><data encoding="base64">' CR LF: opens one resource's data.
QByteArray resourceDataStart();
// '</data><mime>%@</mime></resource>' (the PDF note puts CR LF before it).
QByteArray resourceEnd(const char* mime);
// "</note>".
QByteArray noteEnd();

}  // namespace krmv::mvscan
