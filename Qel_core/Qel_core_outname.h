// Output file names of the file downloader: the final output of a source, the temporaries of
// segmented downloads, the station and "incomplete" sub-folders, archiving of an existing file
// and moving finished parts out of "incomplete".
#pragma once

#include <cstdint>
#include <string>

#include "QelApi.h"

// The stream types whose outputs go into a station folder and may be divided by title.
bool IsIcyFamily(int streamType);

// The one rule for the extension of a download's output ("" for none: the source's own is used).
// A DestPath of output mode 0 that has an extension keeps it, except for the ICY family, whose
// extension follows the stream's codec.
std::string DownloadOutputExtension(const FileDownloadParams& params, int streamType);

// Cleans a name made from remote or user data into one file-name component: the characters
// \ / : * ? " < > | and '.' are removed, control characters too; at most 255 bytes; never "."
// or "..". May be empty.
std::string CleanNameComponent(const std::string& text);

// A file name from a stem, a suffix ("_arch001", "_partion000", "" ...) and an extension ("" for
// none) that fits in 255 bytes: the stem is cut, on a UTF-8 character boundary, so that stem,
// suffix and extension fit together.
std::string FitFileName(const std::string& stem, const std::string& suffix, const std::string& ext);
// `text` cut to at most `limit` bytes without leaving half of a UTF-8 character at its end.
std::string CutUtf8(const std::string& text, size_t limit);

// The last component of a path ('/' or '\' separate), and the part before it.
std::string PathFileName(const std::string& path);
std::string PathFolder(const std::string& path);
// Extension after the last '.' of the file-name part, cut at the first '?'; "" when none.
std::string PathExtension(const std::string& path);
// The file-name part without its extension.
std::string PathStem(const std::string& path);

// True when the folder that directly holds `path` is named "incomplete".
bool LiesInIncompleteFolder(const std::string& path);

// Renames without ever replacing an existing file: 0, or 250.
int RenameNoReplace(const std::string& from, const std::string& to);

// Builds the output path of `source` as GetDestFileNameOfDownloader describes, creating its
// folders. `extension` is the wanted extension (".mp3", "*.tmp", "tmp" or empty). `divideMethod`
// says whether the output will be divided (the "incomplete" sub-folder). 0, 253 or 255.
int BuildDownloadOutputPath(const FileDownloadParams& params, const SourceRecord& source,
                            const DownloadFileInfo& info, const std::string& extension,
                            std::string& out);

// Makes room for an output path: a file larger than 1023 bytes (or a playlist) is renamed to
// the first free "<name>_archNNN.<ext>" (NNN from 001), a smaller one is deleted. 0, 253 or 250
// (nothing was deleted or renamed when 250 is returned).
int ArchiveExistingFile(const SourceRecord* record);
int ArchiveExistingPath(const std::string& path);

// Whether outputs are written into the "incomplete" sub-folder: download kinds 1, 2 and 4 whose
// second word is 0 or 2 and kind 5 with second word 0; else when dividing with number 0.
struct StreamDownloadInfo {
    int32_t Kind;
    int32_t Word;
};
int JudgeToOutIncompleteFolder(const StreamDownloadInfo* info, const FileDownloadParams* params,
                               int number);

// The temporary path of time segment `index`, without the ".kvt" the caller appends.
int GetSubDestTmpName(const StreamDownloadInfo* info, const SourceRecord* source,
                      const FileDownloadParams* params, int index, int number, SourceRecord* out);

// Moves a finished file out of its "incomplete" folder into the folder above, archiving an
// existing file of that name there first. 0, or 255 when the path has no folder or file name.
int ProcessIncompleteFile(const char* path);

// Creates `path` only when no file of that name exists (never truncating a file that is not
// ours). 0, or 250.
int CreateFileExclusive(const std::string& path);

// Fills a SourceRecord's text and length.
void SetRecordText(SourceRecord& record, const std::string& text);
std::string RecordText(const SourceRecord& record);
