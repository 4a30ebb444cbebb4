#include "OCRPDFPageObject.h"

OCRPDFPageObject OCRPDFPageObject::initWithData(const QByteArray&, Variant variant) {
  OCRPDFPageObject job(variant);
  job.m_bInitDataFlg = false;
  return job;
}

QByteArray OCRPDFPageObject::encodeData() const { return {}; }
