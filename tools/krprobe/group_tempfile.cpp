// krprobe tempfile: the temporary folder tree and page files in the current KR_ROOT.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "KRTempFile.h"
#include "KrFolders.h"
#include "KrProbe.h"

namespace fs = std::filesystem;

namespace {

// Turns the "-" placeholder into null, meaning no subfolder. Any other result points into `s`, so
// it is valid only while that argument string lives unchanged.
const char* subArg(const std::string& s) { return s == "-" ? nullptr : s.c_str(); }

int cmdFolder(const krprobe::Args& a) {
  std::string path;
  const int st = GetTempFolder(path, a.empty() ? nullptr : subArg(a[0]));
  std::printf("status %d\npath %s\n", st, path.c_str());
  return st == 0 ? 0 : 1;
}

// a: <sub|-> <base> <type> [file|-]; without a file argument the data are `hex`.
int cmdWrite(const krprobe::Args& a, const std::optional<std::vector<uint8_t>>& hex, std::optional<time_t> at) {
  int32_t type = 0;
  // `run` has already checked the argument count, so a[2] exists here; a[3] exists only when no
  // hex bytes were given, which is why `hex` is tested first below.
  if (!krprobe::parseInt32(a[2], &type)) return krprobe::usageError("tempfile", "bad file type " + a[2]);
  std::string data;
  if (hex) {
    data.assign(hex->begin(), hex->end());
  } else if (a[3] == "-") {
    // Stream-buffer iterators take the bytes raw; formatted extraction would skip whitespace and
    // damage binary page data.
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    FILE* f = std::fopen(a[3].c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, "krprobe tempfile: cannot read %s\n", a[3].c_str());
      return 1;
    }
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
    std::fclose(f);
  }
  fs::path url;
  int st = 0;
  {
    // The inner block limits the clock object to the write call, so it is gone before the result
    // is printed.
    krprobe::FixedClock clock(at);
    st = WriteScanTempFile(data.data(), static_cast<int>(data.size()), &url, subArg(a[0]), a[1].c_str(), type);
  }
  std::printf("status %d\npath %s\nbytes %zu\n", st, url.c_str(), data.size());
  return st == 0 ? 0 : 1;
}

int cmdRead(const krprobe::Args& a) {
  std::vector<uint8_t> buf;
  // `size` goes in as the wanted size and is printed after the call. Text without leading digits
  // becomes 0, the same as giving no size.
  int size = a.size() > 1 ? std::atoi(a[1].c_str()) : 0;
  const int st = ReadScanTempFile(a[0], &buf, &size);
  std::printf("status %d\nsize %d\nbuffer %zu\n", st, size, buf.size());
  return st == 0 ? 0 : 1;
}

int cmdList(const krprobe::Args& a) {
  // The path is built directly rather than through GetTempFolder, which creates a missing folder;
  // listing must leave the tree as it is.
  fs::path dir = fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / kKRTempFolderName;
  if (!a.empty()) {
    // The same rule as the folder functions: a relative name without "..".
    const fs::path sub = a[0];
    // The test goes by path component: "a/../b" is refused, while "a..b" passes as an ordinary
    // name. An absolute path has to be refused because `/=` would replace `dir` with it.
    if (sub.is_absolute() || std::find(sub.begin(), sub.end(), "..") != sub.end()) {
      std::printf("status -50\n");
      return 1;
    }
    dir /= sub;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::printf("no folder %s\n", dir.c_str());
    return 1;
  }
  std::vector<fs::directory_entry> entries;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    entries.push_back(*it);
  // Directory iteration has no defined order. Paths compare component by component, so a folder
  // comes directly before its contents: "a", "a/x", "a.b".
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.path() < y.path(); });
  for (const auto& e : entries) {
    // Zeroed so that an entry that vanished after the walk prints as mode 0000 and size 0. lstat
    // describes a link itself, not its target.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const std::string rel = fs::relative(e.path(), dir, ec).string();
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 040755 prints
    // as 0755.
    if (S_ISDIR(st.st_mode)) std::printf("%04o dir  %s/\n", st.st_mode & 07777, rel.c_str());
    else std::printf("%04o %lld %s\n", st.st_mode & 07777, static_cast<long long>(st.st_size), rel.c_str());
  }
  return 0;
}

// Removes "--hex <bytes>" from `args` when present; false for malformed hex.
bool takeHexOption(krprobe::Args& args, std::optional<std::vector<uint8_t>>* hex) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--hex") continue;
    std::vector<uint8_t> bytes;
    // Decoding into a local leaves `*hex` unset on failure, and the bounds test catches "--hex" as
    // the last argument.
    if (i + 1 >= args.size() || !krprobe::parseHex(args[i + 1], bytes)) return false;
    *hex = std::move(bytes);
    // Removes the option and its value together, then returns at once. A second "--hex" stays in
    // `args` and counts as a positional argument.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

int run(const krprobe::Args& args) {
  if (args.empty()) return krprobe::usageError("tempfile", "missing subcommand");
  const std::string& cmd = args[0];
  krprobe::Args rest(args.begin() + 1, args.end());
  if (cmd == "write") {
    std::optional<time_t> at;
    std::optional<std::vector<uint8_t>> hex;
    std::string error;
    if (!krprobe::takeAtOption(rest, &at, &error)) return krprobe::usageError("tempfile", error);
    if (!takeHexOption(rest, &hex)) return krprobe::usageError("tempfile", "--hex needs hex digits in pairs");
    // Options are gone by now, so only positionals count: three with --hex, four with a file or
    // "-". A wrong count falls through to the usage error at the end.
    if (rest.size() == (hex ? 3u : 4u)) return cmdWrite(rest, hex, at);
  }
  if (cmd == "folder" && rest.size() <= 1) return cmdFolder(rest);
  if (cmd == "read" && (rest.size() == 1 || rest.size() == 2)) return cmdRead(rest);
  if (cmd == "list" && rest.size() <= 1) return cmdList(rest);
  if (cmd == "delete" && rest.size() <= 1) {
    // No argument and "-" both pass null, which selects the whole temporary folder.
    const int st = DeleteTempFolder(rest.empty() ? nullptr : subArg(rest[0]));
    std::printf("status %d\n", st);
    return st == 0 ? 0 : 1;
  }
  if (cmd == "delete-ext" && rest.size() == 1) {
    const int st = deleteExtAppSettingFiles(rest[0].c_str());
    std::printf("status %d\n", st);
    return st == 0 ? 0 : 1;
  }
  return krprobe::usageError("tempfile", "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "tempfile",
    "  tempfile folder [sub]    path of the temporary folder (or a subfolder), created when missing\n"
    "      sub: a relative path inside the folder; an absolute one or one with \"..\" gives status -50\n"
    "  tempfile write [--at T] <sub|-> <base> <type> <file|->  write a page file from a file or standard\n"
    "                           input (WriteScanTempFile) and print its path: base, local time, serial, .pdf\n"
    "                           for type 1 else .jpg\n"
    "  tempfile write [--at T] --hex <bytes> <sub|-> <base> <type>  the same with the bytes given as hex\n"
    "      --at T: the page files' clock stands still at local time T (YYYY-MM-DDTHH:MM:SS)\n"
    "  tempfile read <path> [size]  read a page file back (size 0 or none: any size)\n"
    "  tempfile list [sub]      list the temporary folder tree with modes and sizes\n"
    "  tempfile delete [sub]    delete a subfolder, or the whole temporary folder\n"
    "  tempfile delete-ext <name>  delete one entry of the extension temporary folder\n",
    run);

}  // namespace
