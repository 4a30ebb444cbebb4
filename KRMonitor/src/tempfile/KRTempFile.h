// Temporary page files and the manager's temporary folder tree.
//
// Plain C++ (no Qt): the device layer's scan thread writes page files and its
// transfer thread reads them back. The temporary folder is "KorrivanMavl" in
// the user's temporary-items folder (kr::folders::Folder::TemporaryItems, kept
// private to the user, 0700); the product's folders inside it are made 0755.
// Subfolders: "ScanFiles", "DFCKFiles", "SearchablePDFFiles", "ResultFiles",
// "CardModeFiles", "CardModeResultFiles", "MarkerOCRFiles", "Mavlorin" and
// kKRExtAppTempSubfolder, each created on first use.
//
// A page file is named base + local "yyyymmddhhmmss" of the current clock +
// serial ("%.3d", the first free one from 0, no upper bound) + ".pdf" for
// file type 1, else ".jpg"; it holds exactly the bytes given to the writer. It
// is created exclusively and never through a link: a name that exists in any
// form moves on to the next serial.
//
// Results are operating-system status values: 0, -50 bad argument, -43 not
// found, -4960 an object could not be made; the writer maps disk full and
// input/output failures to 38 and access denied to 152 and leaves no partial
// file behind. Error and entry/exit trace lines go through WriteLog. Every
// function may be called from any thread; nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kKRTempFolderName = "KorrivanMavl";
inline constexpr const char* kKRExtAppTempSubfolder = "QOR/Korrivan/Korrivan Manager/Extension/temp";

// Every `subfolder` below is a relative path inside the temporary folder
// (components separated by "/"): an absolute path or one with a ".."
// component gives -50 before anything is made, written or removed.

// Path of the temporary folder, or of `subfolder` inside it (null: the folder
// itself), creating what is missing. 0, -50 for a subfolder that leaves the
// folder, the folder lookup's status, -4960 when "KorrivanMavl" cannot be
// made, or the status of a failed subfolder creation.
int GetTempFolder(std::string& outPath, const char* subfolder);

// Removes `subfolder` with everything in it, or the whole temporary folder
// when null. 0, the status of GetTempFolder (-50 for a subfolder that leaves
// the folder), -50 when no path came back, or the status of a failed removal.
int DeleteTempFolder(const char* subfolder);

// Writes `length` bytes at `data` as a new page file in `subfolder` (null:
// the temporary folder itself) and stores its path in `*outUrl`. -50 for a
// null holder, data or base name (or a negative length) or a subfolder that
// leaves the temporary folder; 38 disk full or
// input/output failure; 152 access denied; other statuses as they come. On a
// failure `*outUrl` is empty or holds the last candidate's path.
int WriteScanTempFile(const void* data, int length, std::filesystem::path* outUrl, const char* subfolder,
                      const char* baseName, int fileType);

// Reads a whole page file into `*outBuffer`. `*ioSize` 0: receives the file's
// size; otherwise it must equal the file's size (else -4960). -50 for an empty
// path or a null holder; -43 when the file does not exist; -4960 for a size
// mismatch, a file of 4 GiB or more, or a short read. On a failure the buffer
// is empty.
int ReadScanTempFile(const std::filesystem::path& url, std::vector<uint8_t>* outBuffer, int* ioSize);

// Creates an empty file at `url`, whose folder must exist; `*outSpec` gets its
// path. -50 for an empty path or null holder, -43 when the folder does not
// exist, -48 when the name exists, -4960 when the path has no file name.
int CreateFileWithUrl(const std::filesystem::path& url, std::filesystem::path* outSpec);

// 0 when `*ioUrl` names an existing object (`*outSpec`, when not null, gets
// its path; a link counts as existing and is not followed), -43 when it does
// not. `*ioUrl` is cleared in every case; -50 for a null holder.
int ConvAvailCFURL2FSSpec(std::filesystem::path* ioUrl, std::filesystem::path* outSpec);

// Removes the file or folder named `name` in the extension temporary folder
// and nothing else. `name` must be a plain name (no "/", not "." or ".."):
// otherwise -50; null gives 0xF0000001. A link of that name is removed itself.
// 0 when removed or absent; the folder lookup's status; -50 when the folder
// resolves outside the temporary folder; the status of a failed removal.
int deleteExtAppSettingFiles(const char* name);

// Writes `length` bytes as `fileName` (a plain name) in the user's
// temporary-items folder or `subfolder` inside it, replacing a file of that
// name; with `source`, copies that file instead of writing the data. -50 for
// a subfolder that leaves the folder. Failures map disk full and input/output
// failures to 38.
int WriteScanningPreviewFile(const void* data, int length, std::filesystem::path* outUrl, const char* subfolder,
                             const char* fileName, const std::filesystem::path* source);

// Creates an empty file with a unique name in `folder` (empty: the user's
// temporary-items folder) and stores its path in `*outUrl`.
int CreateTmpFile(const std::filesystem::path& folder, std::filesystem::path* outUrl);

namespace kr::tempfile {

// The operating-system status of an errno: ENOSPC and EDQUOT -34, EIO -36,
// EACCES, EPERM and EROFS -5000, ENOENT -43, ENOTDIR -120, EEXIST -48,
// EMFILE and ENFILE -42, ENAMETOOLONG -37, ENOMEM -108, any other -36.
int statusFromErrno(int err);
// The writer's final mapping: -34, -33 and -36 to 38; -5000 to 152.
int mapWriteStatus(int status);

}  // namespace kr::tempfile
