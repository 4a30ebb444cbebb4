// Test helpers for the note export: fixture files, file records and a
// well-formedness check. The partner application's stand-in and the "Common"
// switches are in testsupport (KrPartnerRecorder.h, KrPartnerSettings.h).
#pragma once

#include <QFile>
#include <QString>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace krmv::test {

// A two-page PDF written by hand (its Base64 text and MD5 digest below).
inline const std::string kPdfFixture =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] "
    "/Count 2 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>\nendobj\n4 0 obj\n<< "
    "/Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>\nendobj\nxref\n0 5\n0000000000 65535 f \n0000000009 00000 "
    "n \n0000000058 00000 n \n0000000121 00000 n \n0000000190 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R "
    ">>\nstartxref\n259\n%%EOF\n";
inline const char kPdfFixtureMd5[] = "b7387717c3eb05d5909eee1c1db78a78";
inline const char kPdfFixtureBase64[] =
    "JVBERi0xLjQKMSAwIG9iago8PCAvVHlwZSAvQ2F0YWxvZyAvUGFnZXMgMiAwIFIgPj4KZW5kb2JqCjIgMCBvYmoKPDwgL1R5cGUgL1BhZ2Vz"
    "IC9LaWRzIFszIDAgUiA0IDAgUl0gL0NvdW50IDIgPj4KZW5kb2JqCjMgMCBvYmoKPDwgL1R5cGUgL1BhZ2UgL1BhcmVudCAyIDAgUiAvTWVk"
    "aWFCb3ggWzAgMCA3MiA3Ml0gPj4KZW5kb2JqCjQgMCBvYmoKPDwgL1R5cGUgL1BhZ2UgL1BhcmVudCAyIDAgUiAvTWVkaWFCb3ggWzAgMCA3"
    "MiA3Ml0gPj4KZW5kb2JqCnhyZWYKMCA1CjAwMDAwMDAwMDAgNjU1MzUgZiAKMDAwMDAwMDAwOSAwMDAwMCBuIAowMDAwMDAwMDU4IDAwMDAw"
    "IG4gCjAwMDAwMDAxMjEgMDAwMDAgbiAKMDAwMDAwMDE5MCAwMDAwMCBuIAp0cmFpbGVyCjw8IC9TaXplIDUgL1Jvb3QgMSAwIFIgPj4Kc3Rh"
    "cnR4cmVmCjI1OQolJUVPRgo=";

// A 22-byte JPEG (start of image, JFIF header, end of image).
inline const std::string kJpegFixture("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9",
                                      22);
inline const char kJpegFixtureMd5[] = "57da6f2e0f139e118c7930ae76570491";
inline const char kJpegFixtureBase64[] = "/9j/4AAQSkZJRgABAQAAAQABAAD/2Q==";

inline const char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

inline std::filesystem::path writeFixture(const std::filesystem::path& dir, const std::string& name,
                                          const std::string& bytes) {
  const std::filesystem::path p = dir / name;
  kr::test::writeFile(p, bytes);
  return p;
}

// A socket file: it exists and is not a folder, but cannot be opened for reading.
inline std::filesystem::path makeUnreadableFile(const std::filesystem::path& dir, const std::string& name) {
  const std::filesystem::path p = dir / name;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (fd >= 0 && s.size() < sizeof(addr.sun_path)) {
    s.copy(addr.sun_path, s.size());
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  if (fd >= 0) ::close(fd);
  return p;
}

// A KRPartnerFileInfo record as the manager makes it.
inline QVariantMap fileRecord(const std::filesystem::path& path, int documentType, int fileType) {
  std::error_code ec;
  const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
  return QVariantMap{{"Document Path", QString::fromStdString(path.string())},
                     {"Document Type", documentType},
                     {"File Type", fileType},
                     {"Page Count", 1},
                     {"File Size", static_cast<qlonglong>(size)},
                     {"ScannedIndex", 0}};
}

// True when `bytes` is a well-formed XML document.
inline bool isWellFormedXml(const QByteArray& bytes, QString* why = nullptr) {
  QXmlStreamReader reader(bytes);
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError() && why) *why = reader.errorString();
  return !reader.hasError();
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace krmv::test
