// The shipped English string table against every text the live dialogs ask
// it for: each key the error dialog's key scheme can produce, composed with
// its arguments; the continue dialog, the OCR window, the message alert and
// the delivery-error alert by list; and no key twice in the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KRErrorMessageKeys.h"
#include "KRLocalizedString.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"
#include "NExtAppConfigMethods.h"

namespace {

QString stagedTablePath() {
  return QString::fromStdString(kr::test::managerApp().string()) +
         QStringLiteral("/Contents/Resources/en.lproj/Localizable.strings");
}

// One printf conversion of a table text: the argument it takes (0-based) and
// its kind: 's' text (%@ %s), 'd' integer (%d %i %u %x %X %o %c), 'f' floating.
struct Conversion {
  int argument;
  char kind;
};

// What the formatter (KrStringFormat.h) reads in a text: its conversions, the
// "%%" pairs, and whether a '%' starts something it does not take.
struct Conversions {
  std::vector<Conversion> list;
  int literalPercents = 0;
  bool unknown = false;
};

Conversions parseConversions(const QString& text) {
  Conversions out;
  int next = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] != u'%') continue;
    if (i + 1 < n && text[i + 1] == u'%') {
      ++out.literalPercents;
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    qsizetype digits = j;
    while (digits < n && text[digits].isDigit()) ++digits;
    int position = 0;
    if (digits > j && digits < n && text[digits] == u'$') {
      position = text.mid(j, digits - j).toInt();
      j = digits + 1;
    }
    while (j < n && QStringLiteral("-+ #0'").contains(text[j])) ++j;
    while (j < n && text[j].isDigit()) ++j;
    if (j < n && text[j] == u'.') {
      ++j;
      while (j < n && text[j].isDigit()) ++j;
    }
    while (j < n && QStringLiteral("hlqLzjt").contains(text[j])) ++j;
    if (j >= n || !QStringLiteral("@diouxXcsSfFeEgG").contains(text[j])) {
      out.unknown = true;
      continue;
    }
    const QChar c = text[j];
    const char kind = QStringLiteral("@sS").contains(c) ? 's' : QStringLiteral("diouxXc").contains(c) ? 'd' : 'f';
    out.list.push_back({position > 0 ? position - 1 : next, kind});
    if (position == 0) ++next;
    i = j;
  }
  return out;
}

// Whether a text shown to the user still holds a conversion or a "%%" that
// the formatter should have filled or turned into "%".
bool holdsUnfilledConversion(const QString& shown) {
  const Conversions c = parseConversions(shown);
  return !c.list.empty() || c.literalPercents > 0;
}

// Empty when `text` takes exactly the arguments of `signature` (one kind
// letter per argument, as above): each argument used and of its kind, none
// beyond them. A text given no argument holds no percent sign at all, since
// some callers show such texts without the formatter.
QString signatureFault(const QString& text, const QString& signature) {
  if (signature.isEmpty()) return text.contains(u'%') ? QStringLiteral("holds a percent sign") : QString();
  const Conversions c = parseConversions(text);
  if (c.unknown) return QStringLiteral("holds a '%' the formatter does not take");
  std::vector<bool> used(signature.size(), false);
  for (const Conversion& conv : c.list) {
    if (conv.argument >= signature.size()) return QStringLiteral("asks for more arguments than it is given");
    if (signature[conv.argument] != QLatin1Char(conv.kind))
      return QStringLiteral("argument %1 is not of kind %2").arg(conv.argument + 1).arg(signature[conv.argument]);
    used[conv.argument] = true;
  }
  for (qsizetype i = 0; i < signature.size(); ++i)
    if (!used[i]) return QStringLiteral("does not show argument %1").arg(i + 1);
  return {};
}

// A help text is a page name LocateHelpPage joins to the help link.
bool isHelpPageName(const QString& page) {
  return page.endsWith(QStringLiteral(".html")) && !page.startsWith(u'/') && !page.contains(u' ') &&
         !page.contains(u'%') && !page.contains(QStringLiteral(".."));
}

// The hub's two device types of a hardware type, as the hub gives them.
KRErrorTextInput inputFor(int32_t number, uint32_t detail, uint8_t h, bool longPage, uint32_t pages) {
  KRErrorTextInput in;
  in.number = number;
  in.detail = detail;
  in.hardwareType = h;
  in.longPage = longPage;
  in.pageCount = pages;
  in.valueType0 = h;
  in.valueType1 = h;
  in.valueType2 = KRUIController::getDevice1TypeForDeviceType(h);
  in.valueType3 = KRUIController::getDevice2TypeForDeviceType(h);
  in.disconnectDeviceType = h;
  return in;
}

QString describe(const KRErrorTextInput& in) {
  return QStringLiteral("N %1, detail 0x%2, H %3%4, pages %5")
      .arg(in.number)
      .arg(in.detail, 0, 16)
      .arg(in.hardwareType)
      .arg(in.longPage ? QStringLiteral(", long page") : QString())
      .arg(in.pageCount);
}

// One line per fault, with the first case that showed it.
std::string joined(const std::map<QString, QString>& faults) {
  QStringList lines;
  for (const auto& [fault, firstCase] : faults) lines << fault + QStringLiteral(" (") + firstCase + u')';
  return lines.join(QStringLiteral("\n  ")).toStdString();
}

class KRErrorTextsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
  }
  void TearDown() override { gIntApplicationType = 0; }

  // Every scan error number convertErrcode gives for the device codes of the
  // families it knows (swept, so that a code added to the table is walked
  // too), on a sheet-fed and on an overhead scanner and with both
  // application types.
  std::set<int32_t> convertedNumbers() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c <= 0x1100; ++c) codes.push_back(c);
    for (uint32_t base : {0x10000u, 0x20000u, 0x30000u, 0xd0000000u, 0xd0010000u, 0xd0020000u, 0xd0030000u,
                          0xd0040000u, 0xe0010000u, 0xe0020000u})
      for (uint32_t c = 0; c <= 0x100; ++c) codes.push_back(base + c);
    codes.push_back(0xf0000001u);
    std::set<int32_t> numbers;
    KRUIController hub;
    for (uint8_t h : {uint8_t{16}, uint8_t{40}})
      for (int appType : {0, 1}) {
        scan.setHardwareType(h);
        gIntApplicationType = appType;
        for (uint32_t code : codes) {
          int number = 0;
          hub.convertErrcode(code, &number);
          numbers.insert(number);
        }
      }
    gIntApplicationType = 0;
    return numbers;
  }

  kr::test::KrFakeScanController scan;
};

}  // namespace

// Every key the error dialog can ask for exists, and every text it composes
// has its conversions filled: over every number that reaches the dialog,
// every branch of the hardware type, long pages on and off, the detail codes
// of each message branch and both page-count cases of the button.
TEST_F(KRErrorTextsTable, EveryErrorOfTheDialogHasItsTextsWithTheirArgumentsFilled) {
  std::set<int32_t> numbers = convertedNumbers();
  // The hub's own numbers and those the scan controller opens directly.
  for (int32_t n : {22, 24, 32, 34, 35, 37, 38, 39, 54, 55, 56, 98, 100, 101, 102, 112, 113, 128, 151, 152, 4161,
                    4162, 4163, 4164, 4165, -51})
    numbers.insert(n);
  // 81 to 84 open the alert window and 144 and 145 the message alert instead.
  for (int32_t n : {81, 82, 83, 84, 144, 145}) numbers.erase(n);
  ASSERT_GE(numbers.size(), 40u);

  const uint8_t hardwareTypes[] = {0, 13, 14, 16, 19, 20, 21, 22, 25, 29, 30, 35, 39, 40, 41, 162, 170};
  const uint32_t details[] = {0, 0x10004, 0x20001, 0x30005, 0x12ab};

  std::map<QString, QString> missing;   // key -> first case
  std::map<QString, QString> unfilled;  // field and its key -> first case with the text shown
  std::map<QString, QString> badHelp;   // help key and its text -> first case
  int composed = 0;
  for (int32_t n : numbers)
    for (uint8_t h : hardwareTypes)
      for (bool longPage : {false, true})
        for (uint32_t detail : details)
          for (uint32_t pages : {0u, 1u}) {
            const KRErrorTextInput in = inputFor(n, detail, h, longPage, pages);
            const KRErrorTextKeys keys = KRErrorMessageKeysFor(in);
            QStringList all = keys.titleKeys;
            all << keys.messageKey << keys.helpKey << keys.buttonKey;
            if (keys.continueOffered) all << QStringLiteral("SheetWindowContinueScanText");
            for (const QString& key : all)
              if (key.isEmpty() || !KRLocalizedStringIfPresent(key)) missing.try_emplace(key, describe(in));
            if (const auto page = KRLocalizedStringIfPresent(keys.helpKey); page && !isHelpPageName(*page))
              badHelp.try_emplace(keys.helpKey + QStringLiteral(": ") + *page, describe(in));

            // 100 and 101 need the model name of the hardware type: without one
            // the dialog reports that it cannot make its texts.
            if ((n == 100 || n == 101) && KRUIController::createDeviceName(h).isNull()) continue;
            QVariantMap texts;
            QString help;
            ASSERT_EQ(KRComposeErrorTexts(in, &texts, &help), 0) << describe(in).toStdString();
            ++composed;
            const std::pair<const char*, QString> fields[] = {{"alertTitle", keys.titleKeys.join(u'+')},
                                                              {"alertMessage", keys.messageKey},
                                                              {"alertButtonTitle", keys.buttonKey}};
            for (const auto& [field, key] : fields) {
              const QString shown = texts.value(QString::fromLatin1(field)).toString();
              if (shown.isEmpty() || holdsUnfilledConversion(shown))
                unfilled.try_emplace(QString::fromLatin1(field) + QStringLiteral(" from ") + key,
                                     describe(in) + QStringLiteral(": \"") + shown + u'"');
            }
          }
  EXPECT_GT(composed, 10000);
  EXPECT_TRUE(missing.empty()) << "keys without a text:\n  " << joined(missing);
  EXPECT_TRUE(unfilled.empty()) << "texts left unfilled or empty:\n  " << joined(unfilled);
  EXPECT_TRUE(badHelp.empty()) << "help texts that are no page name:\n  " << joined(badHelp);
}

// The texts of the other live dialogs, each with the arguments its caller
// gives it ("" none, one letter per argument: s text, d integer).
TEST_F(KRErrorTextsTable, TheOtherDialogsTextsTakeTheArgumentsTheyAreGiven) {
  struct Row {
    const char* key;
    const char* signature;
  };
  const Row rows[] = {
      // The error dialog's multifeed pane.
      {"MultiFeedFrontTitle", ""},
      {"MultiFeedBackTitle", ""},
      {"MultiFeedBlankPage", ""},
      {"MultiFeedKeepSheet", ""},
      {"MultiFeedDeleteSheet", ""},
      {"MultiFeedApplyToAll", ""},
      // The continue-scan dialog.
      {"ContinueWndTitle", ""},
      {"ContinueWndContext", ""},
      {"SheetWindowContinueScanText", ""},
      {"SheetWindowFinishScanText", ""},
      // The OCR progress window: its titles and labels, the remaining time and the stop question.
      {"SearchablePDFWindowTitle", ""},
      {"MarkerOCRWindowTitle", ""},
      {"SearchablePDFAllFilesLabel", ""},
      {"SearchablePDFPagesLabel", ""},
      {"SearchablePDFDisplayCalculate", ""},
      {"SearchablePDFDisplayOneSecond", ""},
      {"SearchablePDFDisplayByAboutFiveSec", "d"},
      {"SearchablePDFDisplayBySec", "d"},
      {"SearchablePDFDisplayByMin", "d"},
      {"SearchablePDFDisplayByHour", "d"},
      {"SearchablePDFDisplayByHourAndMin", "dd"},
      {"SearchablePDFStopContents", ""},
      // The message alert of scan errors 144 and 145.
      {"QorKrMon", ""},
      {"ExtAppHasBeenLaunched", ""},
      {"ExtAppHasBeenLaunchedDeleteFiles", "s"},
      {"SheetWindowYesText", ""},
      {"SheetWindowNoText", ""},
      // The hub's roller-counter reset alert and the delivery-error alert,
      // whose texts are shown as they stand.
      {"DeviceDisconnect", ""},
      {"MultiFeedFinishScan", ""},
      {"00001041", ""},
      {"00001141", ""},
      {"00001043", ""},
      {"00001143", ""},
      {"00001044", ""},
      {"00001144", ""},
      {"00001045", ""},
      {"00001145", ""},
  };
  for (const Row& row : rows) {
    const QString key = QString::fromLatin1(row.key);
    const auto text = KRLocalizedStringIfPresent(key);
    ASSERT_TRUE(text.has_value()) << row.key;
    EXPECT_FALSE(text->trimmed().isEmpty()) << row.key;
    const QString fault = signatureFault(*text, QString::fromLatin1(row.signature));
    EXPECT_TRUE(fault.isEmpty()) << row.key << ": " << fault.toStdString() << " in \"" << text->toStdString()
                                 << '"';
  }
  for (const char* helpKey : {"ContinueScanURL", "AlertDeviceDisconnectURL", "00001141_ErrorHelpURL",
                              "00001143_ErrorHelpURL", "00001144_ErrorHelpURL", "00001145_ErrorHelpURL"}) {
    const auto page = KRLocalizedStringIfPresent(QString::fromLatin1(helpKey));
    ASSERT_TRUE(page.has_value()) << helpKey;
    EXPECT_TRUE(isHelpPageName(*page)) << helpKey << ": " << page->toStdString();
  }
}

// The checker itself: what it must accept and what it must reject.
TEST(KRErrorTextsChecker, TellsMatchingArgumentsFromMismatches) {
  struct Row {
    const char* text;
    const char* signature;
    bool fits;
  };
  const Row rows[] = {
      {"About %d min", "d", true},
      {"%d hr %d min", "dd", true},
      {"%2$d min, %1$d hr", "dd", true},
      {"In \"%@\"?", "s", true},
      {"Code 0x%08x", "d", true},
      {"No argument", "", true},
      {"About %@ min", "d", false},      // a text where a number is given
      {"%d hr", "dd", false},            // the minutes are lost
      {"%d hr %d min %d s", "dd", false}, // reads past the arguments
      {"50%% done", "", false},          // shown as "50%%" by a caller that does not format
      {"Odd %k", "d", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(signatureFault(QString::fromLatin1(row.text), QString::fromLatin1(row.signature)).isEmpty(), row.fits)
        << row.text;
  EXPECT_TRUE(holdsUnfilledConversion(QStringLiteral("Error 0x%08x")));
  EXPECT_TRUE(holdsUnfilledConversion(QStringLiteral("The %@ is off")));
  EXPECT_TRUE(holdsUnfilledConversion(QStringLiteral("100%% done")));
  EXPECT_FALSE(holdsUnfilledConversion(QStringLiteral("Done: 100%. Error 0x000012ab")));
}

// The table is a dictionary: each key once, each followed by its text.
TEST(KRErrorTextsFile, HoldsEveryKeyOnceWithAStringText) {
  QFile file(stagedTablePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << stagedTablePath().toStdString();
  QXmlStreamReader xml(&file);
  QMap<QString, int> seen;
  QStringList notStrings;
  int depth = 0;
  QString pendingKey;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 3 && xml.name() == QStringLiteral("key")) {
        pendingKey = xml.readElementText();
        --depth;
        ++seen[pendingKey];
      } else if (depth == 3) {
        if (xml.name() != QStringLiteral("string")) notStrings << pendingKey;
      }
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  ASSERT_GT(seen.size(), 100);
  QStringList duplicated;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    if (it.value() > 1) duplicated << it.key();
  EXPECT_TRUE(duplicated.isEmpty()) << duplicated.join(u' ').toStdString();
  EXPECT_TRUE(notStrings.isEmpty()) << notStrings.join(u' ').toStdString();
}
