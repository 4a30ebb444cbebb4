/*
 * Checks the launch functions against real files and real processes below a sandbox root. The
 * helpers at the top write desktop entries, bundles and small shell scripts; the tests then look
 * these up, expand their command lines or start them. Started programs are detached, so their
 * effect is seen through a file the script writes, which the test polls until enough lines are
 * there. Look-up tests write into one shared applications folder and do not remove their entries,
 * so each entry has an identifier of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "KrFourCC.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace kr::launch;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The first folder is the data home, which is searched before the others, so an entry written here
// wins over one of the same name elsewhere.
QString dataApps() { return applicationFolders().first(); }

// The body follows the Type line inside the same group. It has to bring its own Exec line, because
// an entry without one is refused as unreadable.
void writeEntry(const QString& dir, const QString& id, const std::string& body) {
  kr::test::writeFile((dir + QLatin1Char('/') + id + QStringLiteral(".desktop")).toStdString(),
                      "[Desktop Entry]\nType=Application\n" + body);
}

// A script that writes its arguments, one per line, into `out`.
fs::path argRecorder(const fs::path& dir, const fs::path& out) {
  // The space in the name is deliberate: an Exec line has to quote this path, or it would split
  // into two words and name another program.
  const fs::path script = dir / "record args";
  // printf with a fixed format writes each argument literally, even one that starts with "-" or
  // holds "%". The path of `out` stands in single quotes in the script, so it must not contain a
  // single quote itself.
  kr::test::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + out.string() + "'\n");
  chmod(script.c_str(), 0755);
  return script;
}

// A bundle "<dir>/<name>.app" with an Info.plist and an executable script.
fs::path makeBundle(const fs::path& dir, const std::string& name, const QVariantMap& info, const std::string& script) {
  const fs::path app = dir / (name + ".app");
  fs::create_directories(app / "Contents/MacOS");
  QVariantMap full = info;
  // Set last, so it replaces any value in `info`. A bundle without an entry is started through
  // this key, which must match the script's file name below Contents/MacOS.
  full.insert("CFBundleExecutable", QString::fromStdString(name));
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(kr::plist::writePlistFile(q(app / "Contents/Info.plist"), full, kr::plist::PlistFormat::Xml, 0644),
            kr::plist::PlistStatus::Ok);
  kr::test::writeFile(app / "Contents/MacOS" / name, script);
  chmod((app / "Contents/MacOS" / name).c_str(), 0755);
  return app;
}

// Polls for up to 200 x 20 ms, about 4 seconds. Counting newlines rather than testing for
// existence keeps a half-written last line from passing as complete. On a time-out it returns what
// is there, so the caller's comparison shows the difference.
std::string waitForFile(const fs::path& p, size_t lines) {
  for (int i = 0; i < 200; ++i) {
    const std::string s = kr::test::readFile(p);
    if (static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) >= lines) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return kr::test::readFile(p);
}

TEST(KrLaunchFolders, EveryFolderLiesBelowTheSandboxRoot) {
  const QString root = q(kr::test::sandboxRoot());
  for (const QString& d : applicationFolders()) EXPECT_TRUE(d.startsWith(root)) << d.toStdString();
  EXPECT_TRUE(autostartFolder().startsWith(root));
  EXPECT_TRUE(applicationFolders().join(' ').contains("/share/applications"));
}

TEST(KrLaunchExec, SplitsWordsWithQuotesAndEscapes) {
  QStringList w;
  // The raw string hands the backslashes over untouched, so the quoted part `"a \"b\" \$c \\d"`
  // must come out as the single word `a "b" $c \d`. %F stays as it is, because this step handles
  // quoting only.
  ASSERT_TRUE(splitExec(R"("/opt/my app/run" -x "a \"b\" \$c \\d" %F)", &w));
  EXPECT_EQ(w, (QStringList{"/opt/my app/run", "-x", R"(a "b" $c \d)", "%F"}));
  EXPECT_FALSE(splitExec(R"("/opt/unclosed)", &w));
  EXPECT_FALSE(splitExec(R"("bad \q escape")", &w));
}

TEST(KrLaunchExec, ExpandsFieldCodesWithoutLettingFileNamesChangeTheCommand) {
  KrDesktopEntry e;
  e.filePath = "/x/app.desktop";
  e.keys = {{"Name", "My App"}, {"Icon", "myicon"}};
  // The second name holds shell syntax and a semicolon; it must come through as one unchanged
  // argument.
  const QStringList files{"/tmp/a b.pdf", "/tmp/$(touch pwned);x.pdf"};
  std::vector<QStringList> cmds;

  // Nine words are expected: %F gives two, %i gives two, %c keeps the space of "My App" inside its
  // word, "100%%" shrinks to "100%", and %d disappears without leaving an empty argument.
  e.keys["Exec"] = "run --open %F --name=%c %k %i 100%% %d";
  ASSERT_TRUE(commandsFor(e, files, &cmds));
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0], (QStringList{"run", "--open", files[0], files[1], "--name=My App", "/x/app.desktop", "--icon",
                                  "myicon", "100%"}));

  e.keys["Exec"] = "run --file=%f";
  ASSERT_TRUE(commandsFor(e, files, &cmds));
  ASSERT_EQ(cmds.size(), 2u);  // one process per file
  EXPECT_EQ(cmds[0], (QStringList{"run", "--file=" + files[0]}));
  EXPECT_EQ(cmds[1], (QStringList{"run", "--file=" + files[1]}));

  // A URL code percent-encodes the path, so the space becomes %20 and the argument holds no blank.
  e.keys["Exec"] = "run %U";
  ASSERT_TRUE(commandsFor(e, {"/tmp/a b.pdf"}, &cmds));
  EXPECT_EQ(cmds[0], (QStringList{"run", "file:///tmp/a%20b.pdf"}));

  e.keys["Exec"] = "run %f";  // no file: the code leaves no empty argument
  ASSERT_TRUE(commandsFor(e, {}, &cmds));
  EXPECT_EQ(cmds[0], QStringList{"run"});

  e.keys["Exec"] = "run";  // no file code: files are not passed
  ASSERT_TRUE(commandsFor(e, files, &cmds));
  EXPECT_EQ(cmds[0], QStringList{"run"});
}

TEST(KrLaunchExec, AFileNameIsNeverTakenForAnOptionOrAFieldCode) {
  KrDesktopEntry e;
  e.filePath = "/x/app.desktop";
  std::vector<QStringList> cmds;
  const QString cwd = QDir::currentPath();

  // A relative name that looks like an option reaches the program as an absolute path.
  for (const char* exec : {"run %F", "run %f", "run --in=%f"}) {
    e.keys["Exec"] = exec;
    ASSERT_TRUE(commandsFor(e, {"--exec=evil"}, &cmds)) << exec;
    ASSERT_EQ(cmds.size(), 1u) << exec;
    // The file's word ends each of the three lines, so last() picks it. With "--in=%f" the
    // absolute path is joined to the prefix; in the other two it stands alone and begins with "/",
    // not with a dash.
    EXPECT_EQ(cmds[0].last(), QString(exec).endsWith("=%f") ? "--in=" + cwd + "/--exec=evil" : cwd + "/--exec=evil")
        << exec;
  }

  // "%%f" is a literal "%f": one process, files not passed.
  e.keys["Exec"] = "run 100%%f";
  // Two files make the difference visible: if the "%f" within "%%f" counted as a file code, there
  // would be two commands instead of one.
  ASSERT_TRUE(commandsFor(e, {"/a", "/b"}, &cmds));
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0], (QStringList{"run", "100%f"}));
}

TEST(KrLaunchOpen, AnExecutableGetsRelativeFilesAsAbsolutePaths) {
  const fs::path dir = kr::test::freshDir("relative");
  const fs::path out = dir / "args.txt";
  const fs::path rec = argRecorder(dir, out);
  ASSERT_EQ(launchAtPath(q(rec), {"-n"}, nullptr), 0);
  EXPECT_EQ(waitForFile(out, 1), (QDir::currentPath() + "/-n\n").toStdString());
}

TEST(KrLaunchExec, QuotedExecRoundTrips) {
  const QStringList args{"/opt/a b/\"q\"$x`y`\\z", "50%"};
  QStringList w;
  // The second word still reads "50%%" at this stage, since splitExec leaves percent signs alone.
  // Equality is therefore checked on the result of commandsFor, which turns the pair back into
  // one.
  ASSERT_TRUE(splitExec(quoteExec(args), &w));
  KrDesktopEntry e;
  e.keys["Exec"] = quoteExec(args);
  std::vector<QStringList> cmds;
  ASSERT_TRUE(commandsFor(e, {}, &cmds));
  EXPECT_EQ(cmds[0], args);
}

TEST(KrLaunchFind, FindsByBundleIdNameAndCreatorAndReadsInfo) {
  const fs::path apps = kr::test::freshDir("apps");
  const fs::path app = makeBundle(apps, "Viewer", {{"CFBundleIdentifier", "com.example.viewer"},
                                                  {"CFBundleVersion", "1.9"}, {"CFBundleName", "ViewerName"}},
                                  "#!/bin/sh\n");
  QDir().mkpath(dataApps());
  // The entry's Name, the bundle's file name and its CFBundleName all differ, so the checks below
  // show which of them a look-up or a getter used.
  writeEntry(dataApps(), "com.example.viewer",
             "Name=Viewer Display\nX-Korrivan-Creator=VIEW\nExec=\"" + (app / "Contents/MacOS/Viewer").string() +
                 "\" %F\n");
  writeEntry(dataApps(), "com.example.plain", "Name=Plain\nX-CFBundleVersion=2.0\nExec=/bin/true\n");

  KrDesktopEntry e;
  ASSERT_EQ(findApplicationByBundleId("com.example.viewer", &e), 0);
  EXPECT_EQ(e.bundlePath, q(app));
  EXPECT_EQ(e.applicationPath(), q(app));
  EXPECT_EQ(infoDictionary(e).value("CFBundleVersion").toString(), "1.9");
  EXPECT_EQ(e.name(), "Viewer Display");

  // Matches the bundle's file name taken from the Exec path; the entry's Name is "Viewer Display"
  // and would not fit.
  ASSERT_EQ(findApplicationByName("Viewer.app", &e), 0);
  EXPECT_EQ(e.id, "com.example.viewer");
  ASSERT_EQ(findApplicationByCreator(kr::fourCC("VIEW"), &e), 0);
  EXPECT_EQ(e.id, "com.example.viewer");

  ASSERT_EQ(findApplicationByBundleId("com.example.plain", &e), 0);
  EXPECT_TRUE(e.bundlePath.isEmpty());
  const QVariantMap info = infoDictionary(e);
  EXPECT_EQ(info.value("CFBundleVersion").toString(), "2.0");
  // The entry has no X-CFBundleName, so the value falls back to Name.
  EXPECT_EQ(info.value("CFBundleName").toString(), "Plain");
  EXPECT_EQ(info.value("CFBundleIdentifier").toString(), "com.example.plain");

  EXPECT_EQ(findApplicationByBundleId("com.example.none", &e), kLaunchAppNotFound);
  // The identifier becomes a file name, and "../" would lead out of the applications folder. It is
  // refused as a bad argument rather than reported as not found.
  EXPECT_EQ(findApplicationByBundleId("../escape", &e), kLaunchParamErr);
  EXPECT_EQ(findApplicationByBundleId("", &e), kLaunchParamErr);
}

TEST(KrLaunchFind, EntriesInTrashOrHiddenOrWithoutTheirProgramAreNotFound) {
  const fs::path trash = kr::test::sandboxRoot() / "home/.local/share/Trash/files";
  // The bundle is complete and its script executable, so only its place in the trash can keep it
  // from being found.
  const fs::path app = makeBundle(trash, "Gone", {{"CFBundleIdentifier", "com.example.gone"}}, "#!/bin/sh\n");
  QDir().mkpath(dataApps());
  writeEntry(dataApps(), "com.example.gone", "Name=Gone\nExec=\"" + (app / "Contents/MacOS/Gone").string() + "\"\n");
  writeEntry(dataApps(), "com.example.hidden", "Name=Hidden\nHidden=true\nExec=/bin/true\n");
  writeEntry(dataApps(), "com.example.missing", "Name=Missing\nExec=/nonexistent/M.app/Contents/MacOS/M\n");
  KrDesktopEntry e;
  EXPECT_TRUE(isInTrash(q(app)));
  EXPECT_TRUE(isInTrash("/media/disk/.Trash-1000/files/x.app"));
  // Only a whole folder name counts; a name that merely begins with "Trash" does not.
  EXPECT_FALSE(isInTrash("/opt/Trash Compactor.app"));
  EXPECT_EQ(findApplicationByBundleId("com.example.gone", &e), kLaunchAppNotFound);
  EXPECT_EQ(findApplicationByName("Gone.app", &e), kLaunchAppNotFound);
  EXPECT_EQ(findApplicationByBundleId("com.example.hidden", &e), kLaunchAppNotFound);
  EXPECT_EQ(findApplicationByBundleId("com.example.missing", &e), kLaunchAppNotFound);
}

TEST(KrLaunchOpen, OpensFilesWithTheEntryAndWithABundleWithoutEntry) {
  const fs::path dir = kr::test::freshDir("open");
  const fs::path out = dir / "args.txt";
  const fs::path rec = argRecorder(dir, out);
  QDir().mkpath(dataApps());
  writeEntry(dataApps(), "com.example.rec", "Name=Rec\nExec=\"" + rec.string() + "\" --files %F\n");
  KrDesktopEntry e;
  ASSERT_EQ(findApplicationByBundleId("com.example.rec", &e), 0);
  const QString odd = q(dir / "x; rm -rf y $(id).pdf");
  pid_t pid = 0;
  ASSERT_EQ(openWith(e, {odd, q(dir / "b.pdf")}, &pid), 0);
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(wasLaunchedHere(pid));
  EXPECT_EQ(waitForFile(out, 3), "--files\n" + odd.toStdString() + "\n" + (dir / "b.pdf").string() + "\n");

  const fs::path out2 = dir / "bundle.txt";
  const fs::path app = makeBundle(dir, "Lone", {{"CFBundleIdentifier", "com.example.lone"}},
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out2.string() + "'\n");
  // No entry names this bundle, so the start goes through CFBundleExecutable and the file is
  // passed straight as an argument.
  ASSERT_EQ(launchAtPath(q(app), {q(dir / "c.jpg")}, &pid), 0);
  EXPECT_EQ(waitForFile(out2, 1), (dir / "c.jpg").string() + "\n");

  EXPECT_EQ(launchAtPath(q(dir / "Nothing.app"), {}, nullptr), kLaunchFileNotFound);
  EXPECT_EQ(launchAtPath("", {}, nullptr), kLaunchParamErr);
}

TEST(KrLaunchOpen, LaunchedProcessIsNotRunningOnceItEnds) {
  const fs::path dir = kr::test::freshDir("run");
  // The sleep leaves the script alive long enough for the first running check, which comes right
  // after the start.
  kr::test::writeFile(dir / "short", "#!/bin/sh\nsleep 0.3\n");
  chmod((dir / "short").c_str(), 0755);
  pid_t pid = 0;
  ASSERT_EQ(launchAtPath(q(dir / "short"), {}, &pid), 0);
  EXPECT_TRUE(isLaunchedProcessRunning(pid));
  bool ended = false;
  // Allows up to 250 x 20 ms, about 5 seconds, for the process to end, and stops as soon as it
  // has.
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = !isLaunchedProcessRunning(pid);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(isLaunchedProcessRunning(getpid()));  // not started by us
}

TEST(KrLaunchLogin, LoginItemsRoundTripInOrderAndLeaveOtherEntriesAlone) {
  QDir().mkpath(autostartFolder());
  kr::test::writeFile((autostartFolder() + "/other.desktop").toStdString(),
                      "[Desktop Entry]\nType=Application\nExec=other\n");
  // B comes before A on purpose: a list sorted by path would fail the order checks below.
  std::vector<KrLoginItem> items{{"/opt/B b.app", false}, {"/opt/A.app", true}};
  ASSERT_EQ(writeLoginItems(items), 0);
  auto back = readLoginItems();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].path, "/opt/B b.app");
  EXPECT_FALSE(back[0].hide);
  EXPECT_EQ(back[1].path, "/opt/A.app");
  EXPECT_TRUE(back[1].hide);

  // The written entry's Exec names the program as one word.
  const QStringList files = QDir(autostartFolder()).entryList({"korrivan-login-*.desktop"});
  ASSERT_EQ(files.size(), 2);
  const QString odd = "/opt/a \"q\" $(id) `x` \\ 50%.sh";
  // The path mixes blanks, quotes, a dollar sign, backticks, a backslash and a percent sign, so
  // the entry's Exec must survive both the quoting and the field-code expansion to yield it as one
  // word.
  ASSERT_EQ(writeLoginItems({{odd, false}}), 0);
  const QStringList written = QDir(autostartFolder()).entryList({"korrivan-login-*.desktop"});
  ASSERT_EQ(written.size(), 1);
  KrDesktopEntry entry;
  ASSERT_EQ(readDesktopEntry(autostartFolder() + "/" + written[0], &entry), 0);
  std::vector<QStringList> cmds;
  ASSERT_TRUE(commandsFor(entry, {}, &cmds));
  EXPECT_EQ(cmds, (std::vector<QStringList>{QStringList{odd}}));
  ASSERT_EQ(writeLoginItems(items), 0);
  // Going from two items to one shows that the surplus entry is removed, not just the first one
  // overwritten.
  ASSERT_EQ(writeLoginItems({{"/opt/A.app", false}}), 0);
  back = readLoginItems();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].path, "/opt/A.app");
  EXPECT_TRUE(QFileInfo::exists(autostartFolder() + "/other.desktop"));
  ASSERT_EQ(writeLoginItems({}), 0);
  EXPECT_TRUE(readLoginItems().empty());
}

}  // namespace
