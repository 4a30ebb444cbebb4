/*
 * Checks export files of scanned notes and turns every note into a folder with its PDF or JPEG
 * files and a note.txt. The command line goes through runStandin, which hands one file after
 * another to importExportFile and logs each outcome. There ExportReader reads the XML as a stream
 * and writes the decoded resources into a temporary folder inside the output folder. A failed
 * check throws Refusal, whose text becomes the result's reason. Only when the export has been read
 * to its end does commitNotes rename the note folders into the output folder, so a file refused
 * while reading adds no note there.
 */
#include "KrPartnerImport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

#include <poppler-document.h>
#include <poppler-global.h>

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace kr::partner {
namespace {

const QString kApplication = QStringLiteral("scanner.korrivan.mavlorin");
const QString kPdfMime = QStringLiteral("application/pdf");
const QString kJpegMime = QStringLiteral("image/jpeg");
const QStringList kTypeWords = {QStringLiteral("document"), QStringLiteral("businesscard"),
                                QStringLiteral("receipt"), QStringLiteral("photo")};
// Counted in UTF-8 bytes, because Linux file systems commonly limit a name to 255 bytes, not
// characters. The rest leaves room for the number, the type word, ".pdf" or a suffix such as "
// (2)".
constexpr qsizetype kTitleBytes = 100;
constexpr qsizetype kOutChunk = 64 * 1024;

// Covers the C0 and C1 controls, DEL, and the Unicode line and paragraph separators U+2028 and
// U+2029, which some programs take as line breaks.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

// A name or value taken from the file, shortened for a log reason.
QString quoted(QStringView s) {
  QString t = s.left(40).toString();
  if (s.size() > 40) t += QStringLiteral("...");
  return u'"' + t + u'"';
}

// Strict Base64 (standard alphabet, "=" padding, zero pad bits) fed in pieces;
// whitespace may only stand before and after the encoded text, as the line
// breaks around it do. Decoded bytes go to the sink in chunks.
class Base64Decoder {
 public:
  using Sink = std::function<bool(const char*, qsizetype)>;
  explicit Base64Decoder(Sink sink) : sink_(std::move(sink)) { out_.reserve(kOutChunk + 3); }

  // A piece may end anywhere, even inside a group of four, since the open group is kept in quad_,
  // n_ and pad_ until the next call. False means bad text or a failed write; writeFailed tells the
  // two apart.
  bool feed(QStringView text) {
    for (QChar qc : text) {
      const char16_t c = qc.unicode();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // Whitespace after the first character closes the text: "QUJD" and a newline pass, but a
        // further "REVG" is refused at its R.
        if (started_) ended_ = true;
        continue;
      }
      if (ended_) return false;
      started_ = true;
      if (c == '=') {
        // Padding can only take the third and fourth place of a group, because a single character
        // carries six bits and so no whole byte.
        if (n_ < 2) return false;
        ++pad_;
        quad_[n_++] = 0;
      } else {
        const int v = value(c);
        // The second test refuses a character that follows padding in the same group, as in
        // "QQ=A".
        if (v < 0 || pad_ > 0) return false;
        quad_[n_++] = v;
      }
      if (n_ == 4 && !emitQuad()) return false;
    }
    return true;
  }

  // A group still open means the text was cut: "QUI" leaves n_ at 3 and is refused. Without this
  // call the last bytes, less than a chunk, would never reach the sink. Empty text passes and
  // gives no bytes.
  bool finish() { return n_ == 0 && flush(); }
  bool writeFailed() const { return writeFailed_; }

 private:
  static int value(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  }

  bool emitQuad() {
    const quint32 q = quint32(quad_[0]) << 18 | quint32(quad_[1]) << 12 | quint32(quad_[2]) << 6 | quint32(quad_[3]);
    // The bits that padding leaves over must be zero, so each byte string has just one accepted
    // encoding. "QQ==" gives 0x410000 and the byte 0x41; "QR==" gives 0x411000, whose low 16 bits
    // are not zero, and is refused.
    if ((pad_ == 2 && (q & 0xffff)) || (pad_ == 1 && (q & 0xff))) return false;
    out_.append(char(q >> 16));
    if (pad_ < 2) out_.append(char(q >> 8));
    if (pad_ < 1) out_.append(char(q));
    n_ = 0;
    if (pad_ > 0) ended_ = true;  // nothing but whitespace after the padding
    // Bytes are added in threes, so 65535 is still below kOutChunk and the next full group makes
    // 65538, which is what the sink then gets.
    return out_.size() < kOutChunk || flush();
  }

  bool flush() {
    if (out_.isEmpty()) return true;
    const bool ok = sink_(out_.constData(), out_.size());
    out_.clear();
    if (!ok) writeFailed_ = true;
    return ok;
  }

  Sink sink_;
  QByteArray out_;
  int quad_[4] = {};
  int n_ = 0;
  int pad_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool writeFailed_ = false;
};

// One mv-media tag of the content. Tags and resources are paired by position, and the type and
// hash given here must match those of the resource.
struct Media {
  QString type;
  QString hash;
};

// A decoded resource. Its md5 and size are those of the decoded bytes, and partPath is its
// temporary name until finishNote gives it the final one.
struct Resource {
  QString mime;
  QString md5;
  QByteArray head;  // the first bytes, for the format check
  qint64 size = 0;
  QString partPath;
};

// One note on its way from the XML to its folder. pagesClaimed stays -1 until application-data has
// been read.
struct Note {
  QString title;
  QString typeWord;
  int pagesClaimed = -1;
  std::vector<Media> media;
  std::vector<Resource> resources;
  QString folder;     // inside the temporary folder
  QString finalName;  // the folder's name in the notes folder
};

// Ends the import of a file; caught in importExportFile.
struct Refusal {
  QString reason;
};

// NewOnly makes the open fail if the file exists already. The flush is part of the result because
// write may only have filled QFile's buffer, so a full disk can first show there.
bool writeWhole(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(data) == data.size() && f.flush();
}

int pdfPageCount(const QString& path) {
  // Poppler's own messages about a damaged PDF are dropped; the caller learns of it from the
  // result -1.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
  return doc ? doc->pages() : -1;
}

// Reads one export file token by token; each resource's text is decoded into
// the note's temporary folder as soon as its data element has been read.
class ExportReader {
 public:
  // The reader is held by reference and must outlive this object.
  ExportReader(QXmlStreamReader& r, QString work) : r_(r), work_(std::move(work)) {}

  void run() {
    readProlog();
    if (r_.name() != u"mv-export") refuse(QStringLiteral("the root element is %1, not mv-export").arg(quoted(r_.name())));
    checkExportAttributes();
    while (nextChild()) {
      if (r_.name() != u"note") refuse(QStringLiteral("unexpected element %1 in mv-export").arg(quoted(r_.name())));
      readNote();
    }
    // Reads on after the root's end tag, so that anything wrong behind it, such as a second root
    // element, still refuses the file.
    while (next() != QXmlStreamReader::EndDocument) {
    }
  }

  // Results for importExportFile, to be used only after run has returned. A note enters the list
  // once it is complete, which is why its number while it is being read is notes.size() + 1.
  std::vector<Note> notes;
  int resources = 0;
  qint64 bytes = 0;

 private:
  [[noreturn]] void refuse(const QString& what) const {
    throw Refusal{inNote_ ? QStringLiteral("note %1: %2").arg(notes.size() + 1).arg(what) : what};
  }

  // The class takes every token of the export through here, so its other methods need not deal
  // with XML errors. The content of a note has a reader of its own and makes these checks itself.
  QXmlStreamReader::TokenType next() {
    const auto t = r_.readNext();
    if (t == QXmlStreamReader::Invalid) {
      if (r_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        refuse(QStringLiteral("the file ends before the export is complete"));
      refuse(QStringLiteral("not well-formed XML at line %1, column %2: %3")
                 .arg(r_.lineNumber())
                 .arg(r_.columnNumber())
                 .arg(r_.errorString()));
    }
    // The DTD is never fetched, so any entity other than the predefined ones is unknown.
    if (t == QXmlStreamReader::EntityReference)
      refuse(QStringLiteral("unknown entity %1 at line %2").arg(quoted(r_.name())).arg(r_.lineNumber()));
    return t;
  }

  // Moves to the next child element of the current one; false at its end.
  bool nextChild() {
    // Comments and processing instructions are passed over. The caller must read a child up to its
    // end tag before it asks for the next one; otherwise that end tag would be taken for the end
    // of the parent.
    for (;;) {
      const auto t = next();
      if (t == QXmlStreamReader::StartElement) return true;
      if (t == QXmlStreamReader::EndElement) return false;
      if (t == QXmlStreamReader::Characters && !r_.isWhitespace()) refuse(QStringLiteral("unexpected text between elements"));
    }
  }

  // The text of the current element, which must hold no element.
  QString readText() {
    // Copied because the view that name() returns does not outlast the next token, and the refusal
    // below still needs it.
    const QString element = r_.name().toString();
    QString text;
    for (;;) {
      const auto t = next();
      // Text may come in several tokens, for instance around a comment or a CDATA section, so the
      // parts are joined.
      if (t == QXmlStreamReader::Characters) text += r_.text();
      if (t == QXmlStreamReader::EndElement) return text;
      if (t == QXmlStreamReader::StartElement)
        refuse(QStringLiteral("%1 holds the element %2").arg(element, quoted(r_.name())));
    }
  }

  // Leaves the reader on the root's start tag, where run checks its name and attributes. A
  // document type is optional, but one that is there must name mv-export and declare no entities.
  void readProlog() {
    for (;;) {
      const auto t = next();
      if (t == QXmlStreamReader::StartElement) return;
      if (t == QXmlStreamReader::DTD) {
        if (r_.dtdName() != u"mv-export") refuse(QStringLiteral("the document type is not mv-export"));
        if (!r_.entityDeclarations().isEmpty()) refuse(QStringLiteral("the document type declares entities"));
      }
      if (t == QXmlStreamReader::EndDocument) refuse(QStringLiteral("the file holds no element"));
    }
  }

  void checkExportAttributes() {
    // Checks the form only: one to eight digits, T, one to six digits, Z. A missing attribute
    // reads as empty and fails here, as it does in the two comparisons below.
    static const QRegularExpression exportDate(QStringLiteral("^[0-9]{1,8}T[0-9]{1,6}Z$"));
    const QXmlStreamAttributes a = r_.attributes();
    if (!exportDate.match(a.value(QLatin1StringView("export-date"))).hasMatch())
      refuse(QStringLiteral("mv-export has no valid export-date"));
    if (a.value(QLatin1StringView("application")) != kApplication)
      refuse(QStringLiteral("mv-export's application is not %1").arg(kApplication));
    if (a.value(QLatin1StringView("version")) != u"1.0") refuse(QStringLiteral("mv-export's version is not 1.0"));
  }

  void readNote() {
    // Set before anything can fail, so that every refusal from here on names the note.
    inNote_ = true;
    Note note;
    note.folder = work_ + u'/' + QString::number(notes.size() + 1);
    if (!QDir().mkdir(note.folder)) refuse(QStringLiteral("cannot make a folder for it"));
    // title, content, an optional created, note-attributes, then the resources
    int stage = 0;
    while (nextChild()) {
      const QStringView name = r_.name();
      // Each branch asks for the stage it may follow, which fixes the order and bars repeats: a
      // second title arrives at stage 1 and ends in the last branch. Resources leave the stage at
      // 4, so there can be several.
      if (name == u"title" && stage == 0) {
        note.title = readText();
        stage = 1;
      } else if (name == u"content" && stage == 1) {
        readContent(note, readText());
        stage = 2;
      } else if (name == u"created" && stage == 2) {
        readText();
        stage = 3;
      } else if (name == u"note-attributes" && (stage == 2 || stage == 3)) {
        readNoteAttributes(note);
        stage = 4;
      } else if (name == u"resource" && stage == 4) {
        readResource(note);
      } else {
        refuse(QStringLiteral("unexpected element %1").arg(quoted(name)));
      }
    }
    if (stage < 1) refuse(QStringLiteral("no title"));
    if (stage < 2) refuse(QStringLiteral("no content"));
    if (stage < 4) refuse(QStringLiteral("no note-attributes"));
    // Must come before the push: finishNote and refuse take this note's number from notes.size() +
    // 1, and the push would raise it by one.
    finishNote(note);
    notes.push_back(std::move(note));
    inNote_ = false;
  }

  // The content is an XML document of its own: one mv-media tag per resource.
  void readContent(Note& note, const QString& text) {
    static const QRegularExpression md5Hex(QStringLiteral("^[0-9a-f]{32}$"));
    QXmlStreamReader in(text);
    // Counts the open elements: 0 before the root, 1 inside mv-note, 2 inside a mv-media tag. A
    // start tag at depth 1 must therefore be a media tag, and one at depth 2 is refused.
    int depth = 0;
    bool root = false;
    while (!in.atEnd()) {
      const auto t = in.readNext();
      if (t == QXmlStreamReader::Invalid) refuse(QStringLiteral("the content is not well-formed XML: %1").arg(in.errorString()));
      if (t == QXmlStreamReader::EntityReference) refuse(QStringLiteral("the content holds an unknown entity"));
      if (t == QXmlStreamReader::DTD) {
        if (in.dtdName() != u"mv-note") refuse(QStringLiteral("the content's document type is not mv-note"));
        if (!in.entityDeclarations().isEmpty()) refuse(QStringLiteral("the content's document type declares entities"));
      } else if (t == QXmlStreamReader::StartElement) {
        if (depth == 0 && in.name() != u"mv-note") refuse(QStringLiteral("the content's root is not mv-note"));
        if (depth == 1) {
          if (in.name() != u"mv-media") refuse(QStringLiteral("the content holds %1, not mv-media").arg(quoted(in.name())));
          Media m{in.attributes().value(QLatin1StringView("type")).toString(), in.attributes().value(QLatin1StringView("hash")).toString()};
          if (m.type.isEmpty()) refuse(QStringLiteral("media tag %1 has no type").arg(note.media.size() + 1));
          if (!md5Hex.match(m.hash).hasMatch())
            refuse(QStringLiteral("media tag %1 has no MD5 hash of 32 lower-case hex digits").arg(note.media.size() + 1));
          note.media.push_back(std::move(m));
        }
        if (depth == 2) refuse(QStringLiteral("a media tag holds an element"));
        root = true;
        ++depth;
      } else if (t == QXmlStreamReader::EndElement) {
        --depth;
      } else if (t == QXmlStreamReader::Characters && !in.isWhitespace()) {
        refuse(QStringLiteral("the content holds text outside its media tags"));
      }
    }
    if (!root) refuse(QStringLiteral("the content holds no mv-note"));
  }

  void readNoteAttributes(Note& note) {
    // The three children may come in any order but just once each; a repeated one fails its flag
    // test and is refused as unexpected.
    bool application = false, source = false, data = false;
    while (nextChild()) {
      const QString name = r_.name().toString();
      if (name == u"source-application" && !application) {
        if (readText() != kApplication) refuse(QStringLiteral("source-application is not %1").arg(kApplication));
        application = true;
      } else if (name == u"source" && !source) {
        const QString value = readText();
        // Drops the five characters of "scan.", so "scan.receipt" gives "receipt". The next line
        // checks the prefix and the word, and a refusal throws the note away with the value set
        // here.
        note.typeWord = value.mid(5);
        if (!value.startsWith(u"scan.") || !kTypeWords.contains(note.typeWord))
          refuse(QStringLiteral("source %1 is not scan.document, scan.businesscard, scan.receipt or scan.photo").arg(quoted(value)));
        source = true;
      } else if (name == u"application-data" && !data) {
        // The attribute must be read before readText, which moves the reader past the start tag.
        if (r_.attributes().value(QLatin1StringView("key")) != kApplication)
          refuse(QStringLiteral("application-data's key is not %1").arg(kApplication));
        const QJsonDocument json = QJsonDocument::fromJson(readText().toUtf8());
        const QJsonValue pages = json.object().value(QLatin1StringView("NumberOfPages"));
        // Anything but a number gives -1 and is refused. A whole number from 0 to 1000000 passes,
        // so the cast to int below is exact; 2.5 fails the floor test.
        const double n = pages.toDouble(-1);
        if (!json.isObject() || !pages.isDouble() || n < 0 || n > 1e6 || std::floor(n) != n)
          refuse(QStringLiteral("application-data holds no NumberOfPages count"));
        note.pagesClaimed = int(n);
        data = true;
      } else {
        refuse(QStringLiteral("unexpected element %1 in note-attributes").arg(quoted(name)));
      }
    }
    if (!application) refuse(QStringLiteral("note-attributes has no source-application"));
    if (!source) refuse(QStringLiteral("note-attributes has no source"));
    if (!data) refuse(QStringLiteral("note-attributes has no application-data"));
  }

  void readResource(Note& note) {
    // Counts from 1 for the messages; the matching tag is media[k - 1]. All tags are known by now,
    // because readNote accepts resources only after the content.
    const qsizetype k = qsizetype(note.resources.size()) + 1;
    if (k > qsizetype(note.media.size())) refuse(QStringLiteral("resource %1 has no media tag").arg(k));
    Resource res;
    bool data = false, mime = false;
    while (nextChild()) {
      if (r_.name() == u"data" && !data) {
        if (r_.attributes().value(QLatin1StringView("encoding")) != u"base64") refuse(QStringLiteral("resource %1's data is not base64").arg(k));
        readData(note, k, res);
        data = true;
      } else if (r_.name() == u"mime" && !mime) {
        res.mime = readText().trimmed();
        mime = true;
      } else {
        refuse(QStringLiteral("unexpected element %1 in resource %2").arg(quoted(r_.name())).arg(k));
      }
    }
    if (!data) refuse(QStringLiteral("resource %1 has no data").arg(k));
    if (!mime) refuse(QStringLiteral("resource %1 has no mime").arg(k));
    // Compared after the loop because data and mime may come in either order. The hash is checked
    // against the tag, and the first bytes must fit the declared format too, so a wrong mime is
    // not accepted just because the tag repeats it.
    const Media& tag = note.media[size_t(k - 1)];
    if (res.mime != kPdfMime && res.mime != kJpegMime)
      refuse(QStringLiteral("resource %1 has the unsupported mime %2").arg(k).arg(quoted(res.mime)));
    if (res.mime != tag.type) refuse(QStringLiteral("resource %1 mime does not match its media tag").arg(k));
    if (res.md5 != tag.hash) refuse(QStringLiteral("resource %1 MD5 does not match its media tag").arg(k));
    if (res.mime == kPdfMime && !res.head.startsWith("%PDF-")) refuse(QStringLiteral("resource %1 is not a PDF").arg(k));
    if (res.mime == kJpegMime && !res.head.startsWith("\xff\xd8\xff")) refuse(QStringLiteral("resource %1 is not a JPEG").arg(k));
    note.resources.push_back(std::move(res));
  }

  void readData(const Note& note, qsizetype k, Resource& res) {
    res.partPath = note.folder + QStringLiteral("/resource-%1.part").arg(k);
    QFile file(res.partPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      refuse(QStringLiteral("cannot write resource %1: %2").arg(k).arg(file.errorString()));
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Hash, head, size and file are all fed from the same decoded chunk, so they describe the same
    // bytes. The resource is never held in memory as a whole.
    Base64Decoder decoder([&](const char* p, qsizetype n) {
      md5.addData(QByteArrayView(p, n));
      if (res.head.size() < 8) res.head.append(p, std::min<qsizetype>(n, 8 - res.head.size()));
      res.size += n;
      return file.write(p, n) == n;
    });
    // The decoder returns false for both causes; writeFailed decides whether the message blames
    // the disk or the text.
    auto fail = [&] {
      if (decoder.writeFailed()) refuse(QStringLiteral("cannot write resource %1: %2").arg(k).arg(file.errorString()));
      refuse(QStringLiteral("resource %1 is not valid Base64").arg(k));
    };
    for (;;) {
      const auto t = next();
      if (t == QXmlStreamReader::EndElement) break;
      if (t == QXmlStreamReader::StartElement) refuse(QStringLiteral("resource %1's data holds an element").arg(k));
      if (t == QXmlStreamReader::Characters && !decoder.feed(r_.text())) fail();
    }
    if (!decoder.finish()) fail();
    // QFile may still hold bytes in its buffer, so a write error can show up only now. It must be
    // checked before the file counts as complete.
    if (!file.flush()) refuse(QStringLiteral("cannot write resource %1: %2").arg(k).arg(file.errorString()));
    file.close();
    res.md5 = QString::fromLatin1(md5.result().toHex());
    bytes += res.size;
  }

  // The checks over the whole note, then its files get their names and note.txt.
  void finishNote(Note& note) {
    const qsizetype count = qsizetype(note.resources.size());
    if (count == 0) refuse(QStringLiteral("no resource"));
    // Only too few resources are left to find here, since readResource has refused any beyond the
    // last tag.
    if (count < qsizetype(note.media.size()))
      refuse(QStringLiteral("%1 media tags but %2 resources").arg(note.media.size()).arg(count));
    const QString kind = note.resources.front().mime;
    for (qsizetype i = 1; i < count; ++i)
      if (note.resources[size_t(i)].mime != kind) refuse(QStringLiteral("resource %1 is not of resource 1's type").arg(i + 1));
    const QString title = safeTitle(note.title);
    QStringList names;
    // For a PDF the claimed count must equal the pages Poppler finds in the single file; for JPEG
    // it must equal the number of resources, as each is one page.
    if (kind == kPdfMime) {
      if (count > 1) refuse(QStringLiteral("a PDF note holds %1 resources").arg(count));
      const int pages = pdfPageCount(note.resources.front().partPath);
      if (pages < 0) refuse(QStringLiteral("resource 1 cannot be read as a PDF"));
      if (pages != note.pagesClaimed)
        refuse(QStringLiteral("NumberOfPages is %1 but the PDF has %2 pages").arg(note.pagesClaimed).arg(pages));
      names << title + QStringLiteral(".pdf");
    } else {
      if (note.pagesClaimed != count)
        refuse(QStringLiteral("NumberOfPages is %1 but the note holds %2 JPEG resources").arg(note.pagesClaimed).arg(count));
      // Three digits with leading zeros, as in page-001.jpg, keep the pages in order when sorted
      // by name, up to 999.
      for (qsizetype i = 1; i <= count; ++i) names << QStringLiteral("page-%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    }
    QString text;
    // note.txt gets the title as it was written, slashes and full length included. Just the
    // control characters are replaced, because a line break would split the title line.
    QString oneLineTitle = note.title;
    for (QChar& c : oneLineTitle)
      if (isControl(c.unicode())) c = u'_';
    text += QStringLiteral("title: %1\ntype: %2\npages: %3\n").arg(oneLineTitle, note.typeWord).arg(note.pagesClaimed);
    for (qsizetype i = 0; i < count; ++i) {
      const Resource& res = note.resources[size_t(i)];
      if (!QFile::rename(res.partPath, note.folder + u'/' + names[i])) refuse(QStringLiteral("cannot name resource %1").arg(i + 1));
      text += QStringLiteral("resource %1: %2 md5=%3 bytes=%4\n").arg(i + 1).arg(names[i], res.md5).arg(res.size);
    }
    if (!writeWhole(note.folder + QStringLiteral("/note.txt"), text.toUtf8())) refuse(QStringLiteral("cannot write note.txt"));
    // The second receipt note titled Lunch would not count by type: as the export's second note it
    // becomes "02 receipt Lunch". From the hundredth note on the number simply grows to three
    // digits.
    note.finalName = QStringLiteral("%1 %2 %3").arg(notes.size() + 1, 2, 10, QLatin1Char('0')).arg(note.typeWord, title);
    resources += int(count);
  }

  QXmlStreamReader& r_;
  QString work_;
  bool inNote_ = false;
};

// Moves `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool renameNoReplace(const QString& from, const QString& to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  // The kernel checks for the target and renames in one step, so nothing can appear at the target
  // in between.
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported, and the slower way follows.
  // With any other error errno is left for commitNotes, which reads it.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check, then rename.
  if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
    errno = EEXIST;
    return false;
  }
  return ::rename(f.constData(), t.constData()) == 0;
}

// Moves every note folder into the notes folder; a name already there gets
// " (2)", " (3)", ... On a failure the folders already moved are moved back.
QString commitNotes(const std::vector<Note>& notes, const QString& outDir) {
  // Pairs of the temporary and the final path, in the order of the moves, for taking them back.
  std::vector<std::pair<QString, QString>> moved;
  for (const Note& note : notes) {
    const QString base = outDir + u'/' + note.finalName;
    QString target = base;
    bool done = false;
    // The plain name is tried first, so n is the number for the next try: a first clash leads to "
    // (2)". The suffix is put on base each time and so never piles up as " (2) (3)".
    for (int n = 2; n < 1000 && !done; ++n) {
      if (renameNoReplace(note.folder, target)) {
        done = true;
      } else if (errno == EEXIST || errno == ENOTEMPTY) {
        target = base + QStringLiteral(" (%1)").arg(n);
      } else {
        break;
      }
    }
    if (!done) {
      const QString error = QStringLiteral("cannot move note folder %1 into place").arg(note.finalName);
      // Takes the moves back, last one first, into the temporary folder, which still exists
      // because the caller holds it.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        ::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
      return error;
    }
    moved.emplace_back(note.folder, target);
  }
  return {};
}

}  // namespace

// Makes a title fit to be part of a file name. "..a/b" becomes "__a_b": leading dots are replaced
// so that no hidden name, "." or ".." can result, and a slash so that it cannot split the path.
QString safeTitle(const QString& title) {
  QString safe;
  qsizetype bytes = 0;
  bool leading = true;
  // Works on whole code points, so the cut below cannot split a surrogate pair or a UTF-8
  // sequence.
  for (char32_t c : title.toUcs4()) {
    leading = leading && c == u'.';
    if (c == u'/' || isControl(c) || leading) c = u'_';
    const qsizetype len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // Tested before the character is added: 33 characters of three bytes make 99 bytes, and a 34th
    // would make 102 and is left out with all that follows.
    if (bytes + len > kTitleBytes) break;
    bytes += len;
    safe += QString::fromUcs4(&c, 1);
  }
  return safe.isEmpty() ? QStringLiteral("untitled") : safe;
}

KrPartnerImportResult importExportFile(const QString& exportFile, const QString& outDir) {
  KrPartnerImportResult result;
  if (!QFileInfo(exportFile).isFile()) {
    result.reason = QStringLiteral("not a regular file");
    return result;
  }
  QFile file(exportFile);
  if (!file.open(QIODevice::ReadOnly)) {
    result.reason = QStringLiteral("cannot be opened: %1").arg(file.errorString());
    return result;
  }
  // Made inside outDir so that the later renames stay on one file system, as rename cannot cross
  // to another. The folder is removed with whatever is left in it when the function returns, so
  // commitNotes has to run before that.
  QTemporaryDir work(outDir + QStringLiteral("/.kr-partner-import-XXXXXX"));
  if (!work.isValid()) {
    result.reason = QStringLiteral("cannot make a temporary folder in %1").arg(outDir);
    return result;
  }
  QXmlStreamReader reader(&file);
  ExportReader exportReader(reader, work.path());
  try {
    exportReader.run();
  } catch (const Refusal& refusal) {
    result.reason = refusal.reason;
    return result;
  }
  result.reason = commitNotes(exportReader.notes, outDir);
  if (!result.reason.isEmpty()) return result;
  // The counts are filled in only on success; a refused file carries just its reason.
  result.imported = true;
  result.notes = int(exportReader.notes.size());
  result.resources = exportReader.resources;
  result.bytes = exportReader.bytes;
  return result;
}

QString logLine(const QString& exportFile, const KrPartnerImportResult& result) {
  QString line = result.imported ? QStringLiteral("imported %1 notes=%2 resources=%3 bytes=%4")
                                       .arg(exportFile)
                                       .arg(result.notes)
                                       .arg(result.resources)
                                       .arg(result.bytes)
                                 : QStringLiteral("refused %1: %2").arg(exportFile, result.reason);
  // File names and reasons can hold control characters, and a line break among them would turn one
  // log entry into two.
  for (QChar& c : line)
    if (isControl(c.unicode())) c = u'?';
  return line;
}

// Returns 2 for a wrong command line, 1 if the folder or log cannot be made or at least one file
// is refused, and 0 otherwise.
int runStandin(const QStringList& args, QTextStream& out, QTextStream& err) {
  const QString usage = QStringLiteral("usage: kr-partner-standin --out DIR FILE...\n");
  QString outDir;
  QStringList files;
  // Turned off by "--", after which an argument such as "-x.xml" is taken as a file.
  bool options = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (options && a == u"--") {
      options = false;
    } else if (options && a == u"--out") {
      // Takes the next argument as the folder, even if it begins with a dash. When --out is given
      // more than once, the last one counts.
      if (++i == args.size()) {
        err << "kr-partner-standin: --out needs a folder\n" << usage;
        return 2;
      }
      outDir = args[i];
    } else if (options && a.startsWith(u"--out=")) {
      outDir = a.mid(6);
    } else if (options && (a == u"--help" || a == u"-h")) {
      out << usage;
      return 0;
    } else if (options && a.startsWith(u'-') && a != u"-") {
      err << "kr-partner-standin: unknown option " << a << '\n' << usage;
      return 2;
    } else {
      files << a;
    }
  }
  if (outDir.isEmpty() || files.isEmpty()) {
    err << usage;
    return 2;
  }
  if (!QDir().mkpath(outDir)) {
    err << "kr-partner-standin: cannot make the folder " << outDir << '\n';
    return 1;
  }
  // Opened for appending, so the lines of earlier runs stay.
  QFile log(outDir + QStringLiteral("/import.log"));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
    err << "kr-partner-standin: cannot write " << log.fileName() << ": " << log.errorString() << '\n';
    return 1;
  }
  int status = 0;
  // A refused file does not stop the ones after it. Log and output are flushed after each file, so
  // its line is out before the next import starts.
  for (const QString& f : files) {
    const KrPartnerImportResult result = importExportFile(f, outDir);
    const QString line = logLine(f, result);
    log.write(line.toUtf8() + '\n');
    log.flush();
    out << line << '\n';
    out.flush();
    if (!result.imported) status = 1;
  }
  return status;
}

}  // namespace kr::partner
