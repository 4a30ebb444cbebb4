// krprobe common findext: the two versions compared and IsFindExtAppByPath's
// own result for the same bundle and installed application, computed here;
// with a version, the installed application is the probe's stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KRCommonApps.h"
#include "KrLaunch.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

using Probe = krprobetest::ProbeRun;

Probe run(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"common", "findext"}, args));
}

// A bundle folder whose Info.plist holds the identifier and, when given, the version.
fs::path makeBundle(const fs::path& dir, const std::string& id, const char* version) {
  const fs::path app = dir / "Ext.app";
  std::string dict = "<key>CFBundleIdentifier</key><string>" + id + "</string>";
  if (version) dict += "<key>CFBundleVersion</key><string>" + std::string(version) + "</string>";
  kr::test::writeFile(app / "Contents/Info.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict +
                          "</dict></plist>\n");
  return app;
}

// The installed application of `id`: a desktop entry in the sandbox's
// applications folder with that CFBundleVersion.
void install(const std::string& id, const std::string& version) {
  kr::test::writeFile(kr::test::sandboxRoot() / "home/.local/share/applications" / (id + ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=Ext\nExec=/bin/true\nX-CFBundleVersion=" + version +
                          "\n");
}

TEST(KrProbeCommonFindExt, TheResultIsTheLibrarysForTheInstalledApplicationOrAStandIn) {
  const struct {
    const char* atPath;  // null: no version key
    const char* installed;
  } rows[] = {{"1.10", "1.9"}, {"1.9", "1.9"}, {"2.0", "1.9"}, {"1.8", "1.10"}, {nullptr, "1.9"}, {"1.0", "1.0a"}};
  int n = 0;
  for (const auto& r : rows) {
    const std::string id = "com.example.ext" + std::to_string(n);
    const fs::path app = makeBundle(kr::test::freshDir("ext"), id, r.atPath);
    install(id, r.installed);
    const int expected = IsFindExtAppByPath(q(app), QString::fromStdString(id));
    const std::string pathVersion = r.atPath ? "\"" + std::string(r.atPath) + "\"" : "none";
    const std::string what = std::string(r.atPath ? r.atPath : "none") + " vs " + r.installed;

    // Against the application installed in the root.
    const Probe real = run({app.string(), id});
    EXPECT_EQ(real.status, 0) << real.out;
    EXPECT_EQ(real["path version"], pathVersion) << what;
    EXPECT_EQ(real["installed version"], "\"" + std::string(r.installed) + "\"") << what;
    EXPECT_EQ(real["result"], std::to_string(expected)) << what;

    // Against a stand-in of the same version, under another identifier:
    // nothing of the root is found by it.
    const std::string otherId = "com.example.standin" + std::to_string(n++);
    const Probe standIn = run({app.string(), otherId, r.installed});
    EXPECT_EQ(standIn.status, 0) << standIn.out;
    EXPECT_EQ(standIn["installed version"], "\"" + std::string(r.installed) + "\"") << what;
    EXPECT_EQ(standIn["result"], std::to_string(expected)) << what;
  }
  // As text "1.10" sorts before "1.9": the bundle at the path is the older.
  EXPECT_EQ(IsFindExtAppByPath(q(makeBundle(kr::test::freshDir("ext"), "com.example.ext0", "1.10")),
                               "com.example.ext0"),
            0);
}

TEST(KrProbeCommonFindExt, AStandInKeepsItsVersionTextExactly) {
  const fs::path app = makeBundle(kr::test::freshDir("ext"), "com.example.spaced", "1 .9");
  const Probe p = run({app.string(), "com.example.spaced", "1 .9\\"});
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_EQ(p["installed version"], "\"1 .9\\\"");
  // "1 .9" sorts before "1 .9\": the bundle at the path is the older.
  EXPECT_EQ(p["result"], "0");
}

TEST(KrProbeCommonFindExt, NothingFoundAndBadStandInsAreReported) {
  const fs::path app = makeBundle(kr::test::freshDir("ext"), "com.example.none", "1.0");
  const Probe none = run({app.string(), "com.example.none"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "path version \"1.0\"\ninstalled none\nresult " +
                          std::to_string(IsFindExtAppByPath(q(app), "com.example.none")) + "\n");
  const Probe missing = run({(kr::test::freshDir("ext") / "Missing.app").string(), "com.example.none", "2.0"});
  EXPECT_EQ(missing["path version"], "none");
  EXPECT_EQ(missing["result"], "1");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {app.string(), "com/example", "1.0"}, {app.string(), "", "1.0"}, {app.string(), "id", "1.0\n"}}) {
    const Probe bad = run(args);
    EXPECT_EQ(bad.status, 2) << args[1];
    EXPECT_EQ(bad.out, "") << args[1];
  }
}

}  // namespace
