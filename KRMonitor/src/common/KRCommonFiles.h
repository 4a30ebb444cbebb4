// Files and folders by POSIX path or file URL, property-list files and image
// file information, as the manager's subsystems share them.
//
// A file URL is a QUrl holding a local file (an empty QUrl is the null URL);
// a path is a QString (a null QString is the null path). Statuses are the
// platform's error numbers: 0, -50 bad argument, -43 not found, -48 the name
// exists, -4960 an object could not be made, or as each function says. Every
// function may be called from any thread (the device layer's threads
// included); nothing throws.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>

struct ImageDescription;  // KrSvcImgFrmwk.h

inline constexpr int kKRFolderFailed = 4097;
inline constexpr int kKRDeleteTries = 50;
inline constexpr int kKRDeleteRetryMs = 20;

// Creates every missing folder along `path` (one component at a time, default
// attributes). 0 when it exists or was made; 4097 for a null or empty path or
// a failed creation.
int GenerateFolderAsPath(const QString& path);
// The file's size in bytes; 0 with the console line "get file size failed!" when unknown.
int64_t GetFileSize(const QUrl& url);
// Free bytes of the volume holding `path`; 0 with "get disk free size failed!" when unknown.
int64_t GetFreeDiskSize(const QString& path);
// Bit 0 readable, bit 1 writable; 0 for a null path.
int CheckFolderAccessProperty(const QString& path);
// 0 when the file exists (a link counts); -50 for a null URL or one without a
// last component; -43 when its folder or the file is missing.
int CheckFileExistence(const QUrl& url);
// Creates an empty file in the URL's existing folder; *outSpec (when not
// null) gets its path. -50, -43 (no folder), -48 (exists) or -4960.
int CreateFile(const QUrl& url, QString* outSpec);
// -43 at once when the file does not exist (a null URL included); else up to
// 50 removal tries 20 ms apart: 0 when removed, -43 when every try failed.
int DeleteFileAsURL(const QUrl& url);
// Removes an existing file with the same tries, then clears *ioUrl.
void DeleteFile(QUrl* ioUrl);
// The single removal try of DeleteFileAsURL, DeleteFile and
// deleteAppSettingsFile: 0 when removed, else -1 with errno set (::remove by
// default). Tests set a failing one, which no file right can stand in for when
// they run as root; null restores the default. May be set from any thread.
using KRRemoveStep = int (*)(const char* path);
void KRSetRemoveStep(KRRemoveStep step);
// Moves the file to the destination's folder under the destination's name;
// *ioSource is cleared in every case. -50 for null arguments, -43 when the
// source or the destination folder is missing, -48 when the destination
// exists, -4960 when the move fails.
int MoveFile(QUrl* ioSource, const QUrl& destination);
// Removes a settings file; logs why it could not. True when removed.
bool deleteAppSettingsFile(const QString& path);
// Sets the rights of a file or folder that other users' managers share.
// `mode` is written as the octal digits the callers pass (777 asks for
// everything); the rights given are the least that let every user read the
// file and replace it: a regular file gets at most 0644 of what is asked (so
// never world-writable), a folder what is asked (0777: any user may replace
// the files in it). A link is refused. True on success; false for a null or
// missing path, a link, other file types or a mode that is not octal digits.
bool ConvertFileAndDirectoryPermission(const QString& path, int mode);
// Writes `list` as an XML property list (mode 0644). 0; -50 for a null
// (invalid) list or URL; -4960 when it cannot be made or written (printed as
// "WritePropertyListToFile failed:%d").
int WritePropertyListToFile(const QVariant& list, const QUrl& url);
// The `serial`-th of the names a taken file name steps through: `stem` (the
// path without its extension) plus `serial` in three digits ("%.3d") plus
// `extension` (with its dot): "/f/scan", 0, ".pdf" gives "/f/scan000.pdf".
QString KRSerialFileName(const QString& stem, int serial, const QString& extension);
// The file URL of `path` + "/" + `component` (a folder URL ends in "/"); an
// empty QUrl for a null path or component.
QUrl KRCreateURLFromStringAppendingPathComponent(const QString& path, const QString& component, bool isFolder);
// Fills *out with the description of an image file: codec ('jpeg', or the
// format's four characters), width, height, whole-number resolutions in dpi
// (72 when the file gives none) and depth (24 colour, 32 with alpha, 8 grey,
// 1 bilevel). 0; 0 without action for a null description or path; -43 when
// there is no file; -2003 when it is not an image that can be read.
int ReadImageFileInfo(ImageDescription* out, const QString& path);
// Appends `text` to *io unless *io already contains it or either is null.
void AppendComment(QString* io, const QString& text);
// A length byte (the low byte of the length) followed by the characters;
// empty for null.
QByteArray ConvertCToPascalString(const char* text);
