// kr-scanner-sim: the simulated scanner on the simulated USB link.
// Command line, script and control interface: simulator/README.md.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KrFolders.h"
#include "SimAnswer.h"
#include "SimCommands.h"
#include "SimDevice.h"
#include "SimFrameLog.h"
#include "SimNet.h"
#include "SimServer.h"

#ifndef KR_SIM_VENDOR_ID
// Used when the build defines no identifier; --vendor replaces it at run time.
#define KR_SIM_VENDOR_ID 0x0000
#endif
#ifndef KR_SIM_PRODUCT_ID
#define KR_SIM_PRODUCT_ID 0x0000
#endif

namespace {

using namespace krsim;

const char* kUsage =
    "usage: kr-scanner-sim [options]\n"
    "  --name NAME          device name (default scanner): <Runtime>/usbsim/NAME.sock\n"
    "  --socket PATH        device socket path instead of the default\n"
    "  --control PATH       control socket (default <Runtime>/usbsim/control/NAME.sock)\n"
    "  --log PATH           frame log (default <UserLogs>/usbsim/NAME.frames.log)\n"
    "  --no-log             write no frame log\n"
    "  --vendor ID          USB vendor identifier\n"
    "  --product ID         USB product identifier\n"
    "  --location ID        USB location identifier (default 0x14100000)\n"
    "  --speed SPEED        low, full, high (default) or super\n"
    "  --endpoints LIST     ADDR[:TYPE[:MAXPACKET]],... (default 0x81:bulk,0x02:bulk)\n"
    "  --rate BYTES         bulk pipes carry at most BYTES per second (default 0: unlimited)\n"
    "                       TYPE: bulk, interrupt, iso, control\n"
    "  --model NAME         the model whose identity INQUIRY reports (default: the one\n"
    "                       of the product identifier); names: see README;\n"
    "                       yumbo and yumbomv play the Gorsk personality\n"
    "  --revision TEXT      firmware revision INQUIRY reports (4 characters, default 1.00)\n"
    "  --scanner-password TEXT  the scanner password of the network settings (at most 16\n"
    "                       characters; default: the build's KR_SIM_SCANNER_PASSWORD)\n"
    "  --script FILE        answer and set lines to load at start\n"
    "  --answer 'OP ...'    one answer (repeatable; after the script's)\n"
    "  --net                plays the network personality too, on 127.0.0.1\n"
    "  --net-search-port N  UDP search port (default 54230; 0: a free port)\n"
    "  --net-port N         TCP control port (default 54231; 0: a free port)\n"
    "  --net-notify-port N  where POWER_ON goes (default: the network settings' notification port)\n"
    "  --help\n";

// A signal handler gets no context argument, so it finds the server here. main sets this before
// installing the handlers and clears it on each way out, before the server is destroyed.
SimServer* g_server = nullptr;

void onSignal(int) {
  if (g_server) g_server->stop();
}

// Status 2 marks a bad command line or script; failures while starting up return 1.
int usage(const std::string& msg) {
  std::cerr << "kr-scanner-sim: " << msg << "\n" << kUsage;
  return 2;
}

bool parseId(const std::string& s, uint64_t max, uint64_t& out) { return parseNumber(s, out) && out <= max; }

// Reads ADDR[:TYPE[:MAXPACKET]] items separated by commas. Empty items are skipped, so a trailing
// comma does no harm. On failure `out` may hold the items before the bad one, and main then exits
// without using it.
bool parseEndpoints(const std::string& list, uint8_t speed, std::vector<Endpoint>& out, std::string& error) {
  out.clear();
  // speed is the 1 to 4 code set by --speed. It has to be final before this call, which is why
  // main parses the list after all options: --speed may follow --endpoints.
  const uint16_t defaultPacket = speed == 4 ? 1024 : speed == 3 ? 512 : speed == 2 ? 64 : 8;
  std::stringstream all(list);
  std::string item;
  while (std::getline(all, item, ',')) {
    if (item.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream one(item);
    std::string p;
    while (std::getline(one, p, ':')) parts.push_back(p);
    Endpoint e;
    uint64_t v = 0;
    // An address is a number from 1 to 15 in the low four bits, with bit 7 for IN. 0x91 fails
    // because 0x91 & 0x70 is 0x10, and 0x80 fails because its number is 0, the default control
    // endpoint.
    if (parts.empty() || parts.size() > 3 || !parseId(parts[0], 0xff, v) || (v & 0x70) || (v & 0x0f) == 0) {
      error = "bad endpoint address: " + item;
      return false;
    }
    e.address = static_cast<uint8_t>(v);
    e.maxPacket = defaultPacket;
    if (parts.size() > 1) {
      const std::string& t = parts[1];
      if (t == "control") e.attributes = 0;
      else if (t == "iso") e.attributes = 1;
      else if (t == "bulk") e.attributes = 2;
      else if (t == "interrupt") e.attributes = 3;
      else {
        error = "bad endpoint type: " + item;
        return false;
      }
    }
    if (parts.size() > 2) {
      if (!parseId(parts[2], 0xffff, v) || v == 0) {
        error = "bad max packet size: " + item;
        return false;
      }
      e.maxPacket = static_cast<uint16_t>(v);
    }
    // The whole address is compared, direction included: 0x01 and 0x81 may stand together, 0x81
    // twice may not.
    for (const Endpoint& o : out)
      if (o.address == e.address) {
        error = "endpoint given twice: " + item;
        return false;
      }
    out.push_back(e);
  }
  if (out.size() > 30) {
    error = "at most 30 endpoints";
    return false;
  }
  return true;
}

// Applies the lines in order and stops at the first bad one, reported as "path:line: reason".
// Lines before it have already taken effect, so the caller must give up on a false result, as main
// does.
bool loadScript(const std::string& path, SimCommands& commands, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read script " + path;
    return false;
  }
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    // Cuts from the first '#' wherever it stands, so an answer line cannot contain that character.
    // Lines left blank are skipped but still counted, which keeps the reported number right.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    std::string why;
    if (keyword == "set") {
      // A state setting, as the control socket's `set` takes it.
      std::vector<std::string> rest;
      for (std::string w; words >> w;) rest.push_back(w);
      const std::string answer = commands.scanner().control("set", rest);
      // "why" stays empty on success and is the one sign of failure below. The "error " prefix
      // goes, since the message gets its own.
      if (answer != "ok") why = answer.rfind("error ", 0) == 0 ? answer.substr(6) : answer;
    } else if (keyword != "answer") {
      why = "unknown line: " + keyword;
    } else {
      Answer a;
      // "answer" was the first word read, so the first match of find is that keyword, and + 6
      // leaves the text after it.
      if (parseAnswer(line.substr(line.find("answer") + 6), a, why)) commands.add(std::move(a));
    }
    if (!why.empty()) {
      error = path + ":" + std::to_string(no) + ": " + why;
      return false;
    }
  }
  return true;
}

// "a.sock" gives ".", "/a.sock" gives "/" and "/run/x/a.sock" gives "/run/x". The root case is
// separate because cutting at slash 0 would give an empty string.
std::string parentOf(const std::string& p) {
  auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
}

}  // namespace

// Options are only collected at first. Then come the scanner's state, the folders, the log, the
// sockets and the network, so a bad command line or script ends the program before it creates any
// folder or socket.
int main(int argc, char** argv) {
  std::string name = "scanner", socketPath, controlPath, logPath, endpointList = "0x81:bulk,0x02:bulk";
  bool noLog = false, netOn = false;
  SimNetOptions netOptions;
  uint64_t bulkRate = 0;
  DeviceInfo info;
  info.vendor = KR_SIM_VENDOR_ID;
  info.product = KR_SIM_PRODUCT_ID;
  info.location = 0x14100000;
  // Kept in lists and loaded after the loop: all scripts come before all --answer texts, whatever
  // their order on the command line.
  std::vector<std::string> scripts, answers;
  std::string modelName, revision = "1.00";
  std::optional<std::string> scannerPassword;
  // Tells a --product given by the user from the built-in value, which a named model may replace.
  bool productGiven = false;

  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (opt == "--no-log") {
      noLog = true;
      continue;
    }
    if (opt == "--net") {
      netOn = true;
      continue;
    }
    // Flags without a value are handled above, so from here each option takes the next argument.
    // An unknown option in last place is therefore reported as missing its value.
    if (i + 1 >= argc) return usage("missing value for " + opt);
    const std::string val = argv[++i];
    uint64_t v = 0;
    if (opt == "--name") {
      // The name becomes part of the default file names. A slash would lead out of their folder,
      // and a leading dot is the mark of listenAt's temporary names.
      if (val.empty() || val.find('/') != std::string::npos || val[0] == '.') return usage("bad name: " + val);
      name = val;
    } else if (opt == "--socket") {
      socketPath = val;
    } else if (opt == "--control") {
      controlPath = val;
    } else if (opt == "--log") {
      logPath = val;
    } else if (opt == "--vendor" || opt == "--product") {
      if (!parseId(val, 0xffff, v)) return usage("bad identifier: " + val);
      (opt == "--vendor" ? info.vendor : info.product) = static_cast<uint16_t>(v);
      if (opt == "--product") productGiven = true;
    } else if (opt == "--model") {
      // Checked here so that the lookup after the loop cannot fail for a model given by name.
      if (!modelNamed(val)) return usage("unknown model: " + val);
      modelName = val;
    } else if (opt == "--revision") {
      if (val.size() != 4) return usage("a revision has 4 characters: " + val);
      revision = val;
    } else if (opt == "--location") {
      if (!parseId(val, 0xffffffff, v)) return usage("bad location: " + val);
      info.location = static_cast<uint32_t>(v);
    } else if (opt == "--speed") {
      if (val == "low") info.speed = 1;
      else if (val == "full") info.speed = 2;
      else if (val == "high") info.speed = 3;
      else if (val == "super") info.speed = 4;
      else return usage("bad speed: " + val);
    } else if (opt == "--endpoints") {
      endpointList = val;
    } else if (opt == "--rate") {
      if (!parseNumber(val, bulkRate)) return usage("bad rate: " + val);
    } else if (opt == "--scanner-password") {
      if (val.size() > 16) return usage("a scanner password has at most 16 characters");
      scannerPassword = val;
    } else if (opt == "--net-search-port" || opt == "--net-port") {
      if (!parseId(val, 0xffff, v)) return usage("bad port: " + val);
      (opt == "--net-port" ? netOptions.controlPort : netOptions.searchPort) = static_cast<uint16_t>(v);
    } else if (opt == "--net-notify-port") {
      // 0 is refused here, unlike for the two listening ports, where it asks for a free one: a
      // notification needs a real destination.
      if (!parseId(val, 0xffff, v) || v == 0) return usage("bad port: " + val);
      netOptions.notifyPort = static_cast<uint16_t>(v);
    } else if (opt == "--script") {
      scripts.push_back(val);
    } else if (opt == "--answer") {
      answers.push_back(val);
    } else {
      return usage("unknown option " + opt);
    }
  }
  std::string error;
  if (!parseEndpoints(endpointList, info.speed, info.endpoints, error)) return usage(error);

  // The identity: the model named, else the one of the product identifier
  // (a product outside the family reports a blank product field).
  SimIdentity identity;
  identity.revision = revision;
  const SimModel* model = modelName.empty() ? modelForProduct(info.product) : modelNamed(modelName);
  if (model) {
    identity.product = model->productText;
    identity.personality = model->personality;
    // The model's identifier is used only when the user gave none. With both --model and
    // --product, the identity texts follow the model while USB reports the given product.
    if (!productGiven && !modelName.empty()) info.product = model->product;
  }
  SimScanner scanner(identity);
  // Set before the scripts are loaded, so a script's own "set" lines are applied after the
  // options.
  if (scannerPassword) scanner.control("set", {"scanner-password", *scannerPassword});
  // On the network the scanner is at 127.0.0.1, and its network-setup
  // information over USB says so once it has joined.
  if (netOn) scanner.control("set", {"netsetup", "address", "127.0.0.1", "255.0.0.0", "127.0.0.1"});
  SimCommands commands(scanner);
  for (const std::string& s : scripts)
    if (!loadScript(s, commands, error)) return usage(error);
  for (const std::string& text : answers) {
    Answer a;
    if (!parseAnswer(text, a, error)) return usage("--answer: " + error);
    commands.add(std::move(a));
  }

  kr::folders::confineEnvironmentToRoot();
  std::string runtime;
  // With both socket paths given, the runtime folder is not needed and not created.
  if (socketPath.empty() || controlPath.empty()) {
    if (int err = kr::folders::ensure(kr::folders::Folder::Runtime, &runtime)) {
      std::cerr << "kr-scanner-sim: runtime folder " << runtime << ": " << std::strerror(err) << "\n";
      return 1;
    }
  }
  if (socketPath.empty()) socketPath = runtime + "/usbsim/" + name + ".sock";
  if (controlPath.empty()) controlPath = runtime + "/usbsim/control/" + name + ".sock";
  if (logPath.empty()) logPath = kr::folders::path(kr::folders::Folder::UserLogs) + "/usbsim/" + name + ".frames.log";
  // Only the parent folders are made here, with mode 0700; the socket files themselves come from
  // server.start().
  for (const std::string& dir : {parentOf(socketPath), parentOf(controlPath)}) {
    if (int err = kr::folders::makeDirs(dir, 0700)) {
      std::cerr << "kr-scanner-sim: folder " << dir << ": " << std::strerror(err) << "\n";
      return 1;
    }
  }

  // Opened here without being emptied; log.clear() does that after the sockets are ours. With
  // --no-log it is never opened, yet the later code calls it all the same.
  SimFrameLog log;
  if (!noLog) {
    int err = kr::folders::makeDirs(parentOf(logPath), 0700);
    if (!err) err = log.open(logPath);
    if (err) {
      std::cerr << "kr-scanner-sim: frame log " << logPath << ": " << std::strerror(err) << "\n";
      return 1;
    }
  }

  // The order of declaration matters: the server keeps references to device, commands and log, and
  // its destructor still calls the device, so it must be destroyed first. Locals go in reverse
  // order, which gives just that.
  SimDevice device(info, commands, log);
  SimServer server(device, commands, log);
  server.setBulkRate(bulkRate);
  // Covers writes made without MSG_NOSIGNAL, such as the ready line when the reader of standard
  // output has gone.
  signal(SIGPIPE, SIG_IGN);
  // Set before the handlers exist, so the first signal already finds the server. A signal before
  // run() is not lost: the stop flag makes run() skip its loop and clean up.
  g_server = &server;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

  std::optional<SimNet> net;
  if (netOn) {
    net.emplace(scanner, log, netOptions);
    // Captures `net` by reference, so it must outlive every call. The hook is set before start(),
    // while no link thread can be reading it, and run() joins all of them before `net` goes.
    server.setControlHook([&net](const std::string& verb, const std::vector<std::string>& words) {
      return net->control(verb, words);
    });
    device.setClaimTaken([&net] { net->usbClaimed(); });
  }
  if (server.start(socketPath, controlPath, error) != 0) {
    std::cerr << "kr-scanner-sim: " << error << "\n";
    g_server = nullptr;
    return 1;
  }
  if (net && net->start(error) != 0) {
    std::cerr << "kr-scanner-sim: " << error << "\n";
    // stop() comes first so that run() does not wait for connections: it skips the loop and goes
    // straight to its teardown.
    server.stop();
    server.run();  // removes the socket files again
    g_server = nullptr;
    return 1;
  }
  // Emptied only now: a start refused because another simulator answers here
  // must not wipe the log that simulator is writing.
  if (int err = log.clear()) {
    std::cerr << "kr-scanner-sim: frame log " << logPath << ": " << std::strerror(err) << "\n";
    server.stop();
    server.run();  // removes the socket files again
    g_server = nullptr;
    return 1;
  }
  char idText[64];
  // The longest text is 13 + 1 + 14 + 1 + 19 = 48 characters, since the fields hold at most 4, 4
  // and 8 hex digits, so it fits the 64 bytes.
  std::snprintf(idText, sizeof idText, "vendor=0x%04x product=0x%04x location=0x%08x", info.vendor, info.product,
                info.location);
  std::string netText;
  // The ports are asked of the running network part because an option of 0 means the real number
  // is known only after start().
  if (net) netText = " net-search=" + std::to_string(net->searchPort()) + " net-control=" + std::to_string(net->controlPort());
  log.line(std::string("ev c0 start ") + idText + " socket=" + socketPath + netText);
  // Printed once both sockets listen and the log is empty, and flushed by endl, so a parent
  // process reading a pipe can wait for it. Connections made before run() begins wait in the
  // listen queue.
  std::cout << "ready " << socketPath << " control=" << controlPath << " " << idText << netText << std::endl;
  // Switched on and on the network: the registered computer hears of it.
  if (net) net->sendPowerOn();
  server.run();
  // Comes after run() has joined the link threads, so no control line or USB claim can call into
  // `net` while it stops.
  if (net) net->stop();
  g_server = nullptr;
  return 0;
}
