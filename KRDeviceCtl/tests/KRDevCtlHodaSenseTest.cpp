// Sense data to device error codes: the whole table through REQUEST SENSE on
// the fake bus, the refinement of failed results and the paper-path check.
#include <gtest/gtest.h>

#include "KRDevCtlHodaTestSupport.h"
#include "KRDevErrorCodes.h"

namespace {

using hodatest::senseReply;
using hodatest::statusBlock;

struct SenseRow {
  uint8_t key, asc, ascq;
  uint32_t code;
  const char* console;  // null: no console line
};

std::ostream& operator<<(std::ostream& os, const SenseRow& r) {
  return os << "key " << int(r.key) << " asc " << int(r.asc) << " ascq " << int(r.ascq);
}

class HodaSense : public hodatest::Hoda, public ::testing::WithParamInterface<SenseRow> {};

TEST_P(HodaSense, MapsToItsDeviceErrorCode) {
  const SenseRow& r = GetParam();
  open();
  answerIn(senseReply(r.key, r.asc, r.ascq));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->GetProperError()), r.code);
  if (r.console) {
    EXPECT_TRUE(consoleHas(r.console)) << r.console;
  }
  // The same through the common refinement of a CHECK CONDITION.
  answerIn(senseReply(r.key, r.asc, r.ascq));
  ctl_->m_ucLastStatus = kKRHodaStatusCheckCondition;
  ctl_->m_ulLastUSBError.store(0xE000404F);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckReturnError(kKRDevErrNotGoodStatus)), r.code);
  EXPECT_EQ(ctl_->m_ulLastUSBError.load(), 0u);
}

// Keys 3 and 4 ignore the ASC (0x80 and 0x44 below show it); key 5 ignores
// the ASCQ except under ASC 0x2C, key 0xB except under ASC 0x80.
INSTANTIATE_TEST_SUITE_P(
    Table, HodaSense,
    ::testing::Values(
        SenseRow{0x0, 0x00, 0x00, 0xD004000B, nullptr}, SenseRow{0x0, 0x3A, 0x07, 0xD004000B, nullptr},
        SenseRow{0x2, 0x04, 0x01, 0xD004000C, "Not ready"},
        SenseRow{0x3, 0x80, 0x01, 0xD0040004, "Paper jam"}, SenseRow{0x3, 0x44, 0x02, 0xD0040005, "Cover open"},
        SenseRow{0x3, 0x80, 0x03, 0xD0040006, "No paper"}, SenseRow{0x3, 0x00, 0x07, 0xD0040007, "Double feed"},
        SenseRow{0x3, 0x00, 0x13, 0xD0040008, "Data not enough"},
        SenseRow{0x3, 0x00, 0x31, 0xD00400A2, "Not enable to scanning"},
        SenseRow{0x3, 0x00, 0x04, 0xD004001A, "Not understand exception"},
        SenseRow{0x4, 0x44, 0x00, 0xD004000D, "Inside device exeption"},
        SenseRow{0x4, 0x80, 0x04, 0xD004000E, "ADF fuse disconnect"},
        SenseRow{0x4, 0x00, 0x06, 0xD004000F, "Brightness exception"},
        SenseRow{0x4, 0x00, 0x01, 0xD004001A, "Not understand exception"},
        SenseRow{0x5, 0x00, 0x05, 0xD0040004, "Paper jam"}, SenseRow{0x5, 0x20, 0x01, 0xD0040011, "Invalid command"},
        SenseRow{0x5, 0x24, 0x00, 0xD0040012, "CDB invalidation field"},
        SenseRow{0x5, 0x26, 0x09, 0xD0040013, "Paralist invalidation field"},
        SenseRow{0x5, 0x2C, 0x00, 0xD0040014, "Command seuence wrong"},
        SenseRow{0x5, 0x2C, 0x02, 0xD0040016, "Window combination wrong"},
        SenseRow{0x5, 0x2C, 0x01, 0xD004001A, "Not understand exception"},
        SenseRow{0x5, 0x21, 0x00, 0xD004001A, "Not understand exception"},
        SenseRow{0xB, 0x45, 0x07, 0xD0040017, "Select restlect fail"},
        SenseRow{0xB, 0x48, 0x00, 0xD0040018, "Initiator detected wrong"},
        SenseRow{0xB, 0x80, 0x01, 0xD0040019, "Image transfer wrong"},
        SenseRow{0xB, 0x80, 0x03, 0xD0040040, "Image flag data overflow"},
        SenseRow{0xB, 0x80, 0x02, 0xD004001A, "Not understand exception"},
        SenseRow{0xB, 0x47, 0x00, 0xD004001A, "Not understand exception"},
        SenseRow{0x1, 0x00, 0x00, 0xD004001A, "Not understand exception"},
        SenseRow{0x6, 0x29, 0x00, 0xD004001A, "Not understand exception"},
        SenseRow{0xF, 0xFF, 0xFF, 0xD004001A, "Not understand exception"}));

class HodaErrors : public hodatest::Hoda {};

TEST_F(HodaErrors, CheckReturnErrorByLastStatus) {
  open();
  // BUSY and other statuses stay "not good"; the transport error is cleared.
  for (uint8_t status : {uint8_t{0x08}, uint8_t{0x10}}) {
    ctl_->m_ucLastStatus = status;
    ctl_->m_ulLastUSBError.store(0xE000404F);
    EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckReturnError(kKRDevErrNotGoodStatus)), kKRDevErrNotGoodStatus);
    EXPECT_EQ(ctl_->m_ulLastUSBError.load(), 0u);
  }
  ctl_->m_ucLastStatus = kKRHodaStatusReservationConflict;
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckReturnError(kKRDevErrNotGoodStatus)), kKRDevErrReservationConflict);
  EXPECT_TRUE(consoleHas("Last status is reservation conflict"));
  EXPECT_TRUE(transfers().empty());  // neither asked the scanner

  // Any other code passes unchanged and keeps the transport error.
  ctl_->m_ulLastUSBError.store(0xE000404F);
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckReturnError(kKRDevErrReceiveStatus)), kKRDevErrReceiveStatus);
  EXPECT_EQ(ctl_->m_ulLastUSBError.load(), 0xE000404Fu);
  EXPECT_TRUE(consoleHas("Check last error"));
  EXPECT_EQ(ctl_->DoCheckReturnError(0), 0);

  // A failed REQUEST SENSE gives its own code; the last status is then the sense command's.
  ctl_->m_ucLastStatus = kKRHodaStatusCheckCondition;
  answerIn(senseReply(3, 0, 1), statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoCheckReturnError(kKRDevErrNotGoodStatus)), kKRDevErrNotGoodStatus);
  EXPECT_EQ(ctl_->m_ucLastStatus, kKRHodaStatusBusy);
  EXPECT_TRUE(consoleHas("The RequestSense() function returns an error"));
}

TEST_F(HodaErrors, ADFCheckFailsOnlyOnPaperPathConditions) {
  struct Case {
    hodatest::Bytes sense;
    uint32_t result;
  };
  const Case cases[] = {
      {senseReply(0x0), 0},          {senseReply(0x2), 0},          {senseReply(0x3, 0, 0x01), 0xD0040004},
      {senseReply(0x3, 0, 0x02), 0xD0040005}, {senseReply(0x3, 0, 0x03), 0xD0040006},
      {senseReply(0x3, 0, 0x07), 0xD0040007}, {senseReply(0x3, 0, 0x13), 0xD0040008},
      {senseReply(0x3, 0, 0x31), 0}, {senseReply(0x5, 0x20), 0},  {senseReply(0x6), 0},
  };
  open();
  for (const Case& c : cases) {
    answerIn(c.sense);
    EXPECT_EQ(static_cast<uint32_t>(ctl_->DoADFCheck()), c.result) << int(c.sense[2]) << " " << int(c.sense[13]);
  }
  // A REQUEST SENSE that fails counts as success too.
  answerIn(senseReply(0x3, 0, 0x03), statusBlock(0x02));
  EXPECT_EQ(ctl_->DoADFCheck(), 0);
  const hodatest::Bytes last = sent().back();
  EXPECT_EQ(hodatest::Bytes(last.begin() + 19, last.begin() + 25), (hodatest::Bytes{0x03, 0, 0, 0, 0x12, 0}));
}

}  // namespace
