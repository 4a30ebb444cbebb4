/*
 * Counts pages by letting qpdf open the file and list its pages.
 */
#include "KRMVPdfPageCount.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>

namespace krmv::mvscan {

int pdfPageCount(const QString& path) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    const QByteArray local = path.toLocal8Bit();
    pdf.processFile(local.constData());
    const size_t pages = QPDFPageDocumentHelper(pdf).getAllPages().size();
    // Clamped before the cast, as a larger size_t would not fit an int.
    return pages > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(pages);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace krmv::mvscan
