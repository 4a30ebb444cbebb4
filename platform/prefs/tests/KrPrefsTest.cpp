/*
 * Tests the preference domains against real files: what read(), setValue(), merge(), replace() and
 * remove() return, and what they leave on disk. The early tests follow one domain through its
 * life, refused input and damaged files; the later ones put threads, forked processes, a held lock
 * and a concurrent reader against the same file. Domains opened by name live in the user's
 * preferences folder, those made with atPath() in a fresh test folder. Some tests expect the
 * preferences folder to be absent or to hold just their own files, so they depend on starting with
 * an empty one.
 */
#include "KrPrefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QUrl>

#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

using namespace kr::prefs;
using kr::plist::PlistFormat;
namespace fs = std::filesystem;

namespace {
fs::path prefsDir() { return kr::folders::path(kr::folders::Folder::UserPreferences); }

// Sorted because directory_iterator gives entries in no fixed order, and the callers compare with
// a fixed list.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(KrPrefs, NamedDomainIsReadAtEachUse) {
  KrPrefsDomain d("com.korrivan.Test");
  ASSERT_TRUE(d.isValid());
  EXPECT_EQ(fs::path(d.filePath().toStdString()), prefsDir() / "com.korrivan.Test.plist");
  // Seeded so that the check below proves a failed read empties the map instead of leaving old
  // entries in it.
  QVariantMap m{{"stale", 1}};
  EXPECT_EQ(d.read(&m), PrefsStatus::NotFound);
  EXPECT_TRUE(m.isEmpty());
  EXPECT_FALSE(fs::exists(prefsDir()));  // reading creates nothing

  ASSERT_EQ(d.setValue("Speed", 3), PrefsStatus::Ok);
  ASSERT_EQ(d.setValue("Name", QString("Scanner")), PrefsStatus::Ok);
  // Masking with perms::all keeps the nine rwx bits, so the folder has to be exactly 0700 and the
  // file 0600, whatever the umask.
  EXPECT_EQ(fs::status(prefsDir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(d.filePath().toStdString()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Binary property lists begin with "bplist", so this pins the format used when setFormat() was
  // not called.
  EXPECT_EQ(kr::test::readFile(d.filePath().toStdString()).substr(0, 6), "bplist");

  // Another writer (here: XML, as another program might write) is seen at once.
  ASSERT_EQ(kr::plist::writePlistFile(d.filePath(), QVariantMap{{"Speed", 4}, {"Other", true}}, PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // Integers come back from the file as qlonglong, hence the cast. Both a new object and the old
  // one must see 4, which rules out a cached 3.
  EXPECT_EQ(KrPrefsDomain("com.korrivan.Test").value("Speed"), QVariant(qlonglong(4)));
  EXPECT_EQ(d.value("Speed"), QVariant(qlonglong(4)));
  // The other writer replaced the whole file, so the key set earlier is gone.
  EXPECT_EQ(d.value("Name"), std::nullopt);
  // Starts out valid so that the check after copyValue() shows a missing key resets the output.
  QVariant v(7);
  EXPECT_EQ(d.copyValue("Name", &v), PrefsStatus::NotFound);
  EXPECT_FALSE(v.isValid());

  ASSERT_EQ(d.removeValue("Speed"), PrefsStatus::Ok);
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  EXPECT_EQ(m, (QVariantMap{{"Other", true}}));
  // Removing a key is about the end state: an absent key is Ok, and so is a missing file further
  // down, which must not be created by the call. Removing the whole domain differs and reports
  // NotFound the second time.
  EXPECT_EQ(d.removeValue("Absent"), PrefsStatus::Ok);

  EXPECT_EQ(d.remove(), PrefsStatus::Ok);
  EXPECT_FALSE(fs::exists(d.filePath().toStdString()));
  EXPECT_EQ(d.remove(), PrefsStatus::NotFound);
  EXPECT_EQ(d.removeValue("Other"), PrefsStatus::Ok);
  EXPECT_FALSE(fs::exists(d.filePath().toStdString()));
}

TEST(KrPrefs, BadNamesKeysAndValuesAreRefused) {
  // A name becomes a file name, so an empty one, one with a slash or one with ".." is refused.
  // "x..y" is in the list to show that the dots are refused inside a name too, not just as a path
  // component.
  for (const char* name : {"", "a/b", "..", "x..y", "../evil", "/abs", "sub/"}) {
    SCOPED_TRACE(name);
    KrPrefsDomain d{QString(name)};
    EXPECT_FALSE(KrPrefsDomain::isValidName(name));
    QVariantMap m;
    EXPECT_EQ(d.read(&m), PrefsStatus::ParamErr);
    EXPECT_EQ(d.setValue("k", 1), PrefsStatus::ParamErr);
    EXPECT_EQ(d.merge({{"k", 1}}), PrefsStatus::ParamErr);
    EXPECT_EQ(d.replace({{"k", 1}}), PrefsStatus::ParamErr);
    EXPECT_EQ(d.remove(), PrefsStatus::ParamErr);
  }
  // Refusal has to come before any disk work: not even the folder may have been made.
  EXPECT_FALSE(fs::exists(prefsDir()));
  EXPECT_TRUE(KrPrefsDomain::isValidName("com.korrivan.Manager"));
  EXPECT_EQ(KrPrefsDomain::atPath("").setValue("k", 1), PrefsStatus::ParamErr);

  KrPrefsDomain d("com.korrivan.Test");
  ASSERT_EQ(d.setValue("Keep", 1), PrefsStatus::Ok);
  EXPECT_EQ(d.setValue("", 1), PrefsStatus::ParamErr);
  // A QUrl has no property-list counterpart, so it cannot be stored.
  EXPECT_EQ(d.setValue("Url", QUrl("file:///x")), PrefsStatus::ParamErr);
  // One bad value refuses the whole merge, including the good key beside it.
  EXPECT_EQ(d.merge({{"Fine", 1}, {"Bad", QVariant()}}), PrefsStatus::ParamErr);
  // The bad value sits inside a list, so the check has to descend into containers.
  EXPECT_EQ(d.replace({{"Bad", QVariantList{QUrl("file:///x")}}}), PrefsStatus::ParamErr);
  QVariantMap m;
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  EXPECT_EQ(m, (QVariantMap{{"Keep", 1}}));  // nothing half-applied
}

TEST(KrPrefs, DamagedDomainIsNeverOverwrittenByAChangeOfKeys) {
  fs::path dir = kr::test::freshDir("prefs");
  // Two kinds of damage: bytes that do not parse, and a well-formed list whose root is an array
  // where a dictionary is needed.
  for (const std::string& content : {std::string("not a property list at all"),
                                    std::string("<?xml version=\"1.0\"?><plist><array><integer>1</integer></array></plist>")}) {
    SCOPED_TRACE(content);
    kr::test::writeFile(dir / "p.plist", content);
    KrPrefsDomain d = KrPrefsDomain::atPath(QString::fromStdString((dir / "p.plist").string()));
    QVariantMap m{{"stale", 1}};
    EXPECT_EQ(d.read(&m), PrefsStatus::Damaged);
    EXPECT_TRUE(m.isEmpty());
    QVariant v;
    EXPECT_EQ(d.copyValue("k", &v), PrefsStatus::Damaged);
    EXPECT_EQ(d.setValue("k", 1), PrefsStatus::Damaged);
    EXPECT_EQ(d.removeValue("k"), PrefsStatus::Damaged);
    EXPECT_EQ(d.merge({{"k", 1}}), PrefsStatus::Damaged);
    // The bytes must be identical, so a refused change may not even rewrite the file in another
    // form.
    EXPECT_EQ(kr::test::readFile(dir / "p.plist"), content);
    // Replacing asks for the old contents to go.
    ASSERT_EQ(d.replace({{"k", 1}}), PrefsStatus::Ok);
    ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
    EXPECT_EQ(m, (QVariantMap{{"k", 1}}));
  }
}

TEST(KrPrefs, MergeKeepsForeignKeysAndReplaceDropsThem) {
  // The last two folders do not exist yet, so the first write has to create them, with mode 0700
  // as checked below.
  fs::path dir = kr::test::freshDir("prefs") / "Other Program" / "Preferences";
  KrPrefsDomain d = KrPrefsDomain::atPath(QString::fromStdString((dir / "x.plist").string()));
  d.setFormat(PlistFormat::Xml);
  ASSERT_EQ(d.replace({{"Foreign", QString("keep me")}, {"Common", QVariantMap{{"Old", 1}}}}), PrefsStatus::Ok);
  EXPECT_EQ(kr::test::readFile(dir / "x.plist").substr(0, 5), "<?xml");
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  // The format governs writing alone: merge() must still read the XML file that is on disk at this
  // point.
  d.setFormat(PlistFormat::Binary);
  // Merging works on top-level keys and is not recursive: "Common" goes from {Old: 1} to {New: 2},
  // without Old.
  ASSERT_EQ(d.merge({{"Common", QVariantMap{{"New", 2}}}, {"Mode", 3}}), PrefsStatus::Ok);
  QVariantMap m;
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  EXPECT_EQ(m, (QVariantMap{{"Foreign", QString("keep me")}, {"Common", QVariantMap{{"New", 2}}}, {"Mode", 3}}));
  // Keys to remove go in the same write; a key also given in `values` stays.
  ASSERT_EQ(d.merge({{"Mode", 4}}, {"Common", "Mode", "Absent"}), PrefsStatus::Ok);
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  EXPECT_EQ(m, (QVariantMap{{"Foreign", QString("keep me")}, {"Mode", 4}}));

  ASSERT_EQ(d.replace({{"Only", true}}), PrefsStatus::Ok);
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  EXPECT_EQ(m, (QVariantMap{{"Only", true}}));
  // The lock file stays beside the domain after the writes, while no temporary file does.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"x.plist", "x.plist.lock"}));
}

// Each setValue() rewrites the whole file, so two overlapping read-change-write rounds would drop
// one thread's key. The threads use separate objects, which means the exclusion cannot come from a
// member of one object.
TEST(KrPrefs, ThreadsSettingDifferentKeysLoseNone) {
  KrPrefsDomain d("com.korrivan.Threads");
  constexpr int kThreads = 4, kKeys = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      KrPrefsDomain mine("com.korrivan.Threads");
      for (int k = 0; k < kKeys; ++k)
        if (mine.setValue(QString("t%1.k%2").arg(t).arg(k), k) != PrefsStatus::Ok) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  QVariantMap m;
  ASSERT_EQ(d.read(&m), PrefsStatus::Ok);
  // Keys run from t0.k0 to t3.k39, all different, so 4 * 40 = 160 must survive.
  EXPECT_EQ(m.size(), kThreads * kKeys);
}

TEST(KrPrefs, ProcessesSettingDifferentKeysLoseNone) {
  // Separate processes share no mutex: only the lock file keeps them apart.
  constexpr int kProcs = 3, kKeys = 50;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit(): returning would run the rest of the test program a
    // second time, and exit() would flush copied buffers.
    if (pid == 0) {
      KrPrefsDomain d("com.korrivan.Procs");
      int bad = 0;
      // The comparison binds tighter than +=, so each failed call adds 1.
      for (int k = 0; k < kKeys; ++k) bad += d.setValue(QString("p%1.k%2").arg(p).arg(k), k) != PrefsStatus::Ok;
      _exit(bad == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  QVariantMap m;
  ASSERT_EQ(KrPrefsDomain("com.korrivan.Procs").read(&m), PrefsStatus::Ok);
  // 3 processes with 50 keys each make 150.
  EXPECT_EQ(m.size(), kProcs * kKeys);
}

TEST(KrPrefs, AHeldLockFailsAChangeAfterTheTimeOutAndChangesNothing) {
  KrPrefsDomain d("com.korrivan.Held");
  // This first write also creates the lock file, which the child opens without O_CREAT.
  ASSERT_EQ(d.setValue("k", 1), PrefsStatus::Ok);
  // The pipe orders the two processes: the parent goes on only after the child's byte says that
  // the lock is taken.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open((kr::folders::path(kr::folders::Folder::UserPreferences) + "/com.korrivan.Held.plist.lock").c_str(),
                    O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
    // The lock lives as long as the descriptor stays open, so the child just sleeps until it is
    // killed.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kr::prefs::setLockTimeoutMs(100);
  EXPECT_EQ(d.setValue("k", 2), PrefsStatus::WriteFailed);
  kill(holder, SIGKILL);
  // Waiting makes sure the child is gone, and its lock with it, before the next setValue().
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(d.value("k").value_or(QVariant()), QVariant(1));
  EXPECT_EQ(d.setValue("k", 3), PrefsStatus::Ok);  // released with its holder
  // The time-out is shared by the whole process, so later tests would otherwise run with 100 ms.
  kr::prefs::setLockTimeoutMs(kr::prefs::kDefaultLockTimeoutMs);
}

TEST(KrPrefs, ReaderNeverSeesAPartialDomain) {
  KrPrefsDomain d("com.korrivan.Large");
  constexpr int kKeys = 3000, kRewrites = 20;
  // Builds a domain whose 3000 values all carry the generation number g and 200 copies of one
  // letter. That is over 600,000 characters, enough for a write in place to be caught half done.
  auto generation = [&](int g) {
    QVariantMap m;
    QString filler(200, QChar('a' + g % 26));
    for (int k = 0; k < kKeys; ++k) m.insert(QString("key%1").arg(k), QVariantList{g, filler});
    return m;
  };
  ASSERT_EQ(d.replace(generation(0)), PrefsStatus::Ok);
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0}, reads{0};
  std::thread reader([&] {
    KrPrefsDomain r("com.korrivan.Large");
    while (!done) {
      QVariantMap m;
      PrefsStatus st = r.read(&m);
      ++reads;
      // The size check also protects first() below, which must not be called on an empty map.
      if (st != PrefsStatus::Ok || m.size() != kKeys) {
        ++badReads;
        continue;
      }
      // One generation throughout: never a mix of two writes.
      QVariant g = m.first().toList().value(0);
      for (const QVariant& v : m)
        if (v.toList().value(0) != g) {
          ++badReads;
          break;
        }
    }
  });
  for (int g = 1; g <= kRewrites; ++g) ASSERT_EQ(d.replace(generation(g)), PrefsStatus::Ok);
  // The flag has to be set before join(), since the reader loops until it sees it.
  done = true;
  reader.join();
  // Without this the test could pass with a reader that hardly ran.
  EXPECT_GT(reads, 1);
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(d.value("key0").value_or(QVariant()).toList().value(0), QVariant(qlonglong(kRewrites)));
  // No temporary file is left beside the domain.
  EXPECT_EQ(namesIn(prefsDir()), (std::vector<std::string>{"com.korrivan.Large.plist", "com.korrivan.Large.plist.lock"}));
}
