// The OCR progress window's remaining-time estimate: a pure function of the
// progress, its hold-back rule, and the estimate's localized text.
#include <cmath>
#include <limits>

#include "KRLocalizedString.h"
#include "KRSearchablePDFWndController.h"
#include "KrStringFormat.h"

namespace {

constexpr int32_t kHourFromMs = 3595000;   // from here on the text counts hours
constexpr int32_t kMinuteFromMs = 55000;   // minutes
constexpr int32_t kSecondFromMs = 5000;    // tens of seconds; below: "about five seconds"

// The remaining milliseconds, truncated toward zero and kept inside 32 bits
// (a summed time from outside cannot overflow the conversion).
int32_t remainingMs(int finished, int total, int64_t totalTimeMs, int processes) {
  if (finished <= 0 || processes == 0) return 0;
  const double perPage = static_cast<double>(totalTimeMs) / (static_cast<double>(finished) * processes);
  const double remain = (static_cast<double>(total) - finished) * perPage;
  if (!std::isfinite(remain)) return 0;
  if (remain >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (remain <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(remain);
}

}  // namespace

KRRemainTimeEstimate KRSearchablePDFEstimateRemainTime(int finished, int total, int64_t totalTimeMs, int processes) {
  const int32_t r = remainingMs(finished, total, totalTimeMs, processes);
  KRRemainTimeEstimate e;
  e.seconds = r / 1000;
  const int32_t s = e.seconds;
  if (finished <= 2) {
    e.key = QStringLiteral("SearchablePDFDisplayCalculate");
  } else if (r >= kHourFromMs) {
    // Five seconds are added before the hours and the rest are counted.
    const int32_t hours = (s + 5) / 3600;
    const int32_t rest = (s + 5) % 3600;
    if (rest >= 60) {
      e.key = QStringLiteral("SearchablePDFDisplayByHourAndMin");
      e.args = {hours, rest / 60};
    } else {
      e.key = QStringLiteral("SearchablePDFDisplayByHour");
      e.args = {hours};
    }
  } else if (r >= kMinuteFromMs) {
    int32_t minutes = r / 60000;
    if (s % 60 >= 30 || s < 60) ++minutes;
    e.key = QStringLiteral("SearchablePDFDisplayByMin");
    e.args = {minutes};
  } else if (r >= kSecondFromMs) {
    int32_t tens = s / 10 * 10;
    if (s % 10 >= 5) tens += 10;
    e.key = QStringLiteral("SearchablePDFDisplayBySec");
    e.args = {tens};
  } else {
    e.key = QStringLiteral("SearchablePDFDisplayByAboutFiveSec");
    e.args = {5};
  }
  return e;
}

bool KRSearchablePDFHoldsRemainText(int32_t seconds, int32_t lastSeconds, int finished) {
  return seconds > lastSeconds && finished >= 5 && lastSeconds >= 11;
}

QString KRSearchablePDFRemainText(const KRRemainTimeEstimate& estimate) {
  return kr::bundle::formatLocalized(KRLocalizedString(estimate.key), estimate.args);
}
