// KRCropConfigController: reader and writer of the crop information file, an
// XML property list that carries one scanned face to the crop tool and its
// result back ("CropInfo.plist" in the manager's temporary folder).
//
// The root dictionary lives in memory between openConfig (read a file) or
// resetConfig (start empty) and closeConfig; saveConfig replaces the file
// with it. Kinds name keys (getKeyString): 0 to 46 except 9, 25 and 44.
// Getters first set their output to its default (false, null, 0) and treat an
// entry of another type as missing: the file comes from another program.
// Setters with a null `target` act on the held dictionary. The crop-image
// setters of strings and rectangles keep a value already set; the boolean one
// replaces it. Status results: 0, or kFailed. One thread uses an object.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class KRCropConfigController {
 public:
  static constexpr unsigned int kFailed = 0xC0000001u;

  KRCropConfigController() = default;
  KRCropConfigController(const KRCropConfigController&) = delete;
  KRCropConfigController& operator=(const KRCropConfigController&) = delete;

  // Reads `file`; a failure leaves no dictionary (an empty URL changes nothing).
  unsigned int openConfig(const QUrl& file);
  unsigned int resetConfig();
  // Deletes an existing file, then writes the dictionary as an XML list:
  // 0, -50 or -4960 from the writer; kFailed with no dictionary held.
  int saveConfig(const QUrl& file);
  void closeConfig();
  bool hasDictionary() const { return m_cropdict.has_value(); }

  static QString getKeyString(short kind);

  void getBoolConfig(unsigned kind, bool* value) const;
  void getStringConfig(unsigned kind, QString* value) const;
  unsigned int getIntConfig(unsigned kind, int* value) const;
  void setStringConfig(unsigned kind, const QString& string, QVariantMap* target);
  void setBoolConfig(unsigned kind, bool flag, QVariantMap* target);
  void setIntConfig(unsigned kind, int number, QVariantMap* target);
  unsigned int setDictConfig(unsigned kind, const QVariantMap* dictionary, QVariantMap* target);

  // "Crop Image Info" entries.
  int getCropImgCount() const;
  void getCropImageBoolInfo(unsigned index, unsigned kind, bool* value) const;
  void getCropImageInfo(unsigned index, unsigned kind, QString* value) const;
  void getCropImageRectInfo(unsigned index, unsigned kind, QVariantMap* value) const;
  // An index at or past the end appends one entry.
  unsigned int setCropImageBoolInfo(unsigned index, unsigned kind, bool flag);
  unsigned int setCropImageInfo(unsigned index, unsigned kind, const QString& string);
  unsigned int setCropImageRectInfo(unsigned index, unsigned kind, const QVariantMap* rect);

 private:
  // The entry at `index` of "Crop Image Info", or nullopt.
  std::optional<QVariantMap> cropImage(unsigned index) const;
  // Sets `key` (null: no field) of the entry at `index`, appending a new entry
  // past the end; `keepExisting` leaves a value already there.
  void putCropImageField(unsigned index, const QString& key, const QVariant& value, bool keepExisting);
  QVariantMap* targetOf(QVariantMap* target);

  std::optional<QVariantMap> m_cropdict;
};
