/*
 * Copies settings key by key between Qt's variant map and the device layer's own map, in two free
 * functions that share no state. A round trip keeps the value but not always the type: a true goes
 * in as 1 and comes back as the int 1.
 */
#include "KRScanControllerValues.h"

#include <cstdint>
#include <string>
#include <variant>

KRDevValueMap KRDevValueMapFromVariantMap(const QVariantMap& map) {
  KRDevValueMap out;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    const std::string key = it.key().toStdString();
    const QVariant& v = it.value();
    switch (v.metaType().id()) {
      case QMetaType::Bool:
        out.setInt(key, v.toBool() ? 1 : 0);
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Char:
      case QMetaType::SChar:
      case QMetaType::UChar:
        // These types are signed or small enough that a signed 64-bit value holds them unchanged;
        // the unsigned long types go through toULongLong below instead.
        out.setInt(key, v.toLongLong());
        break;
      case QMetaType::ULong:
      case QMetaType::ULongLong:
        out.setInt(key, static_cast<int64_t>(v.toULongLong()));
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        out.setDouble(key, v.toDouble());
        break;
      case QMetaType::QString:
        out.setString(key, v.toString().toStdString());
        break;
      default:
        break;
    }
  }
  return out;
}

QVariantMap KRVariantMapFromDevValueMap(const KRDevValueMap& values) {
  QVariantMap out;
  for (const auto& [key, value] : values.values()) {
    const QString k = QString::fromStdString(key);
    // get_if gives null for another alternative, so the chain tests integer, then real, and leaves
    // text. 2147483647 goes out as an int, 2147483648 as a qlonglong.
    if (const int64_t* i = std::get_if<int64_t>(&value))
      out.insert(k, *i >= INT32_MIN && *i <= INT32_MAX ? QVariant(static_cast<int>(*i)) : QVariant(qlonglong{*i}));
    else if (const double* d = std::get_if<double>(&value))
      out.insert(k, *d);
    else
      out.insert(k, QString::fromStdString(std::get<std::string>(value)));
  }
  return out;
}
