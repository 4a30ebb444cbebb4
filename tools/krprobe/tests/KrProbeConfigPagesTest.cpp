// krprobe config pagesizes and config main against the library: the probe's
// lines are what the store reads from the same domain in this process.
#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KRMainConfig.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

// One entry of a "Custom Pagesizes" array. Unit 0 is shown as inches and 1 as millimetres in the
// lines the test expects.
QVariantMap page(const QString& name, double w, double h, int unit, int id) {
  return {{"Custom Pagesize Name", name}, {"Width", w}, {"Height", h}, {"Unit", unit}, {"Custom Pagesize ID", id}};
}

// Names to the probe the same manager bundle that the tests set for this process with
// setMainBundlePath, so both sides work from one bundle.
krprobetest::Env env() { return {{"KR_MANAGER_APP", kr::test::managerApp().string()}}; }

// The domain the tests fill before they read. Both tests set the main bundle path before they ask
// for it.
QString managerId() {
  QString id;
  NConfigMethods::CopyRreferenceID(&id);
  return id;
}

// The lines the probe prints for a set, made from the library's own reads.
std::string expectedPages(bool overhead) {
  const int count = overhead ? NConfigMethods::GetCustomPagesCountLenk() : NConfigMethods::GetCustomPagesCount();
  std::string out = std::string("pagesizes ") + (overhead ? "overhead" : "ordinary") + " count " +
                    std::to_string(count) + "\n";
  // Pages are numbered from 1 up to and including the count; the same number then asks for the
  // page's id.
  for (long p = 1; p <= count; ++p) {
    QString name;
    double w = 0, h = 0;
    signed char unit = -1;
    if (overhead)
      NConfigMethods::GetCustomPageConfigLenk(p, &name, &w, &h, &unit);
    else
      NConfigMethods::GetCustomPageConfig(p, &name, &w, &h, &unit);
    const int id = overhead ? NConfigMethods::GetCustomPageSizeIDByIndexLenk(p)
                            : NConfigMethods::GetCustomPageSizeIDByIndex(p);
    char line[256];
    // 17 significant digits are enough to tell any two doubles apart, so a width that lost
    // precision on the way would show, while 8.5 still prints as 8.5. Only unit 0 prints "in"; the
    // starting value -1 would print "mm".
    std::snprintf(line, sizeof line, "%ld id %d \"%s\" %.17g x %.17g %s\n", p, id, name.toUtf8().constData(), w, h,
                  unit == 0 ? "in" : "mm");
    out += line;
  }
  return out;
}

// Cuts off whatever the probe prints before the listing but keeps everything after it, so extra
// lines at the end fail the comparison. Without the marker the result is empty, which cannot equal
// an expected text that starts with "pagesizes ".
std::string after(const std::string& out, const std::string& from) {
  const size_t at = out.find(from);
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(KrProbeConfigPages, ListsBothSetsAsTheStoreReadsThem) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  KRUIControllerBase hub;
  hub.construct();
  const QVariantList ordinary{page("Card", 55, 91, 1, 100), page("Legal", 8.5, 14, 0, 103)};
  const QVariantList overhead{page("Poster", 290, 420, 1, 100)};
  // The ordinary set lies at the top level and the overhead set one level down. Both hold an id
  // 100 with another name and size, so reading the wrong set cannot pass.
  const QVariantMap domain{{"Device Type", 16}, {"Plist Version", 6010}, {"Custom Pagesizes", ordinary},
                           {"Settings For Lenk", QVariantMap{{"Custom Pagesizes", overhead}}}};
  const std::string fixture = (kr::test::freshDir("pages") / "domain.plist").string();
  ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString(fixture), domain, kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // The same map goes to two places: the probe reads the fixture file through --domain, the
  // library reads the manager's own domain.
  ASSERT_EQ(kr::prefs::KrPrefsDomain(managerId()).replace(domain), kr::prefs::PrefsStatus::Ok);
  ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
  // Both texts are taken while the configuration is open, between OpenConfig and CloseConfig.
  const std::string ordinaryLines = expectedPages(false), overheadLines = expectedPages(true);
  NConfigMethods::CloseConfig();
  // Guards against comparing two empty listings: Legal is the second entry, so it must be page 2
  // with its id 103 and, having unit 0, inches.
  ASSERT_NE(ordinaryLines.find("2 id 103 \"Legal\" 8.5 x 14 in"), std::string::npos) << ordinaryLines;

  const auto o = krprobetest::probe({"config", "--domain", fixture, "pagesizes", "ordinary"}, env());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(after(o.out, "pagesizes "), ordinaryLines);
  const auto l = krprobetest::probe({"config", "--domain", fixture, "pagesizes", "overhead"}, env());
  EXPECT_EQ(after(l.out, "pagesizes "), overheadLines);
  // Without a set named, the device type's set.
  const auto d = krprobetest::probe({"config", "--domain", fixture, "--device", "40", "pagesizes"}, env());
  EXPECT_EQ(after(d.out, "pagesizes "), overheadLines);
  const auto bad = krprobetest::probe({"config", "--domain", fixture, "pagesizes", "both"}, env());
  EXPECT_NE(bad.status, 0);
}

TEST(KrProbeConfigMain, GetAndSetThroughTheUserDefaultsObject) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  kr::prefs::KrPrefsDomain domain(managerId());
  ASSERT_EQ(domain.replace({{"PowerOff", 2}, {"Plugin Setting", "kept"}}), kr::prefs::PrefsStatus::Ok);

  const auto got = krprobetest::probe({"config", "main", "get", "80"}, env());
  EXPECT_EQ(got.status, 0) << got.err;
  KRMainConfig config;
  ASSERT_EQ(config.openConfig(16), 0u);
  // The working copy gives 1 for a key stored as 2, so a get that saved its working copy would
  // change the domain.
  EXPECT_EQ(got["80"], "\"PowerOff\" = " + std::to_string(config.readIntValueForKey(80)) + " (working copy 1)");
  EXPECT_EQ(got["main domain"], "2");  // the file keeps its value
  config.closeConfig();

  const auto set = krprobetest::probe({"config", "main", "set", "82", "640"}, env());
  EXPECT_EQ(set["main save"], "0x00000000");
  EXPECT_EQ(set["82"], "\"Continue Scan Window Width\" = 640 (working copy 640)");
  // The save may change key 82 alone. The foreign "Plugin Setting" must survive, and PowerOff must
  // stay 2 although the working copy of the get above showed 1.
  EXPECT_EQ(domain.value("Continue Scan Window Width"), QVariant(640));
  EXPECT_EQ(domain.value("Plugin Setting"), QVariant("kept"));
  EXPECT_EQ(domain.value("PowerOff"), QVariant(2));

  // Key 16, a set without a value and an unknown verb are refused. Each row has four strings,
  // which the failure message needs for args[3].
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "main", "get", "16"}, {"config", "main", "set", "82"},
        {"config", "main", "put", "82"}})
    EXPECT_NE(krprobetest::probe(args, env()).status, 0) << args[2] << " " << args[3];
}

}  // namespace
