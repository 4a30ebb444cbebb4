// One page job: a one-page PDF file to recognise, what is wanted of it and,
// once done, its results; and its keyed archive `OCRPageArchive`, the only
// form in which a job crosses processes. One class serves the controller and
// the client (the client's variant: clientVariant, which neither writes
// "MAXPROCESSNUM" nor reads "OCRPROCESSTIME").
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

class OCRPDFPageObject {
 public:
  enum class Variant { Controller, Client };

  explicit OCRPDFPageObject(Variant variant = Variant::Controller) : m_variant(variant) {}
  // A job read from an archive; data that is not one gives bInitDataFlg 0 and defaults.
  static OCRPDFPageObject initWithData(const QByteArray& data, Variant variant = Variant::Controller);
  // The job's OCRPageArchive (keys in the format's order; results only when present).
  QByteArray encodeData() const;

  int32_t nFileIndex() const { return m_nFileIndex; }
  void setNFileIndex(int32_t v) { m_nFileIndex = v; }
  const QString& pdfPath() const { return m_strPDFPath; }
  void setPdfPath(const QString& v) { m_strPDFPath = v; }
  int32_t nPageIndex() const { return m_nPageIndex; }
  void setNPageIndex(int32_t v) { m_nPageIndex = v; }
  int32_t nOCRState() const { return m_nOCRState; }
  void setNOCRState(int32_t v) { m_nOCRState = v; }
  const QByteArray& dataOCRResult() const { return m_dataOCRResult; }
  void setDataOCRResult(const QByteArray& v) { m_dataOCRResult = v; }
  const QByteArray& dataOCRMarkerResult() const { return m_dataOCRMarkerResult; }
  void setDataOCRMarkerResult(const QByteArray& v) { m_dataOCRMarkerResult = v; }
  int32_t nMarkerOCR() const { return m_nMarkerOCR; }
  void setNMarkerOCR(int32_t v) { m_nMarkerOCR = v; }
  bool bSearchable() const { return m_bSearchable; }
  void setBSearchable(bool v) { m_bSearchable = v; }
  int32_t nMarkerErr() const { return m_nMarkerErr; }
  void setNMarkerErr(int32_t v) { m_nMarkerErr = v; }
  int32_t nSearchableErr() const { return m_nSearchableErr; }
  void setNSearchableErr(int32_t v) { m_nSearchableErr = v; }
  int32_t nRetryCounts() const { return m_nRetryCounts; }
  void setNRetryCounts(int32_t v) { m_nRetryCounts = v; }
  int32_t nHangupCounts() const { return m_nHangupCounts; }
  void setNHangupCounts(int32_t v) { m_nHangupCounts = v; }
  uint64_t nSendTime() const { return m_nSendTime; }
  void setNSendTime(uint64_t v) { m_nSendTime = v; }
  bool bInitDataFlg() const { return m_bInitDataFlg; }
  void setBInitDataFlg(bool v) { m_bInitDataFlg = v; }
  int32_t iOCRProcessTime() const { return m_iOCRProcessTime; }
  void setIOCRProcessTime(int32_t v) { m_iOCRProcessTime = v; }
  int32_t iMAXProcessNum() const { return m_iMAXProcessNum; }
  void setIMAXProcessNum(int32_t v) { m_iMAXProcessNum = v; }
  Variant variant() const { return m_variant; }

 private:
  Variant m_variant;
  int32_t m_nFileIndex = 0;
  QString m_strPDFPath;
  int32_t m_nPageIndex = std::numeric_limits<int32_t>::max();
  int32_t m_nOCRState = 0;
  QByteArray m_dataOCRResult;        // empty = none
  QByteArray m_dataOCRMarkerResult;  // empty = none
  int32_t m_nMarkerOCR = 0;
  bool m_bSearchable = false;
  int32_t m_nMarkerErr = 0;
  int32_t m_nSearchableErr = 0;
  int32_t m_nRetryCounts = 0;
  int32_t m_nHangupCounts = 0;
  uint64_t m_nSendTime = 0;
  bool m_bInitDataFlg = true;
  int32_t m_iOCRProcessTime = 0;
  int32_t m_iMAXProcessNum = 0;
};
