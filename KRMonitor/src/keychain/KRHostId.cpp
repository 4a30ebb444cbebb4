#include "KRHostId.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  if (!in || !std::getline(in, s)) return std::nullopt;
  return s;
}

std::optional<long> readNumber(const fs::path& p) {
  auto s = readLine(p);
  if (!s || s->empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(s->c_str(), &end, 0);
  if (end == s->c_str()) return std::nullopt;
  return v;
}

// "aa:bb:cc:dd:ee:ff" into six bytes.
std::optional<std::vector<uint8_t>> parseMac(const std::string& s) {
  unsigned b[6];
  char tail;
  if (std::sscanf(s.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
    return std::nullopt;
  return std::vector<uint8_t>(b, b + 6);
}

struct Candidate {
  long index;
  std::string name;
  std::vector<uint8_t> address;
  bool eligible;  // may stand for en0/en1 without being named
};

std::optional<Candidate> inspect(const fs::directory_entry& e) {
  const fs::path dir = e.path();
  const auto index = readNumber(dir / "ifindex");
  const auto mac = readLine(dir / "address");
  if (!index || !mac) return std::nullopt;
  auto address = parseMac(*mac);
  if (!address || std::all_of(address->begin(), address->end(), [](uint8_t b) { return b == 0; }))
    return std::nullopt;
  Candidate c{*index, dir.filename().string(), *address, true};
  const auto type = readNumber(dir / "type");
  const auto flags = readNumber(dir / "flags");
  std::error_code ec;
  const fs::path device = fs::canonical(dir, ec);
  if (!type || *type != ARPHRD_ETHER || (flags && (*flags & IFF_LOOPBACK)) || fs::exists(dir / "bridge", ec) ||
      (!ec && device.string().find("/devices/virtual/") != std::string::npos))
    c.eligible = false;
  return c;
}

}  // namespace

bool KRSysNetInterfaceList::entries(std::vector<KRNetInterfaceEntry>* out) {
  out->clear();
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return false;
  std::vector<Candidate> all;
  for (const auto& e : it)
    if (auto c = inspect(e)) all.push_back(std::move(*c));
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });

  const char* named[2] = {std::getenv("KR_EN0_INTERFACE"), std::getenv("KR_EN1_INTERFACE")};
  const Candidate* chosen[2] = {nullptr, nullptr};
  for (int role = 0; role < 2; ++role) {
    if (!named[role] || !*named[role]) continue;
    for (const Candidate& c : all)
      if (c.name == named[role]) chosen[role] = &c;
  }
  for (int role = 0; role < 2; ++role) {
    if (named[role] && *named[role]) continue;
    for (const Candidate& c : all) {
      if (!c.eligible || &c == chosen[0] || &c == chosen[1]) continue;
      if ((named[0] && c.name == named[0]) || (named[1] && c.name == named[1])) continue;
      chosen[role] = &c;
      break;
    }
  }
  static const char* const kNames[2] = {"en0", "en1"};
  for (int role = 0; role < 2; ++role)
    if (chosen[role]) out->push_back({kNames[role], kKRLinkLevelFamily, chosen[role]->address});
  return true;
}

uint64_t getHostId(const std::vector<KRNetInterfaceEntry>& entries) {
  uint64_t id = kKRNoHostId;
  for (const KRNetInterfaceEntry& e : entries) {
    if (e.family != kKRLinkLevelFamily || e.address.size() < 6) continue;
    const bool en0 = e.name.compare(0, 3, "en0") == 0;
    const bool en1 = e.name.compare(0, 3, "en1") == 0;
    if (!en0 && !en1) continue;
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = (v << 8) | e.address[static_cast<size_t>(i)];
    id = v << 16;
    if (en1) break;
  }
  return id;
}

uint64_t getHostId(KRNetInterfaceList& list) {
  std::vector<KRNetInterfaceEntry> entries;
  if (!list.entries(&entries)) return kKRNoHostId;
  return getHostId(entries);
}

uint64_t getHostId() {
  KRSysNetInterfaceList list;
  return getHostId(list);
}

std::string hostIdText(uint64_t hostId) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(hostId));
  return buf;
}
