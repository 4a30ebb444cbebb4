/*
 * Builds a changeable copy of the staged suite folder mostly out of symbolic links.
 * makeManagerBundleCopy() turns the options into a Plan, mirror() walks the staged tree and
 * applies it, and a last loop places planned files for which the walk met no staged entry. Errors
 * reach the test as exceptions through fail().
 */
#include "KrTestManagerBundle.h"

#include <unistd.h>

#include <set>
#include <stdexcept>
#include <system_error>

#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace kr::test {
namespace {

constexpr const char* kSuiteName = "Korrivan Mavlorin Edition";
constexpr const char* kManagerName = "Korrivan Manager Mavlorin Edition";

[[noreturn]] void fail(const std::string& what, const fs::path& p, const std::error_code& ec = {}) {
  throw std::runtime_error("bundle copy: " + what + " " + p.string() + (ec ? ": " + ec.message() : std::string()));
}

// A hard link of `src` at `dst`, else a copy with its permissions.
void place(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) fail("no file to place at", src);
  fs::create_directories(dst.parent_path(), ec);
  if (ec) fail("cannot make folder", dst.parent_path(), ec);
  // Creating a hard link fails if the name exists, so an old entry goes first. If it is a symbolic
  // link, only the link is removed, not its target.
  fs::remove(dst, ec);
  // Linking fails across file systems, for instance, which is what the copy below is for. A linked
  // file shares its contents with the source, so a test should replace it rather than write into
  // it.
  fs::create_hard_link(src, dst, ec);
  if (!ec) return;
  ec.clear();
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) fail("cannot copy to", dst, ec);
  fs::permissions(dst, fs::status(src).permissions(), ec);
}

// What differs from the staged tree, with paths relative to the suite folder. `placed` collects
// the replacements mirror() has handled, so the caller can tell which are left.
struct Plan {
  std::set<std::string> omit;
  std::map<std::string, fs::path> replace;  // relative to the suite folder
  std::set<std::string> placed;
};

// Strictly below, on whole path components: "A/B" is below "A", but "AB" and "A" itself are not.
bool isBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool hasWorkBelow(const Plan& plan, const std::string& rel) {
  for (const std::string& o : plan.omit)
    if (isBelow(o, rel)) return true;
  for (const auto& [r, src] : plan.replace)
    if (isBelow(r, rel)) return true;
  return false;
}

// Mirrors `staged` at `copy`: links, except where the plan has work.
void mirror(const fs::path& staged, const fs::path& copy, const std::string& prefix, Plan& plan) {
  std::error_code ec;
  fs::create_directories(copy, ec);
  if (ec) fail("cannot make folder", copy, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(staged, ec)) {
    const std::string rel = prefix + e.path().filename().string();
    // A path both omitted and replaced is skipped here without being marked as placed, so the
    // final loop still puts the replacement there.
    if (plan.omit.count(rel)) continue;
    if (auto r = plan.replace.find(rel); r != plan.replace.end()) {
      place(r->second, copy / e.path().filename());
      plan.placed.insert(rel);
    } else if (e.is_directory() && hasWorkBelow(plan, rel)) {
      // A folder with planned work inside becomes a real one. Were it a link, placing a file below
      // it would change the staged tree.
      mirror(e.path(), copy / e.path().filename(), rel + "/", plan);
    } else {
      fs::create_symlink(e.path(), copy / e.path().filename(), ec);
      if (ec) fail("cannot link", copy / e.path().filename(), ec);
    }
  }
  // If the folder can't be opened, the loop has no entries to visit and the error is still in ec
  // here.
  if (ec) fail("cannot read folder", staged, ec);
}

}  // namespace

fs::path standinProgram() { return fs::path(KR_TEST_STANDIN_PROGRAM); }

KrManagerBundleCopy makeManagerBundleCopy(const KrManagerBundleOptions& options) {
  const fs::path stagedSuite = stageDir() / kSuiteName;
  const std::string appRel = std::string(kManagerName) + ".app";
  const std::string contentsRel = appRel + "/Contents/";
  const std::string exeRel = contentsRel + "MacOS/" + kManagerName;
  std::error_code ec;
  if (!fs::is_regular_file(stagedSuite / exeRel, ec)) fail("no staged manager at", stagedSuite / exeRel);

  Plan plan;
  for (const std::string& o : options.omit) plan.omit.insert(contentsRel + o);
  // The manager is planned as its own replacement, which makes it a real file instead of a
  // symbolic link. Later assignments win, so an entry in options.replace can still override it,
  // and the helpers below override both maps.
  plan.replace[exeRel] = stagedSuite / exeRel;
  for (const auto& [rel, src] : options.replace) plan.replace[contentsRel + rel] = src;
  for (const auto& [rel, src] : options.beside) plan.replace[rel] = src;
  if (options.helpers) {
    if (!fs::is_regular_file(standinProgram(), ec)) fail("the stand-in is not built:", standinProgram());
    plan.replace[contentsRel + kDeviceMessageExecutable] = standinProgram();
    plan.replace[contentsRel + kCheckScanMessageExecutable] = standinProgram();
  }

  const fs::path suite = freshDir("bundle") / kSuiteName;
  mirror(stagedSuite, suite, "", plan);
  // Files placed where the staged tree has nothing.
  for (const auto& [rel, src] : plan.replace)
    if (!plan.placed.count(rel)) place(src, suite / rel);

  KrManagerBundleCopy copy;
  copy.app = suite / appRel;
  copy.contents = copy.app / "Contents";
  copy.executable = copy.contents / "MacOS" / kManagerName;
  return copy;
}

}  // namespace kr::test
