#include "KRScanControllerValues.h"

#include <string>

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
