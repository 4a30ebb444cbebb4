// What the demonstration watches (see KrDemoWatch.h).
#include "KrDemoWatch.h"

#include <QLocalSocket>
#include <QRegularExpression>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "KrAppleEvent.h"
#include "KrFolders.h"
#include "KrMessageClient.h"

namespace kr::demo {
namespace fs = std::filesystem;

// Gives the demonstration its view of the running programs: commands to the simulator, two logs
// read from disk, and questions to the manager over its event socket. The functions keep no state
// between calls; each call connects or reads afresh, so callers can poll them in a loop and
// compare the answers themselves. Failure mostly comes back as nullopt, false or an empty list,
// which a polling caller can take as "not yet". The socket calls block up to their time limits,
// which sets how tightly they can be polled.
std::optional<std::string> simControl(const std::string& socket, const std::string& command) {
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(socket));
  if (!s.waitForConnected(2000)) return std::nullopt;
  s.write(QByteArray::fromStdString(command + "\n"));
  if (!s.waitForBytesWritten(2000)) return std::nullopt;
  QByteArray line;
  // The answer may arrive in pieces, so reading goes on until the newline. The 5 seconds apply to
  // each wait, not to the whole answer.
  while (!line.endsWith('\n')) {
    if (!s.bytesAvailable() && !s.waitForReadyRead(5000)) break;
    line += s.readAll();
  }
  // When the answer breaks off before its newline, the part received is still returned; nullopt
  // means that nothing came.
  if (!line.endsWith('\n')) return line.isEmpty() ? std::nullopt : std::optional<std::string>(line.toStdString());
  line.chop(1);
  return line.toStdString();
}

std::optional<int> sheetsLeft(const std::string& socket) {
  const std::optional<std::string> answer = simControl(socket, "get stack");
  if (!answer || answer->rfind("ok ", 0) != 0) return std::nullopt;
  const std::string list = answer->substr(3);
  if (list == "none" || list == "off") return 0;
  // The list is separated by commas, so "a,b,c" has two of them and stands for three sheets.
  return static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1;
}

FrameLogState readFrameLog(const fs::path& log) {
  // The power-off time's parameter list as the host sends it ("SET POWOFF TIME "
  // in hex), then the batch begin and end that restart the scanner's timer.
  static const QRegularExpression status(QStringLiteral("name=HARDWARE_STATUS"));
  static const QRegularExpression powerOff(QStringLiteral("BULK_OUT .*data=[0-9a-f]*53455420504f574f46462054494d4520"));
  // The eight hex digits skipped are four bytes of any value; the command bytes must follow
  // directly after them.
  static const QRegularExpression batchOn(QStringLiteral(R"(BULK_OUT .*data=[0-9a-f]{8}2c0604)"));
  static const QRegularExpression batchOff(QStringLiteral(R"(BULK_OUT .*data=[0-9a-f]{8}2c0605)"));
  FrameLogState st;
  std::ifstream in(log);
  int stage = 0;  // 0 before the power-off time, 1 before the batch begin, 2 before its end, 3 done
  for (std::string l; std::getline(in, l);) {
    const QString line = QString::fromStdString(l);
    if (status.match(line).hasMatch()) ++st.statusPolls;
    // The else-if chain moves at most one stage per line and only in this order, so a batch begin
    // logged before the power-off time does not count.
    if (stage == 0 && powerOff.match(line).hasMatch()) stage = 1;
    else if (stage == 1 && batchOn.match(line).hasMatch()) stage = 2;
    else if (stage == 2 && batchOff.match(line).hasMatch()) stage = 3;
  }
  st.powerOffSetupDone = stage == 3;
  return st;
}

std::vector<std::string> traceLines(const std::string& marker) {
  const fs::path ring = fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) / ".krlogbuf.sharemem0001";
  std::ifstream in(ring, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  // Entries start at the marker, not at the start of their line. A last line without a newline
  // runs to the end of the text.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
    out.push_back(text.substr(at, text.find('\n', at) - at));
  // The ring fills from its end downwards: a forward search finds the newest first.
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<ManagerAlert> managerAlert(pid_t pid, const QString& press) {
  using namespace kr::messages;
  KrAppleEvent question(kDiagnosticEventClass, kAlertAnswerEventId);
  // A title no button has only asks; the manager then answers with the texts.
  question.setParam(kDirectObjectKeyword, press.isEmpty() ? QStringLiteral("(look only)") : press);
  KrAppleEvent reply;
  const int st = sendQuestion(pid, question, &reply, 10000);
  // kMsgBadParameter must pass as well: it is the status for a title that matches no button, as in
  // the look-only question, and the reply still carries the texts.
  if (st != kMsgOk && st != kMsgBadParameter) return std::nullopt;
  ManagerAlert a;
  a.text = reply.param(kAlertTextKeyword).toString();
  a.informative = reply.param(kAlertInformativeKeyword).toString();
  a.buttons = reply.param(kAlertButtonsKeyword).toStringList();
  if (reply.hasParam(kAlertPressedKeyword)) a.pressed = reply.param(kAlertPressedKeyword).toString();
  return a;
}

// The status is written on success and failure alike, so the pointer must not be null; a caller
// can report it when it gives up asking.
bool askToQuit(pid_t pid, int* status) {
  using namespace kr::messages;
  KrAppleEvent reply;
  *status = sendQuestion(pid, KrAppleEvent(kCoreEventClass, kQuitEventId), &reply, 10000);
  return *status == kMsgOk;
}

// Tests only that the socket's path exists; it neither connects nor asks anything.
bool managerListens(pid_t pid) { return fs::exists(kr::messages::socketPathFor(pid)); }

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.') out.push_back(e.path());
  // Sorted paths keep the results the same from run to run, including which page wins a tie in
  // bestPage. A folder that cannot be read gives an empty list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kr::demo
