// The PDF-to-image plug-in's entry point, as the manager calls it.
//
// The plug-in is the bundle "KRPDF2Image.bundle" in the manager's
// Contents/PlugIns: its Info.plist names the shared library
// (CFBundleExecutable, in Contents/MacOS), which exports "KRPDF2Images" with
// C linkage. The manager passes the PDF files as local paths; the plug-in
// hands each image it made to `addImage` (a local path, copied at once) and
// answers 0, -34 (the disk is full) or another failure code.
#pragma once

#include <cstdint>

extern "C" {
using KRPDF2ImagesAddImage = void (*)(void* context, const char* imagePath);
using KRPDF2ImagesFunction = int32_t (*)(const char* const* pdfPaths, int32_t pdfCount, KRPDF2ImagesAddImage addImage,
                                         void* context);
}

inline constexpr const char kKRPDF2ImagesSymbol[] = "KRPDF2Images";
inline constexpr const char kKRPDF2ImageBundleRelativePath[] =
    "Korrivan Manager Mavlorin Edition.app/Contents/PlugIns/KRPDF2Image.bundle";
