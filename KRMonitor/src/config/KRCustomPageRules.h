// Rules shared by the stores of custom page sizes (the two settings sets of
// the configuration store and the carrier-sheet unit store): size bounds in
// thousandths of a unit, the entry keys, number reading and the id handed to
// an appended size. Pure functions over the dictionaries given; no locks.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace kr::config {

inline const QString kCustomPageNameKey = QStringLiteral("Custom Pagesize Name");
inline const QString kCustomPageWidthKey = QStringLiteral("Width");
inline const QString kCustomPageHeightKey = QStringLiteral("Height");
inline const QString kCustomPageUnitKey = QStringLiteral("Unit");
inline const QString kCustomPageIdKey = QStringLiteral("Custom Pagesize ID");
inline constexpr int kCustomPageNameMax = 62;
inline constexpr int32_t kFirstCustomPageId = 100;

// Inclusive bounds of width and height, in thousandths of the unit.
struct KRPageBounds {
  long widthLo, widthHi, heightLo, heightHi;
};
// 25.4 mm up to the given maxima, each widened by one thousandth.
KRPageBounds millimetreBounds(double maxWidthMm, double maxHeightMm);
// The same limits converted to inches (millimetres / 25.4, cut to two decimals).
KRPageBounds inchBounds(double maxWidthMm, double maxHeightMm);
// A length in thousandths, cut towards zero. A decimal typed by a user
// (25.399) whose binary form lies a hair below it still gives its own value.
long thousandths(double value);
bool withinBounds(const KRPageBounds& b, double width, double height);

// A property-list number (integer or real; booleans and strings are not).
bool readReal(const QVariant& value, double* out);

// The id for a size appended to `list`: 100 for an empty list, otherwise one
// above the largest of the stored ids and `counter`, so ids never repeat.
int32_t nextCustomPageId(const QVariantList& list, int32_t counter);

}  // namespace kr::config
