// A PDF of empty pages written by hand (objects, cross-reference table,
// trailer), for tests that need a valid PDF of a known page count without
// the PDF framework. Header only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kr::test {

// The bytes of a PDF 1.4 file with `pages` empty 200 x 200 pages.
inline std::string blankPdf(int pages) {
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& content) {
    offsets.push_back(body.size());
    body += std::to_string(offsets.size()) + " 0 obj\n" + content + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const size_t xref = body.size();
  body += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    body += line;
  }
  body += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return body;
}

}  // namespace kr::test
