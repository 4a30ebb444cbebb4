// The page count of a PDF file, read with qpdf.
#pragma once

#include <QString>

namespace krmv::mvscan {

// The number of pages of the file as a PDF document; 0 when it cannot be read
// as one (missing, damaged beyond repair, encrypted). Never throws; qpdf's
// warnings are not printed.
int pdfPageCount(const QString& path);

}  // namespace krmv::mvscan
