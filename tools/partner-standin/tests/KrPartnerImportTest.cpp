// The partner stand-in's importer on export files built here by hand: a good
// file lands as note folders with the exact bytes, every refusal leaves the
// notes folder empty, titles are made safe, and the program reports each file
// in its log and exit status.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <functional>
#include <string>
#include <vector>

#include "KRMVMvscanDocument.h"
#include "KrPartnerImport.h"
#include "KrPartnerSettings.h"
#include "KrTestSandbox.h"

using kr::partner::importExportFile;
using kr::partner::safeTitle;

namespace {

// Callers tell two pages apart by colour alone: different fills encode to different bytes and so
// to different digests. The image is a plain 16 by 8 pixels, as the tests compare encoded bytes
// and never decode the picture.
QByteArray jpegBytes(Qt::GlobalColor color) {
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(color);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return buffer.data();
}

// The inner block matters: leaving it destroys the painter, then the writer, which completes the
// PDF in the buffer. Taking buffer.data() earlier would give a document without its end. The first
// page is open once painting starts, so newPage() runs pages - 1 times: once for two pages. The
// rectangle widens with each page.
QByteArray pdfBytes(int pages) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
      if (i > 0) writer.newPage();
      painter.drawRect(100, 100, 1000 * (i + 1), 1000);
    }
  }
  return buffer.data();
}

// Lower-case hex, the form written into the media tags and searched for in note.txt.
std::string md5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}
// toBase64() keeps the '=' padding and adds no line breaks; resource() supplies the ones that
// frame the text.
std::string b64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// The hash is the caller's and is not computed here, so a case can pair a tag with bytes it does
// not describe. White space before '=' is legal in XML, and the importer has to accept it.
std::string mediaTag(const std::string& mime, const std::string& hash) {
  return "<mv-media type =\"" + mime + "\" hash=\"" + hash + "\"/>";
}

// A resource as the export writes it: the PDF's Base64 text framed by line
// breaks, a JPEG's with one before it only.
std::string resource(const std::string& base64, const std::string& mime) {
  const bool pdf = mime == "application/pdf";
  return "<resource><data encoding=\"base64\">\r\n" + base64 + (pdf ? "\r\n" : "") + "</data><mime>" + mime +
         "</mime></resource>";
}

// The title goes in unescaped, which lets "a & b" produce ill-formed XML. The page count is also
// taken as given, so it can contradict the resources. The media tags sit inside the CDATA section,
// so to the outer document they are text and need a parse of their own; each CDATA section ends
// before the next begins, since they cannot nest.
std::string note(const std::string& title, const std::string& typeWord, int pages, const std::string& mediaTags,
                 const std::string& resources) {
  return "<note><title>" + title +
         "</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE mv-note SYSTEM "
         "\"http://notes.example.invalid/pub/mvml2.dtd\">\r\n\r\n<mv-note>" +
         mediaTags +
         "</mv-note>]]></content><created></created><note-attributes><source-application>scanner.korrivan.mavlorin"
         "</source-application><source>scan." +
         typeWord +
         "</source><application-data key=\"scanner.korrivan.mavlorin\"><![CDATA[{\"NumberOfPages\":" +
         std::to_string(pages) + "}]]></application-data></note-attributes>" + resources + "</note>";
}

// The root name goes into both the start and the end tag while the DOCTYPE keeps mv-export. With
// "mv-import" the tags still balance, so the name itself is what gets refused.
std::string exportText(const std::string& notes, const std::string& root = "mv-export") {
  return "<?xml version=\"1.0\" encoding=\"UTF8\"?>\r\n<!DOCTYPE mv-export SYSTEM "
         "\"http://notes.example.invalid/pub/mv-export2.dtd\">\r\n<" +
         root + " export-date=\"201435T973Z\" application=\"scanner.korrivan.mavlorin\" version=\"1.0\">\r\n" + notes +
         "</" + root + ">";
}

// The bytes are made once per object and kept, because two runs of the PDF writer need not give
// identical output (it records a creation time). Tags, Base64 text and the expected files must all
// come from the same copy. The tests also use these notes as the good part of a file that is to be
// refused.
struct Fixtures {
  QByteArray pdf = pdfBytes(2);
  QByteArray red = jpegBytes(Qt::red);
  QByteArray blue = jpegBytes(Qt::blue);

  std::string pdfNote(const std::string& title = "letter", const std::string& typeWord = "receipt") const {
    return note(title, typeWord, 2, mediaTag("application/pdf", md5(pdf)), resource(b64(pdf), "application/pdf"));
  }
  // Tags and resources are both in the order red, blue: the importer matches the first resource
  // with the first tag, and so on. NumberOfPages is 2 because each JPEG counts as a page.
  std::string jpegNote(const std::string& title = "scan_001") const {
    return note(title, "document", 2, mediaTag("image/jpeg", md5(red)) + mediaTag("image/jpeg", md5(blue)),
                resource(b64(red), "image/jpeg") + resource(b64(blue), "image/jpeg"));
  }
};

// Hidden entries are included so that a temporary folder left by the importer shows up in the
// comparison. Sorting by name gives the lists a fixed order.
QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file that cannot be opened reads as empty, so a missing file fails the comparison with its
// non-empty expected bytes.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Export files go to the inbox and not to the notes folder, so entries(notes_) shows just what an
// import put there. GoogleTest builds a new fixture object for each test, so fx_ is made afresh
// too.
class PartnerImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notes_ = QString::fromStdString(kr::test::freshDir("notes").string());
    inbox_ = QString::fromStdString(kr::test::freshDir("inbox").string());
  }
  QString write(const std::string& name, const std::string& text) {
    const QString path = inbox_ + u'/' + QString::fromStdString(name);
    kr::test::writeFile(path.toStdString(), text);
    return path;
  }

  Fixtures fx_;
  QString notes_;
  QString inbox_;
};

TEST_F(PartnerImportTest, AGoodFileBecomesOneFolderPerNoteWithTheExactBytes) {
  const auto result = importExportFile(write("good.mvscan", exportText(fx_.pdfNote() + fx_.jpegNote())), notes_);
  ASSERT_TRUE(result.imported) << result.reason.toStdString();
  EXPECT_EQ(result.notes, 2);
  EXPECT_EQ(result.resources, 3);
  // The sum counts decoded bytes, not the longer Base64 text: one PDF and two JPEGs.
  EXPECT_EQ(result.bytes, fx_.pdf.size() + fx_.red.size() + fx_.blue.size());

  // A folder name is the note's two-digit position in the file, the type word from its source
  // element, and the title.
  EXPECT_EQ(entries(notes_), QStringList({"01 receipt letter", "02 document scan_001"}));
  const QString pdfDir = notes_ + "/01 receipt letter", jpegDir = notes_ + "/02 document scan_001";
  // A PDF takes its file name from the title, whereas JPEGs are numbered from page-001 in resource
  // order.
  EXPECT_EQ(entries(pdfDir), QStringList({"letter.pdf", "note.txt"}));
  EXPECT_EQ(readAll(pdfDir + "/letter.pdf"), fx_.pdf);
  EXPECT_EQ(entries(jpegDir), QStringList({"note.txt", "page-001.jpg", "page-002.jpg"}));
  EXPECT_EQ(readAll(jpegDir + "/page-001.jpg"), fx_.red);
  EXPECT_EQ(readAll(jpegDir + "/page-002.jpg"), fx_.blue);

  const std::string pdfText = readAll(pdfDir + "/note.txt").toStdString();
  EXPECT_NE(pdfText.find("title: letter\n"), std::string::npos) << pdfText;
  EXPECT_NE(pdfText.find("type: receipt\n"), std::string::npos) << pdfText;
  EXPECT_NE(pdfText.find("pages: 2\n"), std::string::npos) << pdfText;
  EXPECT_NE(pdfText.find(md5(fx_.pdf)), std::string::npos) << pdfText;
  const std::string jpegText = readAll(jpegDir + "/note.txt").toStdString();
  EXPECT_NE(jpegText.find("pages: 2\n"), std::string::npos) << jpegText;
  // The digests have to be listed in page order, red before blue.
  EXPECT_LT(jpegText.find(md5(fx_.red)), jpegText.find(md5(fx_.blue))) << jpegText;
}

TEST_F(PartnerImportTest, AnExportWithoutNotesIsImportedEmpty) {
  const auto result = importExportFile(write("empty.mvscan", exportText("")), notes_);
  ASSERT_TRUE(result.imported) << result.reason.toStdString();
  EXPECT_EQ(result.notes, 0);
  EXPECT_TRUE(entries(notes_).isEmpty());
}

// Each case is a file whose first note is good: a refusal must not leave that
// note's folder (or anything else) behind.
TEST_F(PartnerImportTest, ARefusedFileLeavesNothingAndSaysWhichNoteFailedAndWhy) {
  const Fixtures& f = fx_;
  const std::string good = f.pdfNote();
  const std::string redTag = mediaTag("image/jpeg", md5(f.red));
  const std::string redRes = resource(b64(f.red), "image/jpeg");
  const std::string redB64 = b64(f.red);
  // Swaps the Base64 text alone; the tag keeps the digest of the red image and the page count
  // stays 1. The expected reason names Base64, so the text must be refused before its digest is
  // compared.
  auto oneJpeg = [&](const std::string& base64) {
    return note("p", "document", 1, redTag, resource(base64, "image/jpeg"));
  };
  // One character fewer leaves a length that is not a multiple of four.
  std::string cutBase64 = redB64;
  cutBase64.pop_back();
  std::string badChar = redB64;
  // '*' is outside the Base64 alphabet. QByteArray::fromBase64() skips such characters by default,
  // so the importer needs a stricter check than that.
  badChar[10] = '*';
  std::string splitLine = redB64;
  // Position 8 lies between two complete groups of four, so the groups stay intact and the line
  // break is the sole defect. Breaks are accepted around the text, as resource() writes them, but
  // not within it.
  splitLine.insert(8, "\r\n");
  // Two cases cut this text. Dropping 200 characters removes the 60 of closing markup and 140 of
  // the blue image's Base64 text, so the error falls in note 2. Dropping 5 leaves "</mv-ex", after
  // both notes are complete, so that reason has no note number.
  std::string wholeFile = exportText(good + f.jpegNote());
  // Starts with the PDF signature, so it passes the check of the leading bytes and fails when the
  // PDF is opened.
  const QByteArray broken("%PDF-1.4 not really a PDF\n");
  std::string withInternalSubset = exportText(good);
  // The 16 characters replaced are the DTD's file name, the closing quote and '>'. The entity is
  // declared but never used: the declaration alone is enough for refusal, before any note is
  // reached.
  withInternalSubset.replace(withInternalSubset.find("mv-export2.dtd\">"), 16,
                             "mv-export2.dtd\" [<!ENTITY t \"text\">]>");
  // Two Base64 cases have a correct length. "YWI=" followed by "QUJD" is eight characters with
  // padding in the middle. "/9j/QUJ=" decodes to FF D8 FF, a JPEG's start, then "AB", but its 'J'
  // (9, binary 001001) leaves 01 in the two unused bits; the proper spelling is "QUI=".
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"md5 mismatch",
       exportText(good + note("p", "document", 2, redTag + mediaTag("image/jpeg", md5(f.red)),
                              redRes + resource(b64(f.blue), "image/jpeg"))),
       "note 2: resource 2 MD5 does not match its media tag"},
      {"mime mismatch",
       exportText(good + note("p", "document", 2, mediaTag("image/jpeg", md5(f.pdf)),
                              resource(b64(f.pdf), "application/pdf"))),
       "note 2: resource 1 mime does not match its media tag"},
      {"more resources than media tags",
       exportText(good + note("p", "document", 2, redTag, redRes + resource(b64(f.blue), "image/jpeg"))),
       "note 2: resource 2 has no media tag"},
      {"fewer resources than media tags",
       exportText(good + note("p", "document", 1, redTag + mediaTag("image/jpeg", md5(f.blue)), redRes)),
       "note 2: 2 media tags but 1 resources"},
      {"base64 with a foreign character", exportText(good + oneJpeg(badChar)), "note 2: resource 1 is not valid Base64"},
      {"base64 cut by one character", exportText(good + oneJpeg(cutBase64)), "note 2: resource 1 is not valid Base64"},
      {"base64 broken over two lines", exportText(good + oneJpeg(splitLine)), "note 2: resource 1 is not valid Base64"},
      {"base64 going on after its padding", exportText(good + oneJpeg(b64("ab") + "QUJD")),
       "note 2: resource 1 is not valid Base64"},
      {"base64 with pad bits set", exportText(good + oneJpeg("/9j/QUJ=")), "note 2: resource 1 is not valid Base64"},
      {"title with a bare ampersand", exportText(good + f.jpegNote("a & b")), "note 2: not well-formed XML"},
      {"unknown entity", exportText(good + f.jpegNote("a &nbsp; b")), "note 2: unknown entity"},
      {"truncated in a resource", wholeFile.substr(0, wholeFile.size() - 200),
       "note 2: the file ends before the export is complete"},
      {"truncated before the end element", wholeFile.substr(0, wholeFile.size() - 5),
       "the file ends before the export is complete"},
      {"wrong root element", exportText(good, "mv-import"), "the root element is \"mv-import\", not mv-export"},
      {"PDF page count", exportText(good + note("p", "document", 3, mediaTag("application/pdf", md5(f.pdf)),
                                                resource(b64(f.pdf), "application/pdf"))),
       "note 2: NumberOfPages is 3 but the PDF has 2 pages"},
      {"JPEG page count", exportText(good + note("p", "photo", 1, redTag + mediaTag("image/jpeg", md5(f.blue)),
                                                 redRes + resource(b64(f.blue), "image/jpeg"))),
       "note 2: NumberOfPages is 1 but the note holds 2 JPEG resources"},
      {"JPEG tag over PDF bytes", exportText(good + note("p", "photo", 1, mediaTag("image/jpeg", md5(f.pdf)),
                                                         resource(b64(f.pdf), "image/jpeg"))),
       "note 2: resource 1 is not a JPEG"},
      {"PDF tag over JPEG bytes", exportText(good + note("p", "document", 1, mediaTag("application/pdf", md5(f.red)),
                                                         resource(b64(f.red), "application/pdf"))),
       "note 2: resource 1 is not a PDF"},
      {"unknown type word", exportText(good + note("p", "poster", 1, redTag, redRes)), "note 2: source \"scan.poster\""},
      {"note without resources", exportText(good + note("p", "document", 0, "", "")), "note 2: no resource"},
      {"JPEG and PDF in one note",
       exportText(good + note("p", "document", 2, redTag + mediaTag("application/pdf", md5(f.pdf)),
                              redRes + resource(b64(f.pdf), "application/pdf"))),
       "note 2: resource 2 is not of resource 1's type"},
      {"PDF that cannot be read", exportText(good + note("p", "document", 0, mediaTag("application/pdf", md5(broken)),
                                                         resource(b64(broken), "application/pdf"))),
       "note 2: resource 1 cannot be read as a PDF"},
      {"entities declared in the document type", withInternalSubset, "the document type declares entities"},
  };
  // The cases share one notes folder that is not emptied between them, so whatever a case leaves
  // behind fails the following ones as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = importExportFile(write("refused.mvscan", c.text), notes_);
    EXPECT_FALSE(result.imported);
    // A prefix is compared because some reasons continue with details, such as the XML parser's
    // own message.
    EXPECT_TRUE(result.reason.startsWith(QString::fromUtf8(c.reason))) << result.reason.toStdString();
    EXPECT_EQ(entries(notes_), QStringList()) << "a refused file must leave nothing behind";
  }
}

TEST_F(PartnerImportTest, TitlesBecomeSafeFileNames) {
  // 150 of them make 300 bytes, and the limit of 100 leaves 50. With an "a" in front, 1 + 49 * 2 =
  // 99 bytes fit, and a fiftieth would make 101, so the result stops one byte short of the limit.
  const QString longTitle = QString(150, QChar(0xe9));  // é: two bytes each
  struct Case {
    QString title;
    QString safe;
  } cases[] = {
      {"../x", "___x"},           {"a/b/c", "a_b_c"},     {".hidden", "_hidden"},
      {"tab\there\n", "tab_here_"}, {"", "untitled"},     {"plain name", "plain name"},
      {longTitle, QString(50, QChar(0xe9))},
      {"a" + longTitle, "a" + QString(49, QChar(0xe9))},  // never cut inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    EXPECT_EQ(safeTitle(c.title), c.safe);
    // The limit is in UTF-8 bytes, while QString::size() counts UTF-16 units: 50 for a string of
    // 100 bytes here.
    EXPECT_LE(safeTitle(c.title).toUtf8().size(), 100);
  }

  // A title that climbs out of the folder lands inside it, as a name.
  const auto result = importExportFile(write("t.mvscan", exportText(fx_.pdfNote("../x") + fx_.jpegNote("a/b"))), notes_);
  ASSERT_TRUE(result.imported) << result.reason.toStdString();
  EXPECT_EQ(entries(notes_), QStringList({"01 receipt ___x", "02 document a_b"}));
  EXPECT_EQ(entries(notes_ + "/01 receipt ___x"), QStringList({"___x.pdf", "note.txt"}));
  // The notes folder's sibling "x" is where "../x" would lead if it were joined to the folder
  // unchanged.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(notes_).dir().filePath("x")));
}

// The plug-in's own writer on scanned files; the import must give them back
// byte for byte under their titles (one with characters XML must escape).
TEST_F(PartnerImportTest, AnExportOfThePlugInsWriterImportsWithTheSameBytes) {
  kr::test::storeHandOverSwitches(1, 1);  // finished without being handed over
  const std::filesystem::path scans = kr::test::freshDir("scans");
  // Writes the bytes to disk and returns the map that describes the file to saveMvscan(). In the
  // folder names expected below, document type 0 comes out as "document" and 2 as "receipt"; file
  // type 0 is used for JPEGs and 1 for the PDF.
  auto scanned = [&](const std::string& name, const QByteArray& bytes, int documentType, int fileType) {
    const std::filesystem::path p = scans / name;
    kr::test::writeFile(p, bytes.toStdString());
    return QVariantMap{{"Document Path", QString::fromStdString(p.string())},
                       {"Document Type", documentType},
                       {"File Type", fileType},
                       {"File Size", static_cast<qlonglong>(bytes.size())}};
  };
  // Two files in one list become one note with two pages, titled after the first file without its
  // extension.
  const QVariantList jpegs = {scanned("a&b <1>.jpg", fx_.red, 0, 0), scanned("a&b <2>.jpg", fx_.blue, 0, 0)};
  const QVariantList pdfs = {scanned("Letter.PDF", fx_.pdf, 2, 1)};
  KRMVMvscanDocument* doc = KRMVMvscanDocument::defaultMvscanDocument();
  // The first two calls each add a note to the same export, and the last, with no list and false,
  // finishes it. The import has to come after that call.
  ASSERT_EQ(doc->saveMvscan(&jpegs, 0, true), 0);
  ASSERT_EQ(doc->saveMvscan(&pdfs, 0, true), 0);
  ASSERT_EQ(doc->saveMvscan(nullptr, 0, false), 0);
  // Copied before the delete below, after which doc is not used again.
  const QString file = doc->getFilePath();
  delete g_MvscanDocument;

  const auto result = importExportFile(file, notes_);
  ASSERT_TRUE(result.imported) << result.reason.toStdString();
  EXPECT_EQ(result.notes, 2);
  EXPECT_EQ(result.resources, 3);
  EXPECT_EQ(entries(notes_), QStringList({"01 document a&b <1>", "02 receipt Letter"}));
  EXPECT_EQ(readAll(notes_ + "/01 document a&b <1>/page-001.jpg"), fx_.red);
  EXPECT_EQ(readAll(notes_ + "/01 document a&b <1>/page-002.jpg"), fx_.blue);
  EXPECT_EQ(readAll(notes_ + "/02 receipt Letter/Letter.pdf"), fx_.pdf);
}

class PartnerStandinProgramTest : public PartnerImportTest {
 protected:
  // Runs the built program as a separate process, so its real exit status and standard output are
  // tested. A crash or a failed start must not pass for a status of 0, 1 or 2, hence the -1.
  // EXPECT_TRUE is used because GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value.
  int run(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(KR_PARTNER_STANDIN_BIN), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
};

TEST_F(PartnerStandinProgramTest, UsageErrorsExitTwo) {
  const QString good = write("good.mvscan", exportText(fx_.pdfNote()));
  for (const QStringList& args : {QStringList{}, QStringList{good}, QStringList{"--out", notes_},
                                  QStringList{"--out"}, QStringList{"--bogus", "--out", notes_, good}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(run(args), 2);
  }
  // Not even import.log may exist: the arguments are judged before anything is written, also when
  // a good file is among them.
  EXPECT_EQ(entries(notes_), QStringList());
}

TEST_F(PartnerStandinProgramTest, EachFileGetsOneLogLineAndTheExitStatusTellsWhetherAllWereImported) {
  const QString good = write("good.mvscan", exportText(fx_.pdfNote()));
  // The first note is good and the second has the bare ampersand, so the program too must drop a
  // whole file for one bad note.
  const QString bad = write("bad.mvscan", exportText(fx_.pdfNote() + fx_.jpegNote("a & b")));
  const QString logPath = notes_ + "/import.log";
  const QString importedLine = QStringLiteral("imported %1 notes=1 resources=1 bytes=%2").arg(good).arg(fx_.pdf.size());

  QString out;
  // One refused file makes the status 1, yet the good file before it stays imported.
  EXPECT_EQ(run({"--out", notes_, good, bad}, &out), 1);
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out.toStdString();
  EXPECT_EQ(lines[0], importedLine);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("refused %1: note 2: not well-formed XML").arg(bad))) << out.toStdString();
  // On a fresh folder the log and standard output hold the same text.
  EXPECT_EQ(QString::fromUtf8(readAll(logPath)), out);
  EXPECT_EQ(entries(notes_), QStringList({"01 receipt letter", "import.log"}));

  // The same file again: imported beside the first copy, the log appended.
  EXPECT_EQ(run({"--out", notes_, good}, &out), 0);
  EXPECT_EQ(out, importedLine + '\n');
  EXPECT_EQ(entries(notes_), QStringList({"01 receipt letter", "01 receipt letter (2)", "import.log"}));
  EXPECT_EQ(readAll(notes_ + "/01 receipt letter (2)/letter.pdf"), fx_.pdf);
  // Two lines from the first run and one from the second.
  EXPECT_EQ(readAll(logPath).count('\n'), 3);

  // A folder that does not exist yet is made.
  EXPECT_EQ(run({"--out=" + notes_ + "/deeper/notes", good}), 0);
  EXPECT_TRUE(QFileInfo(notes_ + "/deeper/notes/01 receipt letter/letter.pdf").isFile());
}

}  // namespace
