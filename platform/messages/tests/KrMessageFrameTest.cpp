/*
 * Exercises the framing layer without a server: frames are encoded to bytes, fed to a reader in
 * pieces and compared with what went in. The reader is driven as a loop of append, then next until
 * it stops returning Frame. Malformed input must end in Garbage, and the encoder must refuse what
 * it cannot send. The last test runs the peer check on a connected socket pair.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QPoint>

#include "KrKeyedArchive.h"
#include "KrMessageFrame.h"

using namespace kr::messages;

namespace {

KrFrame sample() {
  KrFrame f;
  // Kind, negative status and negative returnId differ from plain zeros, so a lost field or sign
  // shows up after decoding.
  f.kind = FrameKind::Question;
  f.status = -1708;
  f.event = KrAppleEvent(kr::fourCC("ocec"), kr::fourCC("ocps"));
  f.event.returnId = -1;
  f.event.transactionId = 77;
  f.event.setParam(kr::fourCC("opic"), QByteArray("archive bytes"));
  f.event.setParam(kr::fourCC("oeok"), 2);
  f.event.setParam(kr::fourCC("objc"), QVariant::fromValue(kr::archive::KrArchivedObject{"PageJob", {{"n", 1}}}));
  return f;
}

}  // namespace

TEST(KrMessageFrame, FramesSurviveAnyCutOfTheStream) {
  QByteArray one, two;
  ASSERT_EQ(encodeFrame(sample(), &one), kMsgOk);
  KrFrame bare;
  bare.event = KrAppleEvent(kCoreEventClass, kQuitEventId);
  ASSERT_EQ(encodeFrame(bare, &two), kMsgOk);
  const QByteArray stream = one + two;
  // Fed one byte at a time, then all at once.
  for (int chunk : {1, 7, static_cast<int>(stream.size())}) {
    KrFrameReader reader;
    std::vector<KrFrame> got;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
      // The last piece may be shorter than chunk; the minimum keeps append from reading past the
      // end of the stream.
      reader.append(stream.constData() + at, std::min<qsizetype>(chunk, stream.size() - at));
      KrFrame f;
      KrFrameReader::Result r;
      while ((r = reader.next(&f)) == KrFrameReader::Frame) got.push_back(f);
      // A partial frame, or nothing left over, must read as NeedMore and not as Garbage.
      ASSERT_EQ(r, KrFrameReader::NeedMore);
    }
    ASSERT_EQ(got.size(), 2u) << chunk;
    const KrFrame want = sample();
    EXPECT_EQ(got[0].kind, FrameKind::Question);
    EXPECT_EQ(got[0].status, -1708);
    EXPECT_EQ(got[0].event.eventClass, want.event.eventClass);
    EXPECT_EQ(got[0].event.eventId, want.event.eventId);
    EXPECT_EQ(got[0].event.returnId, -1);
    EXPECT_EQ(got[0].event.transactionId, 77);
    EXPECT_EQ(got[0].event.param(kr::fourCC("opic")).toByteArray(), "archive bytes");
    EXPECT_EQ(got[0].event.param(kr::fourCC("oeok")).toInt(), 2);
    EXPECT_EQ(got[0].event.param(kr::fourCC("objc")).value<kr::archive::KrArchivedObject>().fields["n"].toInt(), 1);
    EXPECT_EQ(got[1].event.eventId, kQuitEventId);
    EXPECT_TRUE(got[1].event.params.isEmpty());
    EXPECT_EQ(reader.buffered(), 0);
  }
}

TEST(KrMessageFrame, GarbageIsReportedAndFinal) {
  QByteArray good;
  ASSERT_EQ(encodeFrame(sample(), &good), kMsgOk);
  // Each call alters one byte of a fresh copy, so good stays valid. Offsets count from the
  // four-byte length prefix, which puts the magic at 4.
  auto with = [&](int at, char value) {
    QByteArray b = good;
    b[at] = value;
    return b;
  };
  const QByteArray huge("\x7f\xff\xff\xff", 4);
  // The explicit size is needed because the bytes start with NUL; the prefix announces a body of 4
  // bytes.
  const QByteArray tooShort("\x00\x00\x00\x04", 4);
  QByteArray badParams = good;
  // Six bytes replace six, so the length prefix still matches and only the parameters are broken.
  badParams.replace(4 + kFrameHeaderBytes, 6, "XXXXXX");
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"over the maximum", huge},
      {"shorter than the header", tooShort},
      {"wrong magic", with(4, 'x')},
      {"wrong version", with(8, 9)},
      {"wrong kind", with(9, 0)},
      {"reserved bits set", with(10, 1)},
      {"parameters not an archive", badParams},
  };
  for (const auto& c : cases) {
    KrFrameReader reader;
    reader.append(c.bytes.constData(), c.bytes.size());
    KrFrame f;
    EXPECT_EQ(reader.next(&f), KrFrameReader::Garbage) << c.what;
    // Even a valid frame must not revive the reader after Garbage.
    reader.append(good.constData(), good.size());
    EXPECT_EQ(reader.next(&f), KrFrameReader::Garbage) << c.what;
  }
  // Oversized parameters are refused by the sender too.
  KrFrame big;
  // The value alone fills the maximum, so any encoding overhead exceeds it.
  big.event.setParam(kDirectObjectKeyword, QByteArray(static_cast<qsizetype>(kMaxFrameBytes), 'x'));
  QByteArray out;
  EXPECT_EQ(encodeFrame(big, &out), kMsgBadParameter);
  KrFrame unencodable;
  unencodable.event.setParam(kDirectObjectKeyword, QVariant(QPoint(1, 2)));
  EXPECT_EQ(encodeFrame(unencodable, &out), kMsgBadParameter);
}

TEST(KrMessageFrame, PeerCheckComparesTheUserId) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t peer = 0;
  EXPECT_EQ(checkPeer(sv[0], getuid(), &peer), kMsgOk);
  EXPECT_EQ(peer, getpid());
  // Cleared so that the refused check below can show it leaves the pid unwritten.
  peer = 0;
  EXPECT_EQ(checkPeer(sv[0], getuid() + 1, &peer), kMsgConnectionInvalid);
  EXPECT_EQ(peer, 0);
  EXPECT_EQ(checkPeer(-1, getuid(), &peer), kMsgBadParameter);
  close(sv[0]);
  close(sv[1]);
}
