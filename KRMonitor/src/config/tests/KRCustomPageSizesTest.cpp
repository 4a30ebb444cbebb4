// Custom page sizes of both settings sets: bounds, ids, validation through an
// open, traced out-of-range positions and the paper-size popup conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KRConfigTestUtil.h"
#include "KRCustomPageSizes.h"
#include "KRLogGlobals.h"
#include "KRTraceRing.h"
#include "NConfigMethods.h"

namespace {

using kr::test::NConfig;

// Lists whose custom-size members are the real ones (the application lists stay empty).
class PageLists : public KRConfigLists {
 public:
  int customPageCount(const QVariantMap& set) const override { return kr::config::customPageCount(set); }
  bool customPageIdExists(const QVariantMap& set, long id) const override {
    return kr::config::customPageIdExists(set, id);
  }
  // The first dictionary is ignored because the custom sizes lie in the set itself; the flag
  // chooses which bounds apply.
  void validateLists(QVariantMap*, QVariantMap* set, bool overheadSet) override {
    kr::config::validateCustomPageSizes(set, overheadSet);
  }
};

// An invalid `id` leaves the key out, which gives an entry without an id. The QVariant type also
// lets a test store an id of the wrong type, such as a string.
QVariantMap page(double w, double h, int unit, QVariant id = {}, const QString& name = "Card") {
  QVariantMap p{{"Custom Pagesize Name", name}, {"Width", w}, {"Height", h}, {"Unit", unit}};
  if (id.isValid()) p.insert("Custom Pagesize ID", id);
  return p;
}

QVariantList ids(const QVariantMap* set) {
  QVariantList out;
  // An entry without an id adds an invalid QVariant instead of being skipped, so the result keeps
  // the positions of the list.
  for (const QVariant& p : set->value("Custom Pagesizes").toList()) out.append(p.toMap().value("Custom Pagesize ID"));
  return out;
}

// Whether the ring holds a text record with `text` under `function`.
bool traced(const char* function, const char* text) {
  uint16_t part = 0;
  // A null pointer starts at the first record, and passing the last one back moves on to the next.
  // `part` receives the length of the record just returned.
  for (uint8_t* r = TraceLogDataPop(nullptr, &part); r; r = TraceLogDataPop(r, &part)) {
    // Built from pointer and length because a record is raw bytes: a zero byte inside it would end
    // a plain C string before the text is reached.
    const std::string bytes(reinterpret_cast<const char*>(r), part);
    // Both strings must be in the same record. The match is by substring, so
    // "NConfigMethods::SetCustomPageConfig" is also found in a record of
    // "NConfigMethods::SetCustomPageConfigLenk"; check the plain function before running the
    // other.
    if (bytes.find(function) != std::string::npos && bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

class CustomPages : public NConfig {
 protected:
  void SetUp() override {
    // The base fixture comes first because it starts each test with its own lists; PageLists has
    // to be installed after that and before any open, so that the open validates with the real
    // functions.
    NConfig::SetUp();
    KRConfigSetLists(std::make_shared<PageLists>());
    InitLog();
    // The switch is a global shared by the whole test program, so its value is kept here and put
    // back in TearDown.
    savedSwitch_ = dwTrcOnOffFlg;
    dwTrcOnOffFlg = 0x80000000u;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: switch, log, then the base fixture.
    dwTrcOnOffFlg = savedSwitch_;
    TerminateLog();
    NConfig::TearDown();
  }
  // Opens with `ordinary` as the ordinary list and `overhead` as the overhead one.
  void openWith(const QVariant& ordinary, const QVariant& overhead = {}, const QVariantMap& extra = {}) {
    QVariantMap domain = kr::test::storedDomain(extra);
    // An invalid QVariant leaves the key out of the domain, so a test can tell "no list" from an
    // empty list.
    if (ordinary.isValid()) domain.insert("Custom Pagesizes", ordinary);
    // The overhead set is a dictionary nested in the domain under its own key, while the ordinary
    // list sits at the top level.
    if (overhead.isValid()) domain.insert("Settings For Lenk", QVariantMap{{"Custom Pagesizes", overhead}});
    kr::test::writeDomain(domain);
    open();
  }
  uint32_t savedSwitch_ = 0;
};

// One row each side of each bound, for both units of both sets: the list
// stays (with its id) or the whole list goes.
TEST(CustomPageBounds, OneRowEachSideOfEveryBound) {
  struct Row {
    bool overhead;
    int unit;  // 0 inches, 1 millimetres
    double w, h;
    bool valid;
  };
  // The bounds have a tolerance of 0.001 in either unit. With an upper bound of 216, 216.001
  // passes and 216.002 does not; with a lower bound of 25.4, 25.399 passes and 25.398 does not.
  // The last row of most groups has both sides at their upper bounds at once.
  const Row rows[] = {
      // ordinary, millimetres: 25.4 .. 216 by 25.4 .. 360
      {false, 1, 25.399, 100, true}, {false, 1, 25.398, 100, false},
      {false, 1, 216.001, 100, true}, {false, 1, 216.002, 100, false},
      {false, 1, 100, 25.399, true}, {false, 1, 100, 25.398, false},
      {false, 1, 100, 360.001, true}, {false, 1, 100, 360.002, false},
      {false, 1, 216, 360, true},
      // ordinary, inches: 1.00 .. 8.50 by 1.00 .. 14.17
      {false, 0, 0.999, 5, true}, {false, 0, 0.998, 5, false},
      {false, 0, 8.501, 5, true}, {false, 0, 8.502, 5, false},
      {false, 0, 5, 0.999, true}, {false, 0, 5, 0.998, false},
      {false, 0, 5, 14.171, true}, {false, 0, 5, 14.172, false},
      {false, 0, 8.5, 14.17, true}, {false, 0, 11.81, 17, false},
      // overhead, millimetres: 25.4 .. 300 by 25.4 .. 432
      {true, 1, 25.399, 100, true}, {true, 1, 25.398, 100, false},
      {true, 1, 300.001, 100, true}, {true, 1, 300.002, 100, false},
      {true, 1, 100, 25.399, true}, {true, 1, 100, 25.398, false},
      {true, 1, 100, 432.001, true}, {true, 1, 100, 432.002, false},
      // overhead, inches: 1.00 .. 11.81 by 1.00 .. 17.00
      {true, 0, 0.999, 5, true}, {true, 0, 0.998, 5, false},
      {true, 0, 11.811, 5, true}, {true, 0, 11.812, 5, false},
      {true, 0, 5, 0.999, true}, {true, 0, 5, 0.998, false},
      {true, 0, 5, 17.001, true}, {true, 0, 5, 17.002, false},
      {true, 0, 11.81, 17, true},
  };
  for (const Row& r : rows) {
    // The first entry is valid in both sets, so the row under test alone decides. When that row is
    // bad the good entry goes with it, which shows that the list is dropped whole.
    const QVariantList list{page(100, 100, 1, 100), page(r.w, r.h, r.unit, 101)};
    QVariantMap set{{"Custom Pagesizes", list}};
    kr::config::validateCustomPageSizes(&set, r.overhead);
    const std::string where = std::string(r.overhead ? "overhead " : "ordinary ") + (r.unit ? "mm " : "in ") +
                              std::to_string(r.w) + " x " + std::to_string(r.h);
    EXPECT_EQ(set.contains("Custom Pagesizes"), r.valid) << where;
    // The count knows the overhead set as the store's overhead set.
    QVariantMap* const lenk = gPropertyListLenk;
    // Without this a row such as 300.001 mm would be counted with the ordinary bounds, whose width
    // ends at 216.
    if (r.overhead) gPropertyListLenk = &set;
    EXPECT_EQ(kr::config::customPageCount(set) > 0, r.valid) << where;
    // `set` lives only for this turn of the loop, so the global must not keep pointing at it.
    gPropertyListLenk = lenk;
  }
}

// What else makes validation drop the list whole, and what it keeps.
TEST(CustomPageBounds, InvalidEntriesRemoveTheWholeList) {
  // The id is put in by hand so that the missing unit is the only defect of this entry.
  QVariantMap noUnit = page(100, 100, 1);
  noUnit.remove("Unit");
  noUnit.insert("Custom Pagesize ID", 100);
  QVariantList eleven;
  // Ids 100 to 110 are distinct and each entry is valid by itself, so only the number of entries
  // can make the list invalid.
  for (int i = 0; i < 11; ++i) eleven.append(page(100, 100, 1, 100 + i));
  const struct {
    const char* what;
    QVariantList list;
  } cases[] = {
      {"eleven entries", eleven},
      {"not a dictionary", {QVariant(QStringLiteral("A4"))}},
      {"a field missing", {noUnit}},
      {"name of 63", {page(100, 100, 1, 100, QString(63, QLatin1Char('n')))}},
      {"name not a string", {QVariantMap{{"Custom Pagesize Name", 5}, {"Width", 100.0}, {"Height", 100.0}, {"Unit", 1}}}},
      {"width a string", {QVariantMap{{"Custom Pagesize Name", "a"}, {"Width", "100"}, {"Height", 100.0}, {"Unit", 1}}}},
      {"unit 2", {page(100, 100, 2, 100)}},
      {"id a string", {page(100, 100, 1, QStringLiteral("100"))}},
  };
  for (const auto& c : cases) {
    QVariantMap set{{"Custom Pagesizes", c.list}};
    kr::config::validateCustomPageSizes(&set, false);
    EXPECT_FALSE(set.contains("Custom Pagesizes")) << c.what;
  }
  // Ten entries, a name of 62 and a list that is not an array stay.
  QVariantList ten = eleven.mid(0, 10);
  // Tests the longest accepted name, 62 characters, together with the largest accepted count, ten.
  ten[0] = page(100, 100, 1, 100, QString(62, QLatin1Char('n')));
  QVariantMap set{{"Custom Pagesizes", ten}};
  kr::config::validateCustomPageSizes(&set, false);
  EXPECT_EQ(set.value("Custom Pagesizes").toList().size(), 10);
  QVariantMap notArray{{"Custom Pagesizes", 7}};
  kr::config::validateCustomPageSizes(&notArray, false);
  EXPECT_EQ(notArray.value("Custom Pagesizes"), QVariant(7));
}

TEST_F(CustomPages, AListWithoutIdsGetsThemInOrderAtTheOpen) {
  openWith(QVariantList{page(100, 100, 1), page(5, 5, 0, 250), page(120, 80, 1)},
           QVariantList{page(290, 420, 1)});
  // A missing id becomes 100 plus the zero-based position: the first entry gets 100 and the third
  // 102, not 251, although 250 is already in the list. The overhead list is numbered on its own
  // and starts at 100 again.
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{100, 250, 102}));
  EXPECT_EQ(ids(gPropertyListLenk), (QVariantList{100}));
}

TEST_F(CustomPages, AnOrdinaryListIsCheckedWithTheOrdinaryBoundsAndTheOverheadOneWithItsOwn) {
  // 290 mm wide: too wide for the ordinary set, fine for the overhead set.
  openWith(QVariantList{page(290, 100, 1, 100)}, QVariantList{page(290, 100, 1, 100)});
  // 290 exceeds the ordinary width limit of 216, so the key itself is removed and the count falls
  // to 0. The same entry is below the overhead limit of 300 and stays.
  EXPECT_FALSE(gPropertyListFenx->contains("Custom Pagesizes"));
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 0);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCountLenk(), 1);
}

// "Custom Pagesize Code" 1 names the first custom size by position: with one
// size it becomes its id, with none (or an invalid list) it becomes 0 and the
// custom "Page Size Code" falls back to 1.
TEST_F(CustomPages, AProfilesCustomCodeWithAndWithoutCustomSizes) {
  const QVariantMap custom{{"Page Size Code", 11}, {"Custom Pagesize Code", 1}};
  const struct {
    const char* what;
    QVariant list;
    long code, pageSize;
  } cases[] = {
      {"one size", QVariantList{page(100, 100, 1, 100)}, 100, 11},
      {"one size without id", QVariantList{page(100, 100, 1)}, 100, 11},
      {"no sizes", QVariant(), 0, 1},
      {"an invalid list", QVariantList{page(500, 100, 1, 100)}, 0, 1},
  };
  // The row without an id also fixes an order inside the open: the size must have its id 100
  // before code 1 is turned into an id. Likewise the 500 mm list must be gone by then, so that its
  // row ends like the one with no sizes.
  for (const auto& c : cases) {
    openWith(c.list, {}, custom);
    // Kind 28 reads the "Custom Pagesize Code" and kind 26 the "Page Size Code".
    EXPECT_EQ(kr::test::intOf(*gPropertyListFenx, 28), c.code) << c.what;
    EXPECT_EQ(kr::test::intOf(*gPropertyListFenx, 26), c.pageSize) << c.what;
    // Each row writes a new domain, so the configuration is closed before the next open reads it.
    NConfigMethods::CloseConfig();
  }
  // An id that exists stays; one that does not gives 0.
  openWith(QVariantList{page(100, 100, 1, 140)}, {}, {{"Page Size Code", 11}, {"Custom Pagesize Code", 140}});
  EXPECT_EQ(kr::test::intOf(*gPropertyListFenx, 28), 140);
  NConfigMethods::CloseConfig();
  openWith(QVariantList{page(100, 100, 1, 140)}, {}, {{"Page Size Code", 11}, {"Custom Pagesize Code", 141}});
  EXPECT_EQ(kr::test::intOf(*gPropertyListFenx, 28), 0);
  EXPECT_EQ(kr::test::intOf(*gPropertyListFenx, 26), 1);
}

TEST_F(CustomPages, IdsNeverRepeat) {
  open();
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 0);
  // Positions count from 1. The position just after the last entry appends, and a position already
  // in use replaces.
  NConfigMethods::SetCustomPageConfig(1, "A", 100, 100, 1);
  NConfigMethods::SetCustomPageConfig(2, "B", 100, 100, 1);
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{100, 101}));
  NConfigMethods::SetCustomPageConfig(1, "A2", 120, 100, 1);  // a replacement keeps its id
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{100, 101}));
  NConfigMethods::DeleteCustomPage(2);
  NConfigMethods::SetCustomPageConfig(2, "C", 100, 100, 1);  // the counter has seen 101
  // The new size gets 102 although 101 is free again, because the counter in the hub remembers the
  // highest id handed out.
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{100, 102}));
  // Each set has its own counter, so work on the ordinary list leaves the overhead one at 0.
  EXPECT_EQ(hub.m_iLastestCustomPageID, 102);
  EXPECT_EQ(hub.m_iLastestCustomPageIDLenk, 0);
  // Deleting position 1 twice empties the list, as the second entry moves up after the first call.
  NConfigMethods::DeleteCustomPage(1);
  NConfigMethods::DeleteCustomPage(1);
  // The counter stands at 102 here, yet the id is 100: an id can come back once its list has been
  // emptied.
  NConfigMethods::SetCustomPageConfig(1, "D", 100, 100, 1);  // an empty list starts again at 100
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{100}));
}

// The plain functions work on the current set: while the overhead scanner's
// set is current they edit its list, and the ordinary list stays as it was.
TEST_F(CustomPages, ThePlainFunctionsWorkOnTheCurrentSet) {
  kr::test::writeDomain(kr::test::storedDomain({{"Custom Pagesizes", QVariantList{page(100, 100, 1, 100)}}}));
  open(40);
  // Device type 40 makes the overhead set current. The rest of the test means nothing unless the
  // two sets are also distinct, hence the assertions.
  ASSERT_EQ(gPropertyList, gPropertyListLenk);
  ASSERT_NE(gPropertyListFenx, gPropertyListLenk);
  // QVariant holds the list by value, so a later change in the set does not reach this copy.
  const QVariant ordinaryBefore = gPropertyListFenx->value("Custom Pagesizes");
  // The starting count is read rather than taken as 0, so the test does not depend on what the
  // open puts into the overhead set.
  const int overheadBefore = NConfigMethods::GetCustomPagesCountLenk();
  NConfigMethods::SetCustomPageConfig(overheadBefore + 1, "Wide", 120, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCountLenk(), overheadBefore + 1);
  // The function without the suffix counts the current set, so it gives the overhead number here
  // and not the ordinary one.
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), overheadBefore + 1);
  EXPECT_EQ(gPropertyListFenx->value("Custom Pagesizes"), ordinaryBefore);
}

// After a start the counter is 0: a size appended to a list read from the
// domain goes above the largest stored id, in each set on its own.
TEST_F(CustomPages, AppendingToAStoredListGoesAboveItsLargestId) {
  openWith(QVariantList{page(100, 100, 1, 107), page(100, 100, 1, 103)}, QVariantList{page(100, 100, 1, 100)});
  NConfigMethods::SetCustomPageConfig(3, QString(), 150, 200, 1);
  NConfigMethods::SetCustomPageConfigLenk(2, "Lenk", 250, 400, 1);
  // The largest stored id counts, not the last: 107 and 103 give 108, not 104. In the overhead set
  // 100 gives 101.
  EXPECT_EQ(ids(gPropertyListFenx), (QVariantList{107, 103, 108}));
  EXPECT_EQ(ids(gPropertyListLenk), (QVariantList{100, 101}));
  // A size stored without a name has no name entry.
  EXPECT_FALSE(gPropertyListFenx->value("Custom Pagesizes").toList()[2].toMap().contains("Custom Pagesize Name"));
  // Index and id lookups count positions from 1 as well, so the third entry, with id 108, is at 3.
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByID(108), 3);
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIDByIndex(1), 107);
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByIDLenk(101), 2);
}

TEST_F(CustomPages, OutOfRangePositionsAreTracedAndChangeNothing) {
  openWith(QVariantList{page(100, 100, 1, 100)});
  // With one size stored, 1 replaces and 2 appends; 3 would leave a gap and is refused.
  NConfigMethods::SetCustomPageConfig(3, "far", 100, 100, 1);
  EXPECT_TRUE(traced("NConfigMethods::SetCustomPageConfig", "Out of custom pages array range"));
  NConfigMethods::SetCustomPageConfig(0, "zero", 100, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 1);
  // Each turn writes exactly one position past the end, so nine appends bring the single size up
  // to ten.
  for (int p = 2; p <= 10; ++p) NConfigMethods::SetCustomPageConfig(p, "n", 100, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 10);
  const int overhead = NConfigMethods::GetCustomPagesCountLenk();
  // One past the end would append, so two past the end is the first position out of range.
  NConfigMethods::SetCustomPageConfigLenk(overhead + 2, "lenk far", 100, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCountLenk(), overhead);
  EXPECT_TRUE(traced("NConfigMethods::SetCustomPageConfigLenk", "Out of custom pages array range"));
  // Eleven is the next free position but lies over the limit of ten. An eleventh entry would make
  // validation drop the whole list at a later open.
  NConfigMethods::SetCustomPageConfig(11, "eleventh", 100, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 10);
  NConfigMethods::DeleteCustomPage(11);
  NConfigMethods::DeleteCustomPage(0);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 10);
}

TEST_F(CustomPages, AReplacedEntryWithoutIdIsLeftAsItIs) {
  // Validation gives every stored entry an id; a later edit that drops it
  // leaves an entry that no store can replace.
  open();
  // Written straight into the live set after the open, since an entry that went through validation
  // would have been given an id.
  gPropertyListFenx->insert("Custom Pagesizes", QVariantList{page(100, 100, 1)});
  NConfigMethods::SetCustomPageConfig(1, "new", 50, 50, 1);
  QString name;
  NConfigMethods::GetCustomPageConfig(1, &name, nullptr, nullptr, nullptr);
  EXPECT_EQ(name, "Card");
  // 0 stands for "no id"; real ids start at 100.
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIDByIndex(1), 0);
}

TEST_F(CustomPages, ReadingStopsAtTheFirstMissingFieldWithItsTraceLine) {
  open();
  QVariantMap noHeight = page(120.5, 0, 1, 100);
  noHeight.remove("Height");
  // The second entry is a number and not a dictionary, for the second of the three failures traced
  // below.
  gPropertyListFenx->insert("Custom Pagesizes", QVariantList{noHeight, QVariant(3)});
  QString name;
  // The outputs start at -1 so that the ones the function never reached can be told from those it
  // wrote.
  double w = -1, h = -1;
  signed char unit = -1;
  NConfigMethods::GetCustomPageConfig(1, &name, &w, &h, &unit);
  EXPECT_EQ(name, "Card");
  EXPECT_EQ(w, 120.5);
  EXPECT_EQ(h, -1);
  // The entry does have a unit of 1, but it is read after the height, so the missing height keeps
  // it from being reached.
  EXPECT_EQ(unit, -1);
  EXPECT_TRUE(traced("NConfigMethods::GetCustomPageConfig", "numPageVertical can't be got"));
  NConfigMethods::GetCustomPageConfig(2, &name, &w, &h, &unit);
  EXPECT_TRUE(traced("NConfigMethods::GetCustomPageConfig", "dict can't be got"));
  NConfigMethods::GetCustomPageConfig(3, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(traced("NConfigMethods::GetCustomPageConfig", "Out of custom pages array range"));
  // A full entry, every output, and null outputs skipped.
  gPropertyListFenx->insert("Custom Pagesizes", QVariantList{page(8.5, 14, 0, 100, "Legal")});
  // The null width is skipped and does not end the read: the height and unit after it still
  // arrive.
  NConfigMethods::GetCustomPageConfig(1, &name, nullptr, &h, &unit);
  EXPECT_EQ(name, "Legal");
  EXPECT_EQ(h, 14);
  EXPECT_EQ(unit, 0);
}

TEST_F(CustomPages, IndexByIdSkipsLowIdsAndEndsAtAnEntryWithoutId) {
  open();
  // Inserted after the open to keep the low id and the entry without one, which the open would not
  // leave like this.
  gPropertyListFenx->insert("Custom Pagesizes",
                            QVariantList{page(100, 100, 1, 99), page(100, 100, 1, 120), page(100, 100, 1),
                                         page(100, 100, 1, 130)});
  // 99 is in the list but below 100, where ids start, so it is not found and the search goes on to
  // the next entry.
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByID(99), 0);
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByID(120), 2);
  // 130 is stored in the fourth entry, but the search ends at the third, which has no id, and
  // returns 0.
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByID(130), 0);
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIDByIndex(3), 0);
  // A position past the end gives the same 0 as an entry without an id, so a caller can't tell the
  // two apart.
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIDByIndex(5), 0);
}

TEST_F(CustomPages, AClosedConfigurationHasNoSizes) {
  // The test never calls open, so this store has no set to write to and must return without
  // effect.
  NConfigMethods::SetCustomPageConfig(1, "A", 100, 100, 1);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCount(), 0);
  EXPECT_EQ(NConfigMethods::GetCustomPagesCountLenk(), 0);
  EXPECT_EQ(NConfigMethods::GetCustomPageSizeIndexByID(100), 0);
  EXPECT_EQ(NConfigMethods::VerifyValidateCustomPages(), 0);
}

TEST(CustomPageKeys, BothTablesNameTheFiveFields) {
  // The order matters: the index in this array is the field number that both functions take.
  const char* keys[] = {"Custom Pagesize Name", "Width", "Height", "Unit", "Custom Pagesize ID"};
  for (short f = 0; f < 5; ++f) {
    EXPECT_EQ(NConfigMethods::GetCustomPageKeyString(f), keys[f]);
    EXPECT_EQ(NConfigMethods::GetCustomPageKeyStringLenk(f), keys[f]);
  }
  EXPECT_TRUE(NConfigMethods::GetCustomPageKeyString(5).isNull());
  EXPECT_TRUE(NConfigMethods::GetCustomPageKeyStringLenk(-1).isNull());
}

TEST(PaperSizePopup, LanguageZeroMapsBothTablesOtherLanguagesPassValues) {
  // The language is a global that the conversions read, so it is saved here and restored at the
  // end for the tests that follow.
  const int saved = LANG_ID;
  LANG_ID = 0;
  // Indexed by stored value minus 1: stored 2 is at popup position 4, while stored 9 and 10 are at
  // positions 2 and 3. The loop checks both directions, so the two conversions must stay inverse
  // to each other.
  const long ordinaryPopup[] = {1, 4, 5, 6, 7, 8, 9, 10, 2, 3};
  for (long stored = 1; stored <= 10; ++stored) {
    EXPECT_EQ(convertPaperSizeFromPlistValueToPopupButtonIndex(stored), ordinaryPopup[stored - 1]) << stored;
    EXPECT_EQ(convertPaperSizeFromPopupButtonIndexToPlistValue(ordinaryPopup[stored - 1]), stored) << stored;
  }
  // Indexed by popup position minus 1: position 3 gives stored value 12, and position 6 gives 3.
  const long overheadStored[] = {1, 2, 12, 13, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (long position = 1; position <= 14; ++position)
    EXPECT_EQ(convertPaperSizeFromPopupButtonIndexToPlistValueForLenk(position), overheadStored[position - 1]);
  EXPECT_EQ(convertPaperSizeFromPlistValueToPopupButtonIndexForLenk(12), 12);
  // Values past the tables, 11 for the ten ordinary sizes and 15 for the fourteen overhead
  // positions, come back unchanged.
  EXPECT_EQ(convertPaperSizeFromPlistValueToPopupButtonIndex(11), 11);
  EXPECT_EQ(convertPaperSizeFromPopupButtonIndexToPlistValueForLenk(15), 15);
  LANG_ID = 11;
  // Under language 0 these three calls would give 2, 10 and 12; with another language each value
  // passes through as it is.
  EXPECT_EQ(convertPaperSizeFromPlistValueToPopupButtonIndex(9), 9);
  EXPECT_EQ(convertPaperSizeFromPopupButtonIndexToPlistValue(3), 3);
  EXPECT_EQ(convertPaperSizeFromPopupButtonIndexToPlistValueForLenk(3), 3);
  LANG_ID = saved;
}

}  // namespace
