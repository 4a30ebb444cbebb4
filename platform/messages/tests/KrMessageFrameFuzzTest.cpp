// Damaged streams through the frame reader, without sockets: streams of valid
// frames made here, mutated at the byte level and fed in pieces of varying
// size. Any bytes give frames, a wait for more or garbage, never a crash or a
// sanitizer report; garbage is final; the frames do not depend on how the
// stream was cut; and every frame read encodes and reads back alike.
// KR_FUZZ_SECONDS and KR_FUZZ_SEED steer the run (KrFuzz.h).
#include <gtest/gtest.h>

#include <QDateTime>

#include "KrFuzz.h"
#include "KrKeyedArchive.h"
#include "KrMessageFrame.h"

using namespace kr::messages;
namespace fz = kr::test::fuzz;

namespace {

fz::Bytes bytesOf(const QByteArray& b) { return fz::Bytes(b.begin(), b.end()); }

std::vector<fz::Bytes> seeds() {
  KrFrame question;
  question.kind = FrameKind::Question;
  question.status = -1708;
  question.event = KrAppleEvent(kr::fourCC("ocec"), kr::fourCC("ocps"));
  question.event.returnId = -1;
  question.event.transactionId = 77;
  question.event.setParam(kr::fourCC("opic"), QByteArray("page bytes"));
  question.event.setParam(kr::fourCC("oeok"), 2);
  question.event.setParam(kr::fourCC("objc"),
                          QVariant::fromValue(kr::archive::KrArchivedObject{"PageJob", {{"n", 1}, {"r", 0.5}}}));
  KrFrame reply;
  reply.kind = FrameKind::Reply;
  reply.status = 0;
  reply.event = KrAppleEvent(kr::fourCC("ocec"), kr::fourCC("ocps"));
  reply.event.setParam(kDirectObjectKeyword,
                       QVariantMap{{"PDFPATH", QStringLiteral("/x/y.pdf")},
                                   {"list", QVariantList{1, QStringLiteral("s"), true}},
                                   {"when", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)}});
  KrFrame bare;
  bare.event = KrAppleEvent(kCoreEventClass, kQuitEventId);

  QByteArray q, r, b;
  EXPECT_EQ(encodeFrame(question, &q), kMsgOk);
  EXPECT_EQ(encodeFrame(reply, &r), kMsgOk);
  EXPECT_EQ(encodeFrame(bare, &b), kMsgOk);
  return {bytesOf(q), bytesOf(q + b), bytesOf(r + q), bytesOf(b + r + b)};
}

struct Outcome {
  std::vector<KrFrame> frames;
  KrFrameReader::Result last = KrFrameReader::NeedMore;
};

// Feeds `in` in pieces (sizes from `cut`; 0: all at once) and takes every frame out.
Outcome readAll(const fz::Bytes& in, uint64_t cut) {
  Outcome o;
  KrFrameReader reader;
  fz::Rng rng(cut);
  qsizetype appended = 0;
  for (size_t at = 0; at < in.size() && o.last != KrFrameReader::Garbage;) {
    const size_t n = cut ? std::min(in.size() - at, 1 + rng.below(64)) : in.size();
    reader.append(reinterpret_cast<const char*>(in.data() + at), static_cast<qsizetype>(n));
    appended += static_cast<qsizetype>(n);
    at += n;
    KrFrame f;
    while ((o.last = reader.next(&f)) == KrFrameReader::Frame) o.frames.push_back(f);
    EXPECT_LE(reader.buffered(), appended);
  }
  if (o.last == KrFrameReader::Garbage) {
    // Final: more bytes, even a good frame, change nothing.
    QByteArray good;
    EXPECT_EQ(encodeFrame(KrFrame{}, &good), kMsgOk);
    reader.append(good.constData(), good.size());
    KrFrame f;
    EXPECT_EQ(reader.next(&f), KrFrameReader::Garbage);
  }
  return o;
}

bool sameFrame(const KrFrame& a, const KrFrame& b) {
  return a.kind == b.kind && a.status == b.status && a.event.eventClass == b.event.eventClass &&
         a.event.eventId == b.event.eventId && a.event.returnId == b.event.returnId &&
         a.event.transactionId == b.event.transactionId && a.event.params.keys() == b.event.params.keys();
}

bool frameTarget(const fz::Bytes& in) {
  const Outcome whole = readAll(in, 0);
  const Outcome pieces = readAll(in, in.size() * 0x9E3779B97F4A7C15ULL + 1);
  EXPECT_EQ(whole.last, pieces.last);
  EXPECT_EQ(whole.frames.size(), pieces.frames.size());
  for (size_t i = 0; i < std::min(whole.frames.size(), pieces.frames.size()); ++i)
    EXPECT_TRUE(sameFrame(whole.frames[i], pieces.frames[i])) << "frame " << i;
  for (const KrFrame& f : whole.frames) {
    const auto kind = static_cast<uint8_t>(f.kind);
    EXPECT_TRUE(kind >= 1 && kind <= 3);
    // A frame read is a frame that can be sent (unless a value has no archive form, such as a NUL in a string).
    QByteArray again;
    if (encodeFrame(f, &again) != kMsgOk) continue;
    KrFrameReader reader;
    reader.append(again.constData(), again.size());
    KrFrame back;
    EXPECT_EQ(reader.next(&back), KrFrameReader::Frame);
    EXPECT_TRUE(sameFrame(back, f));
    EXPECT_EQ(reader.buffered(), 0);
  }
  return !whole.frames.empty();
}

}  // namespace

TEST(KrMessageFrameFuzz, SeedsReadWhole) {
  for (const fz::Bytes& s : seeds()) {
    EXPECT_TRUE(frameTarget(s));
    EXPECT_EQ(readAll(s, 0).last, KrFrameReader::NeedMore);
  }
}

TEST(KrMessageFrameFuzz, MutatedStreamsNeverCrashTheReader) {
  fz::Mutator m;
  m.tokens = {"KRae", std::string("\x00\x00\x00\x1c", 4), std::string("\x01\x03\x00\x00", 4), "bplist00",
              "$objects", "$class", "$top", "\xd1", "\x80", "\xaf\x10\xff"};
  const fz::FuzzStats st = fz::runFuzz(seeds(), m, frameTarget);
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}
