// The note-export file of one scan batch: an XML file in the partner note
// service's export format that the partner's desktop application imports.
//
// A batch's file is "<UUID>.mvscan" in the export folder
// (KRMVCommonFuc::tempCacheFolderPath()). Adding files appends one note per
// PDF file, or one note for all JPEG files of a call; the file is created with
// its head when the first note is written. Finishing writes the end element,
// closes the file and opens it with the partner application, found by its
// bundle identifier among the XDG desktop entries (build setting
// KR_PARTNER_BUNDLE_ID).
//
// One instance exists at a time, g_MvscanDocument: defaultMvscanDocument()
// returns it or makes it; deleting it clears g_MvscanDocument. The principal
// object deletes it at the end of each batch, so each batch gets a new file
// name and export date.
//
// A note that fails half-way is cut back to where it began (the note count
// unchanged), so the file stays well-formed for later notes and the end
// element. File names in titles are XML-escaped. Files are read in pieces, one
// file at a time (a JPEG call twice: digest, then Base64), and each resource
// is appended as it is encoded, so memory stays near one piece whatever the
// files' sizes.
//
// The export folder is made 0700 (an existing one of this user loses group
// and other rights; a link or another user's folder is refused: -1005); the
// export file and the PDF notes' temporary files are 0600 whatever the umask.
// Saving to a folder only ("Should Save to Folder" and "Not Upload To
// Mavlorin" both 1) finishes the file without looking for the partner
// application.
//
// Not thread-safe: the manager delivers a batch's files one call at a time,
// from whichever thread, and finishes after the last delivery. Nothing here
// throws; failures are the result codes below.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

// Results of saveMvscan and makeMvscanNoteFile.
inline constexpr int kKRMVExportOk = 0;
inline constexpr int kKRMVExportBadArgument = -1001;   // no list, an empty one, or a bad record
inline constexpr int kKRMVExportDiskFull = -1002;      // less free space than the files' sizes
inline constexpr int kKRMVExportWriteFailed = -1004;   // the note or the end element not written
inline constexpr int kKRMVExportFolderFailed = -1005;  // the export folder cannot be made
inline constexpr int kKRMVExportNoPartnerApp = -1006;  // finishing: no partner application
inline constexpr int kKRMVExportOpenFailed = -1007;    // finishing: the partner could not be asked to open it

// Keys of KRPartnerFileInfo read here.
inline constexpr char kKRMVFileKeyDocumentPath[] = "Document Path";
inline constexpr char kKRMVFileKeyDocumentType[] = "Document Type";
inline constexpr char kKRMVFileKeyFileType[] = "File Type";
inline constexpr char kKRMVFileKeyFileSize[] = "File Size";

class KRMVMvscanDocument {
 public:
  // The shared instance, made on first use (its file name and export date
  // are fixed then). The caller does not own it; delete it to end the batch.
  static KRMVMvscanDocument* defaultMvscanDocument();
  // The export date of the current local time (kr::clock), e.g. "201435T973Z".
  static QString stringForCreateTime();

  ~KRMVMvscanDocument();
  KRMVMvscanDocument(const KRMVMvscanDocument&) = delete;
  KRMVMvscanDocument& operator=(const KRMVMvscanDocument&) = delete;

  // With `adding`: appends notes for `files` (KRPartnerFileInfo records);
  // without: finishes the file (`files` is not read). `scanMode` is not used.
  // 0 or a kKRMVExport* code.
  int saveMvscan(const QVariantList* files, int scanMode, bool adding);

  // Writes one note for `paths` (checked records' paths, in order); its kind
  // and type word come from `lastRecord`. 0 or -1004.
  int makeMvscanNoteFile(const QStringList& paths, const QVariantMap& lastRecord);
  // One note for the first path (a ".pdf" file, any case).
  bool savePDFMvscanfiles(const QStringList& paths, const QString& typeWord);
  // One note for all paths (the first one's extension ".jpg", any case).
  bool saveJPEGMvscanfiles(const QStringList& paths, const QString& typeWord);

  // Creates the file and writes the head when no handle is open.
  bool writeHeadOfMvscanFile();
  // Appends text (UTF-8) at the end of the open file.
  bool writeNoteStringtoFile(const QString& text);
  bool writeNoteBytestoFile(const QByteArray& utf8);
  // Appends the end element and closes the file.
  bool writeEndOfMvscanFile();
  // Opens the finished file with the partner application, unless "Common" says
  // both "Should Save to Folder" and "Not Upload To Mavlorin" (then true
  // without opening). False when the file or its handle is missing or the
  // partner application cannot be started.
  bool openMvscanFile();
  // True when the path names a regular file.
  bool checkFileIsExist();
  // A non-empty record whose "Document Type", "File Type" and "File Size" are
  // numbers and whose "Document Path" names an existing file that is not a folder.
  static bool checkFileDictionary(const QVariant& record);
  // The export folder exists as this user's private folder or was made so
  // with its parents (ensurePrivateFolder of KRMVCommonFuc.h).
  bool createKorrivanFolder();
  // Closes and removes the file (cancelled batch).
  void removeMvscanFile();

  const QString& getFilePath() const { return filePath; }
  const QString& getCreateTime() const { return createTime; }
  int32_t getNoteCount() const { return noteCount; }
  const QVariantMap& getTempDic() const { return tempDic; }
  // Null until the head is written; closed once the end element is written.
  const QFile* getStrHandle() const { return strHandle.get(); }

 private:
  KRMVMvscanDocument();

  // "Common", read afresh, says both "Should Save to Folder" and "Not Upload
  // To Mavlorin": the finished file stays in the export folder.
  static bool savesToFolderOnly();
  // openMvscanFile with that answer already known.
  bool handOver(bool folderOnly);
  // The file's size now (where a note begins), or -1 without a handle.
  qint64 currentEnd() const;
  // Cuts the file back to `offset` after a failed note.
  void cutBackTo(qint64 offset);
  bool appendMediaTag(const QString& path, const char* mime, QByteArray* tags);
  bool appendBase64OfFile(const QString& path);
  bool writePdfBase64ThroughTempFile(const QString& path, const QString& tempPath, const QString& tempName);

  QString filePath;
  std::unique_ptr<QFile> strHandle;
  QString createTime;
  int32_t noteCount = 0;
  QVariantMap tempDic;
};

extern KRMVMvscanDocument* g_MvscanDocument;
