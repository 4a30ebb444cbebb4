// The scan controller's renaming of a job's output files, over files the test
// makes in its sandbox with the configuration open and a clock standing
// still: the serial renaming of same-second PDF files (groups, existing
// numbers, the formats and naming methods that rename nothing, a move that
// fails), and the rename panel (numbering, the name checks and their alerts,
// the failed moves with the list naming where each file is, the cancel
// question), the deletion of the saved files and the file-manager handler.
// Alerts are answered from a timer.
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRLocalizedString.h"
#include "KRScanController.h"
#include "KRScanControllerRename.h"
#include "KRScanControllerTestSupport.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;

// Drives the controller's renaming and deleting over real files in fresh folders, then checks two
// results against each other: the URL list the controller rewrites in place, and what the folder
// holds. The test helpers write a file's first name as its content, so a file can still be
// recognised after it has moved. The fixture opens the configuration and installs the fake clock
// before a test body runs, and takes both down afterwards. Where an alert may appear, the object
// that answers it is built before the call, and the list of alerts it saw is part of the result.
constexpr long kFileFormat = 18;
constexpr long kNamingMethod = 3;
// S is the moment of fixedTime() written from year to second, and T is one second later. They
// differ in the last digit alone, so a grouping that compared less than the whole stamp would
// merge them.
const std::string S = "20240305090702";  // two stamps of the same length as the clock's
const std::string T = "20240305090703";

time_t fixedTime() {
  struct tm t {};
  t.tm_year = 2024 - 1900;
  // Months count from zero in struct tm, so 2 is March, matching the "03" in S.
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 2;
  // A negative value lets mktime work out daylight saving itself, so the local time stays 09:07:02
  // in whatever zone the test runs.
  t.tm_isdst = -1;
  return mktime(&t);
}

QUrl urlOf(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }
std::string nameOf(const QUrl& u) { return fs::path(u.toLocalFile().toStdString()).filename().string(); }
std::vector<std::string> namesOf(const QList<QUrl>& urls) {
  std::vector<std::string> names;
  for (const QUrl& u : urls) names.push_back(nameOf(u));
  return names;
}
// Directory iteration has no defined order, so the names are sorted before they are compared.
// Folders are listed as well as files, which the deletion test relies on.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
// Takes its argument by value, so the caller's expected list keeps its order for the comparison
// with the URL list, where order matters.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Shared setting of the tests: an open configuration, a controller wired to a recording UI
// controller, and a clock that does not move. Format 1 with naming method 2 is the starting point,
// and a test that needs another pair calls configure() again.
class Rename : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub_.construct();
    sc_.m_pUIController = &hub_;
    // Must come before configure(), which writes its values into the open configuration and reads
    // them back.
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    configure(1, 2);
    kr::clock::install(&clock_);
  }
  void TearDown() override {
    // The installed clock is a member of the fixture, so it is taken out here, before the fixture
    // is destroyed and the pointer would dangle.
    kr::clock::install(nullptr);
    NConfigMethods::CloseConfig();
  }

  // The job's file format and naming method, in the current profile (where
  // the getters read them while no quick-launch setting is chosen).
  void configure(long format, long method) {
    // The flag is 0 while the two values are written and 1 from then on, so the controller later
    // runs with it at 1.
    hub_.m_bPickPane = 0;
    NConfigMethods::SetConfig(kFileFormat, format);
    NConfigMethods::SetConfig(kNamingMethod, method);
    hub_.m_bPickPane = 1;
    // Read back through getters with the flag already at 1. A value stored where the getters do
    // not look would otherwise show up later as a puzzling renaming result.
    long f = 0, m = 0;
    NConfigMethods::GetFileFormatConfig(&f);
    NConfigMethods::GetConfig(kNamingMethod, &m);
    ASSERT_EQ(f, format);
    ASSERT_EQ(m, method);
  }

  // A file in `dir` whose content is its own name.
  static fs::path file(const fs::path& dir, const std::string& name) {
    const fs::path p = dir / name;
    kr::test::writeFile(p, name);
    return p;
  }
  QList<QUrl> files(const fs::path& dir, const std::vector<std::string>& names) {
    QList<QUrl> urls;
    for (const std::string& n : names) urls.append(urlOf(file(dir, n)));
    return urls;
  }
  // A panel confirmed with `typed` in `folder` (the chosen file carries the extension).
  static KRSavePanelState panel(const fs::path& folder, const QString& typed, bool shown = false) {
    KRSavePanelState p;
    // With the extension hidden, "Scan" gives the URL folder/Scan.pdf while the name field stays
    // "Scan". With it shown, "Report.pdf" already carries the extension, so nothing is added and
    // both parts end the same.
    p.url = QUrl::fromLocalFile(QString::fromStdString(folder.string()) + '/' + typed + (shown ? "" : ".pdf"));
    p.nameFieldStringValue = typed;
    p.extensionShown = shown;
    return p;
  }
  static QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

  kr::clock::KrFakeClock clock_{fixedTime()};
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
};

// ----- serial renaming ---------------------------------------------------------------------------

TEST_F(Rename, SameSecondFilesTakeSerialNumbersInListOrder) {
  // `list` is what the job produced, in order, `existing` is what already lies in the folder, and
  // `expected` is the list afterwards.
  struct Case {
    const char* what;
    std::vector<std::string> list, existing, expected;
  };
  const std::string p = ".pdf";
  // A bare stamp joins the numbered files of the same second that follow it and takes the first
  // number, but keeps its name when it stands alone. If S_001.pdf already exists, numbering starts
  // at _002 and that file is left in place. T starts again at _001, as numbers belong to a second
  // and not to the list. "Scan.pdf" is shorter than a stamp, so it is passed over without stopping
  // the group behind it.
  const Case cases[] = {
      {"stamp, 000, 001", {S + p, S + "000" + p, S + "001" + p}, {}, {S + "_001" + p, S + "_002" + p, S + "_003" + p}},
      {"numbered only", {S + "000" + p, S + "001" + p}, {}, {S + "_001" + p, S + "_002" + p}},
      {"bare stamp alone", {S + p}, {}, {S + p}},
      {"_001 exists", {S + p, S + "000" + p, S + "001" + p}, {S + "_001" + p},
       {S + "_002" + p, S + "_003" + p, S + "_004" + p}},
      {"two seconds", {S + p, S + "000" + p, T + p, T + "000" + p}, {},
       {S + "_001" + p, S + "_002" + p, T + "_001" + p, T + "_002" + p}},
      {"numbered before another bare stamp", {S + "000" + p, S + "001" + p, T + p}, {},
       {S + "_001" + p, S + "_002" + p, T + p}},
      {"a short name in front", {"Scan.pdf", S + "000" + p, S + "001" + p}, {},
       {"Scan.pdf", S + "_001" + p, S + "_002" + p}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = kr::test::freshDir("serial");
    for (const std::string& n : c.existing) file(dir, n);
    sc_.m_ArrayFilesURL = files(dir, c.list);
    // Copied before the call because the controller changes its list in place. The old names are
    // the contents expected further down.
    const QList<QUrl> before = sc_.m_ArrayFilesURL;

    sc_.modifySerialNumberForArray();
    EXPECT_EQ(namesOf(sc_.m_ArrayFilesURL), c.expected);
    // The folder must hold exactly the new names plus the files that were there before, so a
    // leftover old name or an overwritten neighbour fails the comparison.
    std::vector<std::string> onDisk = c.expected;
    onDisk.insert(onDisk.end(), c.existing.begin(), c.existing.end());
    EXPECT_EQ(listing(dir), sorted(onDisk));
    // Each file moved whole: its content is still its first name.
    for (qsizetype i = 0; i < before.size() && i < sc_.m_ArrayFilesURL.size(); ++i)
      EXPECT_EQ(kr::test::readFile(sc_.m_ArrayFilesURL[i].toLocalFile().toStdString()), nameOf(before[i]));
  }
}

TEST_F(Rename, StampPatternsOfEachNamingMethodAndThoseThatRenameNothing) {
  const std::string dashed = "2024-03-05-09-07-02";
  struct Case {
    long format, method;
    std::string stamp;
    bool renamed;
  };
  // The dashed stamp has 19 characters and S has 14. Under method 4 even S with its three digits
  // reaches just 17, so neither name is long enough to hold a stamp and both stay.
  const Case cases[] = {
      {1, 1, S, true},        // the English table's pattern has the compact stamp's length
      {1, 2, S, true},  {1, 4, dashed, true},
      {1, 4, S, false},       // shorter than the method's stamp: skipped
      {2, 2, S, false},       // JPEG output keeps its names
      {1, 3, S, false}, {1, 0, S, false}, {1, 5, S, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " method " << c.method << " " << c.stamp);
    // Replaces the pair set in SetUp, and must run before the renaming, which depends on both
    // values.
    configure(c.format, c.method);
    const fs::path dir = kr::test::freshDir("patterns");
    const std::vector<std::string> names = {c.stamp + ".pdf", c.stamp + "000.pdf"};
    sc_.m_ArrayFilesURL = files(dir, names);
    sc_.modifySerialNumberForArray();
    const std::vector<std::string> expected =
        c.renamed ? std::vector<std::string>{c.stamp + "_001.pdf", c.stamp + "_002.pdf"} : names;
    EXPECT_EQ(namesOf(sc_.m_ArrayFilesURL), expected);
    EXPECT_EQ(listing(dir), sorted(expected));
  }
}

TEST_F(Rename, AFailedSerialMoveKeepsItsEntryAndTheNumberingGoesOn) {
  const fs::path dir = kr::test::freshDir("serial-fail");
  sc_.m_ArrayFilesURL = files(dir, {S + "000.pdf", S + "001.pdf"});
  fs::remove(dir / (S + "000.pdf"));  // gone before the renaming
  sc_.modifySerialNumberForArray();
  // The vanished file had been given _001 and its entry keeps the old name. The number is not
  // handed on, so the next file becomes _002.
  EXPECT_EQ(namesOf(sc_.m_ArrayFilesURL), (std::vector<std::string>{S + "000.pdf", S + "_002.pdf"}));
  EXPECT_EQ(listing(dir), (std::vector<std::string>{S + "_002.pdf"}));
}

// ----- the rename panel -------------------------------------------------------------------------

TEST_F(Rename, ThePanelNumbersTheFilesByDigitsSkippingTakenNames) {
  struct Case {
    const char* what;
    QString typed;
    bool shown;
    int digits;
    std::vector<std::string> sources, existing, expected;
  };
  // With three digits the names run Scan001, Scan003, Scan004, because Scan002 is taken. With no
  // digits the first file gets the plain name and the next ones 1, 2 and so on. If Scan.pdf
  // exists, two files become Scan1 and Scan2. A single file gets the plain name even when two
  // digits are asked for.
  const Case cases[] = {
      {"3 digits, Scan002 taken", "Scan", false, 3, {"a.pdf", "b.pdf", "c.pdf"}, {"Scan002.pdf"},
       {"Scan001.pdf", "Scan003.pdf", "Scan004.pdf"}},
      {"no digits", "Scan", false, 0, {"a.pdf", "b.pdf"}, {}, {"Scan.pdf", "Scan1.pdf"}},
      {"no digits, Scan taken", "Scan", false, 0, {"a.pdf", "b.pdf"}, {"Scan.pdf"}, {"Scan1.pdf", "Scan2.pdf"}},
      {"one file ignores the digits", "Scan", false, 2, {"a.pdf"}, {}, {"Scan.pdf"}},
      {"typed with its extension shown", "Report.pdf", true, 0, {"a.pdf", "b.pdf"}, {},
       {"Report.pdf", "Report1.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = kr::test::freshDir("job"), out = kr::test::freshDir("out");
    for (const std::string& n : c.existing) file(out, n);
    QList<QUrl> list = files(job, c.sources);
    // No alert is expected here. The answerer is present so that a surprise alert is answered and
    // recorded, and then fails the check on seen().
    kr::test::KRAlertAnswerer answerer({"OK"});
    const KRSavePanelState p = panel(out, c.typed, c.shown);
    // The second argument is the panel's outcome: 1 means confirmed, and the cancel test passes 0.
    EXPECT_EQ(sc_.savePanelDidEnd(&p, 1, c.digits, &list), 0u);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(namesOf(list), c.expected);
    for (qsizetype i = 0; i < list.size(); ++i) {
      // Files leave the job folder for the panel's folder, and the contents show that the first
      // source got the first name, the second the next, and so on.
      EXPECT_EQ(fs::path(list[i].toLocalFile().toStdString()).parent_path(), out);
      EXPECT_EQ(kr::test::readFile(list[i].toLocalFile().toStdString()), c.sources[static_cast<size_t>(i)]);
    }
    EXPECT_TRUE(listing(job).empty());
  }
}

TEST_F(Rename, AFileAlreadyNamedAsItsTargetStays) {
  const fs::path out = kr::test::freshDir("out");
  // One file renamed to its own name.
  QList<QUrl> one = files(out, {"Scan.pdf"});
  const KRSavePanelState p = panel(out, "Scan");
  // Source and target are the same file, which gives 1. Replacing a different file gives 2, as the
  // next test shows.
  EXPECT_EQ(sc_.saveFiles(one[0], one[0]), 1);
  EXPECT_EQ(sc_.savePanelDidEnd(&p, 1, 3, &one), 0u);
  EXPECT_EQ(namesOf(one), (std::vector<std::string>{"Scan.pdf"}));
  EXPECT_EQ(kr::test::readFile(out / "Scan.pdf"), "Scan.pdf");
  // A numbered target that is the source itself is not skipped.
  QList<QUrl> two = {urlOf(file(out, "Scan001.pdf")), urlOf(file(kr::test::freshDir("job"), "b.pdf"))};
  EXPECT_EQ(sc_.savePanelDidEnd(&p, 1, 3, &two), 0u);
  EXPECT_EQ(namesOf(two), (std::vector<std::string>{"Scan001.pdf", "Scan002.pdf"}));
  EXPECT_EQ(kr::test::readFile(out / "Scan002.pdf"), "b.pdf");
}

TEST_F(Rename, SavingOverAnotherFileReplacesIt) {
  const fs::path dir = kr::test::freshDir("save");
  const QUrl source = urlOf(file(dir, "a.pdf")), target = urlOf(file(dir, "Scan.pdf"));
  EXPECT_EQ(sc_.saveFiles(source, target), 2);
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"Scan.pdf"}));
  EXPECT_EQ(kr::test::readFile(dir / "Scan.pdf"), "a.pdf");
}

TEST_F(Rename, TheNameChecksShowWhyANameIsRefused) {
  const QString e = QString::fromUtf8("\xc3\xa9");  // two UTF-8 bytes, one character
  struct Case {
    QString name;
    const char* key;  // null: usable
  };
  // Two limits apply, one in characters and one in UTF-8 bytes. 126 two-byte letters make just 129
  // characters with the extension, far below the 239 that pass, yet they are refused for their 255
  // bytes.
  const Case cases[] = {
      {"Scan", nullptr},
      {"", "InputFileName"},
      {"  \t ", "InputFileName"},
      {QString(230, 'a'), nullptr},
      {QString(236, 'a'), nullptr},  // 239 characters with the extension
      {QString(237, 'a'), "RenameContextLength"},
      {e.repeated(125), nullptr},  // 250 bytes + 3 = 253
      {e.repeated(126), "RenameContextLength"},  // 252 + 3 = 255 bytes
      {".hidden", "RenameContextNameError"},
      {"a/b", "RenameContextNameError"},
      {"a:b", "RenameContextNameError"},
      {"a.b", nullptr},
      // The checks run in order: blank before long, long before a bad character.
      {QString(240, ' '), "InputFileName"},
      {"." + QString(237, 'a'), "RenameContextLength"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    kr::test::KRAlertAnswerer answerer({"OK"});
    EXPECT_EQ(sc_.checkFileNameValid(c.name, "pdf"), c.key == nullptr);
    if (!c.key) {
      EXPECT_TRUE(answerer.seen().empty());
      continue;
    }
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, text("QorKrMon"));
    EXPECT_EQ(answerer.seen()[0].informativeText, text(c.key));
    // Without this, a key missing from the table could go unnoticed: if the lookup handed back the
    // key itself, both sides of the comparison above would still be equal.
    EXPECT_NE(text(c.key), QString::fromLatin1(c.key)) << "the table holds a text for the key";
  }
}

TEST_F(Rename, ThePanelChecksTheNameWithItsZerosAndRefusesMissingParts) {
  const fs::path job = kr::test::freshDir("job"), out = kr::test::freshDir("out");
  QList<QUrl> list = files(job, {"a.pdf", "b.pdf"});
  const QList<QUrl> before = list;
  {
    // 236 characters pass alone, not with three zeros.
    kr::test::KRAlertAnswerer answerer({"OK"});
    // 236 letters, three zeros and the three letters of the extension make 242 characters, over
    // the 239 that still pass. The check must therefore run on the numbered name, before a file is
    // moved.
    const KRSavePanelState p = panel(out, QString(236, 'n'));
    EXPECT_EQ(sc_.savePanelDidEnd(&p, 1, 3, &list), kKRScanErrMissing);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].informativeText, text("RenameContextLength"));
  }
  // These states are complete except for one part, so a refusal can be traced to that part. Unlike
  // a bad name, a missing part gives the error code without an alert.
  KRSavePanelState noName = panel(out, "Scan");
  noName.nameFieldStringValue.reset();
  KRSavePanelState noUrl = panel(out, "Scan");
  noUrl.url = QUrl();
  kr::test::KRAlertAnswerer answerer({"OK"});
  EXPECT_EQ(sc_.savePanelDidEnd(&noName, 1, 0, &list), kKRScanErrMissing);
  EXPECT_EQ(sc_.savePanelDidEnd(&noUrl, 1, 0, &list), kKRScanErrMissing);
  EXPECT_EQ(sc_.savePanelDidEnd(nullptr, 1, 0, &list), kKRScanErrMissing);
  EXPECT_TRUE(answerer.seen().empty());
  // Compared after all four refused calls: none of them may have touched the list or the files.
  EXPECT_EQ(list, before);
  EXPECT_EQ(listing(job), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(Rename, AFailedMoveIsReportedAndTheListNamesWhereEachFileIs) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    const char* missing;       // a source gone before the renaming
    const char* blockTarget;   // a folder that cannot be removed stands at this target
    bool panelFolderGone;
    std::vector<std::string> expected;
  };
  // Moving stops at the first failure. In the first case a.pdf has already become Scan.pdf, b.pdf
  // fails, and c.pdf is not tried and keeps its name, so the list mixes new and old places. The
  // last two cases fail on the first file and leave the list as it was.
  const Case cases[] = {
      {"source vanished", {"a.pdf", "b.pdf", "c.pdf"}, "b.pdf", nullptr, false, {"Scan.pdf", "b.pdf", "c.pdf"}},
      {"target not replaceable", {"a.pdf"}, nullptr, "Scan.pdf", false, {"a.pdf"}},
      {"panel folder gone", {"a.pdf", "b.pdf"}, nullptr, nullptr, true, {"a.pdf", "b.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = kr::test::freshDir("job");
    fs::path out = kr::test::freshDir("out");
    QList<QUrl> list = files(job, c.sources);
    if (c.missing) fs::remove(job / c.missing);
    // Writing a file below the target name makes that name a folder with something in it, which a
    // plain remove refuses. With a single source no other number is tried, so the move has to
    // fail.
    if (c.blockTarget) kr::test::writeFile(out / c.blockTarget / "inside", "x");
    if (c.panelFolderGone) {
      fs::remove_all(out);
      // The folder is removed and the path then points one level below it, so neither the target
      // folder nor its parent exists.
      out /= "sub";
    }
    // Two answers are supplied though one alert is expected, so a second alert would be answered
    // too and show up in the count.
    kr::test::KRAlertAnswerer answerer({"OK", "OK"});
    const KRSavePanelState p = panel(out, "Scan");
    EXPECT_EQ(sc_.savePanelDidEnd(&p, 1, 0, &list), kKRScanErrMissing);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].informativeText, text("CanNotSaveFile"));
    EXPECT_EQ(namesOf(list), c.expected);
    for (const QUrl& u : list) {
      // The vanished source keeps its entry in the list, but there is no file left to find.
      if (c.missing && nameOf(u) == c.missing) continue;
      EXPECT_TRUE(fs::is_regular_file(u.toLocalFile().toStdString())) << nameOf(u) << " is listed where it is";
    }
  }
}

TEST_F(Rename, CancellingAsksWhetherToDeleteTheFiles) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    const fs::path job = kr::test::freshDir("job");
    QList<QUrl> list = files(job, {"a.pdf", "b.pdf"});
    const QList<QUrl> before = list;
    kr::test::KRAlertAnswerer answerer({yes ? text("SheetWindowYesText") : text("SheetWindowNoText")});
    // Cancelling needs no panel state, so null is accepted here, while the same null with outcome
    // 1 is an error. The result is 0 for either answer; what differs is whether the list and the
    // files survive.
    EXPECT_EQ(sc_.savePanelDidEnd(nullptr, 0, 3, &list), 0u);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, text("QorKrMon"));
    // The localized question holds the placeholder %@, which is replaced by the folder of the
    // files.
    QString question = text("RenameContextCancel");
    question.replace(QStringLiteral("%@"), QString::fromStdString(job.string()));
    EXPECT_EQ(answerer.seen()[0].informativeText, question);
    if (yes) {
      EXPECT_TRUE(list.isEmpty());
      EXPECT_TRUE(listing(job).empty());
    } else {
      EXPECT_EQ(list, before);
      EXPECT_EQ(listing(job), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    }
  }
}

// ----- file operations --------------------------------------------------------------------------

TEST_F(Rename, DeletingTheSavedFilesRemovesOutputsAndCopies) {
  const fs::path job = kr::test::freshDir("job"), saved = kr::test::freshDir("saved");
  sc_.m_ArrayFilesURL = files(job, {"a.pdf", "b.pdf", "c.pdf"});
  sc_.m_ArrayFilesURL.append(urlOf(job / "gone.pdf"));  // never made: skipped quietly
  file(saved, "a.pdf");
  file(saved, "c.pdf");
  // Saved copies may be listed as a path string or as a URL, and both kinds must be deleted. The
  // empty string between them must not stop the copy after it from being removed.
  sc_.m_arrSavedFiles = {QString::fromStdString((saved / "a.pdf").string()), QString(),
                         QUrl::fromLocalFile(QString::fromStdString((saved / "c.pdf").string()))};
  // The file has to go first, since a folder of the same name takes its place.
  fs::remove(job / "b.pdf");
  kr::test::writeFile(job / "b.pdf" / "inside", "x");  // a folder that cannot be removed
  // Capturing starts before the call so that the failure line is caught.
  kr::test::ConsoleLines console;

  sc_.deleteSaveFile();
  // b.pdf stands before c.pdf in the list, so the absence of c.pdf shows that a failed deletion
  // does not end the loop.
  EXPECT_EQ(listing(job), (std::vector<std::string>{"b.pdf"}));
  EXPECT_TRUE(listing(saved).empty());
  EXPECT_TRUE(console.contains("delete file " + (job / "b.pdf").string() + " failed, error object:"))
      << console.text();
  EXPECT_FALSE(console.contains("gone.pdf"));
}

TEST_F(Rename, TheFileManagerHandlerLogsTheErrorAndStops) {
  kr::test::ConsoleLines console;
  // False tells the caller not to carry on after the error. The "Error" and "Path" entries supply
  // the two parts of the logged line.
  EXPECT_FALSE(sc_.fileManager({{"Error", "Permission denied"}, {"Path", "/x/y.pdf"}}));
  EXPECT_TRUE(console.contains("NSFileManager operation error: Permission denied with file: /x/y.pdf."))
      << console.text();
}

}  // namespace
