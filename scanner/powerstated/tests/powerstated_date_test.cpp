// The date request: setting the clock (recorded, never done) and the
// maintenance-log entries.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>

#include "PowerstatedChild.h"
#include "powerstated.h"

using namespace scn::test;

namespace {

// A calendar date in the time zone of the child, months and days counted from 1. The fields are as
// wide as the message words, so values no calendar has, such as month 0 or year 0xFFFFFFFF, can be
// sent unchanged.
struct Date {
  uint32_t year, month, day, hour, minute, second;
};

class PowerstatedDate : public ::testing::Test {
 protected:
  // Called by each test instead of a SetUp(), because one test picks another time zone and another
  // writes layer scripts before the child runs.
  void start(const std::string& tz = "UTC") {
    ASSERT_TRUE(ps_.start({}, {{"TZ", tz}}));
    ASSERT_TRUE(ps_.announce());
  }
  tag_stm_rsp_msg_st date(uint32_t subcode, const Date& d) {
    // Static, so the number goes on rising across calls and tests: the first request is 0x7001. A
    // stale answer would therefore show up in the number check below.
    static uint32_t no = 0x7000;
    tag_stm_req_msg_st r = scnReq(STM_MSG_TYPE_REQ, ++no, STM_CODE_REQ_REC_DATE, subcode, d.year, d.month);
    r.parameter3 = d.day;
    r.parameter4 = d.hour;
    r.parameter5 = d.minute;
    r.parameter6 = d.second;
    EXPECT_TRUE(ps_.q().sendReq(STM_QUEUE_POWERSTATED, r));
    auto a = ps_.answer();
    EXPECT_TRUE(a);
    if (!a) return {};
    EXPECT_EQ(a->msg_no, no);
    EXPECT_EQ(a->msg_code, STM_CODE_RSP_REC_DATE);
    EXPECT_EQ(a->msg_subcode, 0u);
    // A refused date is no protocol error: status and error words stay 0 in either case, and only
    // parameter1 tells the outcome, 0 for set and 1 for not set.
    EXPECT_EQ(a->msg_sts | a->msg_err | a->msg_errsub, 0u);
    return *a;
  }
  PowerstatedChild ps_;
};

TEST_F(PowerstatedDate, ValidDateSetsTheClockAndLogsOldAndNewTime) {
  start();
  struct timeval before {};
  gettimeofday(&before, nullptr);
  auto a = date(0, {2021, 3, 4, 5, 6, 7});
  EXPECT_EQ(a.parameter1, 0u);
  const long when = 1614834367;  // 2021-03-04 05:06:07 UTC
  EXPECT_EQ(ps_.layerLog("clock"), std::vector<std::string>{"settimeofday 1614834367 0 -> 0"});

  auto log = ps_.layerLog("tmr_logger");
  ASSERT_EQ(log.size(), 2u);
  unsigned long oldSec = 0, oldUsec = 0, newSec = 0, newUsec = 0;
  ASSERT_EQ(std::sscanf(log[0].c_str(), "log_put_mainte_data 48 144 0 4 0 0x2c000000 2 \"%8lx %8lx %8lx %8lx\" -> 0",
                        &oldSec, &oldUsec, &newSec, &newUsec),
            4)
      << log[0];
  // Four numbers of 8 digits and three blanks make 35 characters, so the closing quote stands 36
  // places after the opening one. The sscanf above would also take shorter numbers or wider gaps.
  EXPECT_EQ(log[0].find('"') + 36, log[0].rfind('"')) << "four 8-digit numbers, single blanks: " << log[0];
  // The old time is the real clock, read by the child after `before` was taken, so it cannot be
  // earlier; the 60 seconds leave room for a slow machine.
  EXPECT_GE(static_cast<long>(oldSec), before.tv_sec);
  EXPECT_LT(static_cast<long>(oldSec), before.tv_sec + 60);
  EXPECT_LT(oldUsec, 1000000u);
  EXPECT_EQ(static_cast<long>(newSec), when);
  EXPECT_EQ(newUsec, 0u);
  EXPECT_EQ(log[1], "logctl_set_timestamp 1614834367 0 -> 0");
}

TEST_F(PowerstatedDate, OutOfRangeRecordOnlyAndNormalisedDates) {
  start();
  // Each row breaks one field just outside its range, the last one with the largest word. A
  // refusal comes before any side effect: the clock is not set and nothing is logged.
  const Date bad[] = {{2039, 1, 1, 0, 0, 0}, {1969, 12, 31, 0, 0, 0}, {2021, 0, 1, 0, 0, 0}, {2021, 13, 1, 0, 0, 0},
                      {2021, 1, 0, 0, 0, 0},  {2021, 1, 32, 0, 0, 0},  {2021, 1, 1, 24, 0, 0}, {2021, 1, 1, 0, 60, 0},
                      {2021, 1, 1, 0, 0, 60}, {0xFFFFFFFF, 1, 1, 0, 0, 0}};
  for (const Date& d : bad) EXPECT_EQ(date(0, d).parameter1, 1u) << d.year << "-" << d.month << "-" << d.day;
  EXPECT_TRUE(ps_.layerLog("clock").empty());
  EXPECT_TRUE(ps_.layerLog("tmr_logger").empty());

  // Another sub-code only records a date entry, whatever the date.
  EXPECT_EQ(date(1, {2021, 3, 4, 5, 6, 7}).parameter1, 1u);
  EXPECT_TRUE(ps_.layerLog("clock").empty());
  // The bad dates left this log empty, so the whole log is the one entry of sub-code 1. The answer
  // is 1 all the same, since no clock was set.
  EXPECT_EQ(ps_.layerLog("tmr_logger"),
            std::vector<std::string>{"log_put_mainte_data 48 144 0 4 0 0x2c010000 0 (null) -> 0"});

  // 31 February passes the check and becomes 3 March.
  EXPECT_EQ(date(0, {2021, 2, 31, 0, 0, 0}).parameter1, 0u);
  // February 2021 has 28 days, so day 31 runs on by 3 days, to midnight UTC on 3 March.
  EXPECT_EQ(ps_.layerLog("clock"), std::vector<std::string>{"settimeofday 1614729600 0 -> 0"});
  // The last second the check accepts.
  EXPECT_EQ(date(0, {2038, 12, 31, 23, 59, 59}).parameter1, 0u);
  // The log keeps the earlier call, hence back(). This value is above 2147483647, so the seconds
  // must not pass through a signed 32-bit integer.
  EXPECT_EQ(ps_.layerLog("clock").back(), "settimeofday 2177452799 0 -> 0");
}

TEST_F(PowerstatedDate, DateBeforeTheEpochInThisZoneIsARangeError) {
  // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC: local midnight on 1
  // January 1970 is -32400, and 09:00 is exactly 0.
  start("JST-9");
  // 1970-01-01 00:00:00 nine hours east of UTC is before the epoch: refused, not set to 1969.
  EXPECT_EQ(date(0, {1970, 1, 1, 0, 0, 0}).parameter1, 1u);
  EXPECT_TRUE(ps_.layerLog("clock").empty());
  EXPECT_EQ(date(0, {1970, 1, 1, 9, 0, 0}).parameter1, 0u);
  EXPECT_EQ(ps_.layerLog("clock"), std::vector<std::string>{"settimeofday 0 0 -> 0"});
}

TEST_F(PowerstatedDate, FailedStepsAnswerNotSet) {
  // The lines for a call are used up in order. Request 1 fails on reading the clock; request 2
  // gets "settimeofday 0" and then fails on the log's -3; request 3 meets "settimeofday -1 1";
  // request 4 gets as far as the time stamp. No failures are left for request 5.
  ps_.script("clock", "gettimeofday -1 14\nsettimeofday 0\nsettimeofday -1 1\n");
  ps_.script("tmr_logger", "log_put_mainte_data -3\nlog_put_mainte_data 0\nlogctl_set_timestamp -1 5\n");
  start();
  const Date d{2022, 6, 1, 12, 0, 0};
  EXPECT_EQ(date(0, d).parameter1, 1u);  // reading the clock failed
  EXPECT_EQ(date(0, d).parameter1, 1u);  // the maintenance log failed (after the clock was set)
  EXPECT_EQ(date(0, d).parameter1, 1u);  // setting the clock failed
  EXPECT_EQ(date(0, d).parameter1, 1u);  // the logger did not take the time stamp
  EXPECT_EQ(date(0, d).parameter1, 0u);
  std::string out = ps_.out();
  EXPECT_TRUE(contains(out, "powerstated_set_systime:gettimeodday failed.code=14\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_set_systime:setimeofday failed.code=1\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_set_systime:log_put_mainte_data failed.code="));
  EXPECT_TRUE(contains(out, "powerstated_set_systime:logctl_set_timestamp failed.code=5\n")) << out;
}

}  // namespace
