// KrSvcPDFMaker: the PDF framework of the manager and the OCR client (plain
// C++, no Qt), over qpdf for writing, merging and attributes and poppler-cpp
// for page bitmaps.
//
// Contract, in short:
// - Results are 16-bit status codes (KrSvcErr of the image framework, 0
//   success): -50 a null or invalid argument, -43 a missing file or folder,
//   -34 disk full, -5000 access denied, -36 another read or write failure,
//   -108 out of memory or a page beyond the size limit, -8969 a damaged PDF
//   or image, -8971 valid data of a kind the framework does not handle.
//   Nothing here throws: every library exception is caught at the call into
//   the library and turned into one of these codes.
// - A document being written (KrSvcPDFDocRef) is made by
//   KrSvcPDFCreateEmptyFileWithQuartz and ends with KrSvcPDFSavePDFWithQuartz,
//   which writes the file and frees the document whether or not the write
//   succeeds. Pages are spooled to a temporary file beside the output as they
//   are added and streamed into the PDF at the save: memory stays at about one
//   page whatever the page count. The output appears complete or not at all
//   (written under a temporary name and renamed over the empty file that the
//   creation made).
// - An image (KrSvcPDFImageRef) refers to the caller's bytes, which must stay
//   valid and unchanged until the image is released; adding it to a document
//   copies what the page needs into that document's spool, so one image can
//   go into several documents. JPEG data is embedded byte for byte
//   (DCTDecode), never decoded or encoded again.
// - A source document (KrSvcPDFSourceRef) is a PDF file opened for reading;
//   pages taken from it into a document being written are copied into that
//   document's spool at once, so the source may be released right after.
// - One document or source must not be used from two threads at once;
//   different ones may be used concurrently. Pages are counted from 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KrSvcImgFrmwk.h"
#include "KrSvcOCRRecords.h"

struct KrSvcPDFDocument;
struct KrSvcPDFSource;
struct KrSvcPDFImage;
using KrSvcPDFDocRef = KrSvcPDFDocument*;
using KrSvcPDFSourceRef = KrSvcPDFSource*;
using KrSvcPDFImageRef = KrSvcPDFImage*;

// Document attribute keys of KrSvcPDFSetPDFAttributeWithQuartz: the creator
// (a text) and the keywords (a list of texts, stored as one text joined with
// ", "); "kCGPDFContextKeywords" is accepted as the keywords key too.
inline constexpr char kKrSvcPDFContextCreator[] = "Creator";
inline constexpr char kKrSvcPDFContextKeywords[] = "Keywords";
inline constexpr char kKrSvcPDFContextKeywordsLiteral[] = "kCGPDFContextKeywords";

// A page rectangle in points.
struct KrSvcPDFRect {
  float x;
  float y;
  float width;
  float height;
};

// ---------------------------------------------------------------------------
// Writing.

// Creates (or empties) the file at `url` and opens an empty document for it.
// 0 and *out set; on failure *out is null and no file is left behind that was
// not there before (-43 when the folder is missing, -5000 when it cannot be
// written).
KrSvcErr KrSvcPDFCreateEmptyFileWithQuartz(const KrSvcURL& url, KrSvcPDFDocRef* out);

// Sets a document attribute: the creator text, or the keywords.
KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef doc, const std::string& key, const std::string& value);
KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef doc, const std::string& key,
                                           const std::vector<std::string>& values);

// Images. JPEG: baseline or progressive, 8 bits, 1 (grey) or 3 (colour)
// components; its size is read from the frame header. PNG: non-interlaced
// grey, RGB or palette images of 1 to 8 bits, embedded without decoding where
// the PDF can hold them as they are. Bitmap: `bitsPerComponent` 1 (or 8)
// grey samples, rows `rowBytes` apart, shown through an indexed colour space
// over grey whose entries are `palette` (a 1-bit black-and-white page is
// {255, 0}: 0 white, 1 black). Null *out on failure.
KrSvcErr KrSvcPDFCreateImageFromJPEGData(const void* data, uint32_t size, KrSvcPDFImageRef* out);
KrSvcErr KrSvcPDFCreateImageFromPNGData(const void* data, uint32_t size, KrSvcPDFImageRef* out);
KrSvcErr KrSvcPDFCreateImageFromBitmap(const uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bitsPerComponent, uint32_t rowBytes,
                                       const std::vector<uint8_t>& palette, KrSvcPDFImageRef* out);
void KrSvcPDFReleaseImage(KrSvcPDFImageRef image);  // accepts null
// The image's size in pixels (0 for null).
uint32_t KrSvcPDFImageWidth(KrSvcPDFImageRef image);
uint32_t KrSvcPDFImageHeight(KrSvcPDFImageRef image);

// Appends one page whose media box is `rect` (origin 0, 0 in practice) showing
// the image stretched over the whole rectangle. The two trailing arguments
// are reserved (callers pass 0). A failure adds no page.
KrSvcErr KrSvcPDFAddImageWithQuartz(KrSvcPDFDocRef doc, KrSvcPDFImageRef image, KrSvcPDFRect rect,
                                    int32_t reserved1, int32_t reserved2);

// Appends page `pageIndex` of `source`, as it is. With `words` (a chain of
// character boxes in the source page's coordinates, see KrSvcOCRRecords.h;
// null for none) the page also carries the recognised characters as
// invisible text (render mode 3) in an embedded glyph-less font with a
// /ToUnicode map, so that every language the OCR returns can be searched and
// copied. `language` is the OCR language number (informational). The chain
// stays the caller's. A failure adds no page.
KrSvcErr KrSvcPDFAddPDFPageWithQuartz(KrSvcPDFDocRef doc, KrSvcPDFSourceRef source, int32_t pageIndex,
                                      const tagPAGEOCRWORDRESULT* words, int32_t language);

// Writes the document into its file and frees it; *doc becomes null in every
// case. A document without pages writes a valid PDF of no pages. On failure
// the file is removed.
KrSvcErr KrSvcPDFSavePDFWithQuartz(KrSvcPDFDocRef* doc);

// ---------------------------------------------------------------------------
// Reading.

// Reads an attribute of a closed PDF file: "Creator", "Producer", "Keywords",
// "Title", "Author", "Subject". 0 with the text (UTF-8); -43 for a missing
// file, -8969 for a damaged one, -50 for an empty name or an attribute the
// file does not have.
KrSvcErr KrSvcPDFGetPDFAttributeWithQuartzByURL(const KrSvcURL& url, const std::string& name, std::string* out);

// Opens a PDF file for reading. Null *out on failure (-43 missing, -8969
// damaged, -8971 encrypted).
KrSvcErr KrSvcPDFOpenDocumentWithURL(const KrSvcURL& url, KrSvcPDFSourceRef* out);
void KrSvcPDFReleaseDocument(KrSvcPDFSourceRef source);  // accepts null
// The page count (0 for null).
int32_t KrSvcPDFGetPageCount(KrSvcPDFSourceRef source);
// The media box of a page, in points.
KrSvcErr KrSvcPDFGetPageMediaBox(KrSvcPDFSourceRef source, int32_t pageIndex, KrSvcPDFRect* out);

// Renders page `pageIndex` into `*bitmap` (zeroed by the caller; see
// KrSvcOCRRecords.h) at 32 bits per pixel, at the resolution of the page's
// image (the largest image the page shows: its pixel width over the media
// box width; 300 dots per inch for a page without images), and hands out in
// *image a new handle holding the bitmap's 86-byte image description (depth
// 32, its size and resolution), which the receiver unlocks and disposes
// (KrSvcHUnlock, KrSvcDisposeHandle). A page that would exceed 20000 pixels a
// side gives -108. On failure the record stays zero and *image null.
KrSvcErr KrSvcPDFAcquireBitmapWithQuartz(KrSvcPDFSourceRef source, int32_t pageIndex, KRSVC_PAGE_BITMAP* bitmap,
                                         KrSvcHandle* image);

// ---------------------------------------------------------------------------
// Drops what the framework keeps between jobs (cached fonts and buffers).
// Documents and sources still open stay valid.
void KrSvcPDFFreeFramework();
