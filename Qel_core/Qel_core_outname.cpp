// Output file names of the file downloader, archiving and the "incomplete" folder.
#include "Qel_core_outname.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CodecApi.h"
#include "Qel_core_log.h"

namespace {

// Turns a download job, its source and the stream's details into the path of the output file, and
// moves files so that no existing one is overwritten. Path helpers split a name; cleaning and
// fitting then make each part legal and short enough, and the builders join folder, sub-folders,
// stem and extension, creating missing sub-folders on the way. Archiving frees a taken name before
// a finished file leaves its "incomplete" folder. No state is kept between calls: the file system
// is the only thing shared, so names are claimed by calls that fail when the name exists.
constexpr size_t kMaxComponent = 255;
// Both path limits admit 8694 bytes: this one is tested with `>`, kMaxTmpPath with `>=`. A suffix
// such as "_arch001" adds 8 bytes, giving 8702, which still fits the 8703 bytes SetRecordText can
// store.
constexpr size_t kMaxArchivePath = 8694;
constexpr size_t kMaxTmpPath = 8695;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string ToSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// lstat looks at the name itself, so a dangling symbolic link counts as existing and its name as
// taken.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Lets ArchiveExistingPath keep small playlists, which its size test alone would delete. The case
// of the extension does not matter.
bool IsPlaylistPath(const std::string& path) {
    static const char* const kLists[] = {"asx", "m3u", "pls", "smil", "wax", "wvx",
                                         "wpl", "wmx", "ram", "smi", "url"};
    std::string ext = PathExtension(path);
    for (const char* e : kLists)
        if (EqualNoCase(ext, e)) return true;
    return false;
}

// Creates every missing level of `folder` below `base` (both '/'-separated). False when a level
// could not be created.
bool CreateFolders(const std::string& base, const std::string& relative) {
    std::string path = base;
    size_t pos = 0;
    while (pos < relative.size()) {
        size_t next = relative.find('/', pos);
        if (next == std::string::npos) next = relative.size();
        std::string level = relative.substr(pos, next - pos);
        pos = next + 1;
        if (level.empty()) continue;
        path += "/" + level;
        // A level that is already there is the normal case from the second download on, so EEXIST
        // is no failure.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "WARNING(GetDestFileNameOfDownloader): create sub-directry(%s) failed. %s(%u)",
                        path.c_str(), __FILE_NAME__, __LINE__);
            return false;
        }
    }
    return true;
}

std::string StationName(const DownloadFileInfo& info) {
    // ReaderInfo holds bytes 4.. of the open record; the station name is at offset 8 there.
    constexpr size_t kOffset = offsetof(StreamOpenRecord, StationName) - STREAM_READER_INFO_OFFSET;
    // The extra zero byte ends the text even when the station name fills its whole field.
    char name[sizeof(StreamOpenRecord::StationName) + 1] = {};
    std::memcpy(name, info.ReaderInfo + kOffset, sizeof(StreamOpenRecord::StationName));
    return name;
}

std::string WithExtension(const std::string& stem, const std::string& ext) { return FitFileName(stem, "", ext); }

// The extension named by an extension text (".mp3", "*.tmp", "tmp", "").
std::string ExtensionOfText(const std::string& text) {
    if (text.empty()) return std::string();
    if (text.find('.') == std::string::npos) return CleanNameComponent(text);
    return CleanNameComponent(PathExtension(text));
}

}  // namespace

bool IsIcyFamily(int streamType) {
    return streamType == STREAM_TYPE_SHOUTCAST_MP3 || streamType == STREAM_TYPE_SHOUTCAST_AAC ||
           streamType == STREAM_TYPE_SHOUTCAST_OGG;
}

// In mode 0 the extension of the destination path wins, except for the ICY family, where the
// stream type decides: an AAC stream saved to "a.mp3" yields "aac". An unknown type gives an empty
// string, which BuildDownloadOutputPath takes as a request to use the extension of the name.
std::string DownloadOutputExtension(const FileDownloadParams& params, int streamType) {
    int32_t mode;
    std::memcpy(&mode, &params.OutputMode, sizeof mode);
    if (mode == 0 && !IsIcyFamily(streamType)) {
        char dest[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(dest, params.Dest.DestPath, QEL_TEXT_SIZE);
        std::string ext = PathExtension(dest);
        if (!ext.empty()) return CleanNameComponent(ext);
    }
    switch (streamType) {
    case STREAM_TYPE_SHOUTCAST_MP3:
    case STREAM_TYPE_MP3_HTTP: return "mp3";
    case STREAM_TYPE_SHOUTCAST_AAC: return "aac";
    case STREAM_TYPE_SHOUTCAST_OGG: return "ogg";
    case STREAM_TYPE_WINDOWS_MEDIA: return "asf";
    case STREAM_TYPE_FLASH_VIDEO: return "flv";
    default: return std::string();
    }
}

// Works on one name part, never on a path: separators and dots are dropped too, so the extension
// must be split off first. "AC/DC: Live" becomes "ACDC Live" and "a.b" becomes "ab". Bytes from
// 128 up pass, which keeps UTF-8 text whole. The result can be empty, and callers building a stem
// must check for that.
std::string CleanNameComponent(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // This test also has to come before strchr, which would find a zero byte at the end of its
        // list.
        if (c < 32 || c == 127) continue;
        if (std::strchr("\\/:*?\"<>|.", c) != nullptr) continue;
        out.push_back(static_cast<char>(c));
    }
    return CutUtf8(out, kMaxComponent);
}

std::string CutUtf8(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[n] is the first byte dropped, and it exists because the text is longer than the limit.
    // With "aé" (3 bytes) and limit 2 it is the second byte of "é", so n falls to 1 and "a"
    // remains.
    size_t n = limit;
    // Back to the first byte of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// Only the stem gives way to the 255-byte limit; the suffix stays whole, so numbered names remain
// distinct. With "_arch001" and "mp3" the tail is 8 + 4 = 12 bytes, which leaves 243 for the stem.
std::string FitFileName(const std::string& stem, const std::string& suffix, const std::string& ext) {
    // An extension that leaves no room for a stem is cut too (at most half of the name).
    std::string e = ext.empty() ? std::string() : CutUtf8(ext, kMaxComponent / 2);
    const size_t tail = suffix.size() + (e.empty() ? 0 : e.size() + 1);
    const size_t room = tail < kMaxComponent ? kMaxComponent - tail : 0;
    std::string name = CutUtf8(stem, room) + suffix;
    return e.empty() ? name : name + "." + e;
}

// Accepts both separators. A path that ends in one has an empty file name.
std::string PathFileName(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The result has no trailing slash, so "/a.mp3" and "a.mp3" both give an empty string; a caller
// that must tell them apart has to look for a separator itself.
std::string PathFolder(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? std::string() : ToSlashes(path.substr(0, pos));
}

std::string PathExtension(const std::string& path) {
    std::string name = PathFileName(path.substr(0, path.find('?')));
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Cuts a query as PathExtension does and splits at the last dot. A name such as ".mp3" has an
// empty stem, which the path builders reject.
std::string PathStem(const std::string& path) {
    std::string name = PathFileName(path.substr(0, path.find('?')));
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Looks at the direct parent only and minds case: "/m/incomplete/a.mp3" qualifies,
// "/m/incomplete/x/a.mp3" does not.
bool LiesInIncompleteFolder(const std::string& path) {
    return PathFileName(PathFolder(path)) == "incomplete";
}

// A plain rename would silently replace `to`. Here the kernel tests and renames in one step, so a
// name taken meanwhile makes the call fail. On failure errno still holds the reason, which
// ProcessIncompleteFile logs.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link fails cleanly on an existing name.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
    }
    return QEL_CREATE_FILE_FAILED;
}

// Claims a name by creating an empty file. O_EXCL makes the test and the creation one step, so of
// two callers just one succeeds.
int CreateFileExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return QEL_CREATE_FILE_FAILED;
    ::close(fd);
    return 0;
}

// The text is cut to QEL_TEXT_SIZE - 1 bytes so that the cleared field keeps a final zero;
// RecordText depends on that zero for shorter texts. TextLength receives the length after the cut.
void SetRecordText(SourceRecord& record, const std::string& text) {
    size_t n = text.size() < QEL_TEXT_SIZE - 1 ? text.size() : QEL_TEXT_SIZE - 1;
    std::memset(record.Text, 0, sizeof record.Text);
    std::memcpy(record.Text, text.data(), n);
    int32_t len = static_cast<int32_t>(n);
    std::memcpy(&record.TextLength, &len, sizeof len);
}

// Reads up to the first zero byte or the end of the field and does not consult TextLength.
std::string RecordText(const SourceRecord& record) {
    return std::string(record.Text, strnlen(record.Text, sizeof record.Text));
}

// Mode 1 joins the output folder with a given name or one taken from the URL; mode 0 starts from
// the full destination path; other modes fail. `extension` has priority over the name's own.
// Sub-folders are created here, the file is not, and `out` is written only on success.
int BuildDownloadOutputPath(const FileDownloadParams& params, const SourceRecord& source,
                            const DownloadFileInfo& info, const std::string& extension,
                            std::string& out) {
    int32_t mode, type, icy, divide;
    std::memcpy(&mode, &params.OutputMode, sizeof mode);
    std::memcpy(&type, &info.StreamType, sizeof type);
    // The type found on opening the stream counts first; 0 falls back to the type stored with the
    // source.
    if (type == 0) std::memcpy(&type, &source.StreamType, sizeof type);
    std::memcpy(&icy, &info.IcyStream, sizeof icy);
    std::memcpy(&divide, &params.Exit.DivideFileMethod, sizeof divide);
    const std::string text = RecordText(source);
    const bool stationTypes = type == 3 || type == 6 || type == 8 || type == 9 || type == 10;
    std::string ext = ExtensionOfText(extension);

    // The sub-folder below the output folder: the station (ICY) and "incomplete" (divided).
    auto subFolder = [&](bool trimStation) {
        std::string relative;
        if (stationTypes) {
            if (icy != 0) {
                std::string station = StationName(info);
                if (trimStation)
                    while (!station.empty() && station.back() == ' ') station.pop_back();
                // Cleaning can lay a space bare at the end ("Jazz |" becomes "Jazz "), hence the
                // trim that follows. A name left empty adds no folder level.
                station = CleanNameComponent(station);
                while (!station.empty() && station.back() == ' ') station.pop_back();
                if (!station.empty()) relative += station + "/";
            }
            if (divide != QEL_DIVIDE_NONE) relative += "incomplete/";
        }
        return relative;
    };

    if (mode == 1) {
        if (text.find_first_of("/\\") == std::string::npos) return QEL_FAILED;
        char folderBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(folderBuf, params.Dest.Mode1.OutputFolder, QEL_TEXT_SIZE);
        std::string folder = ToSlashes(folderBuf);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty()) return QEL_FAILED;
        int16_t nameGiven;
        std::memcpy(&nameGiven, &params.NameGiven, sizeof nameGiven);
        char nameBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(nameBuf, params.FileName, QEL_TEXT_SIZE);
        std::string fileName;
        if (nameGiven == 1 && nameBuf[0] != '\0') {
            fileName = nameBuf;
        } else {
            // The URL's last part: after "?url=" when present, else before the first '?'.
            std::string t = text;
            size_t q = t.find("?url=");
            t = q != std::string::npos ? t.substr(q + 5) : t.substr(0, t.find('?'));
            while (!t.empty() && IsSeparator(t.back())) t.pop_back();
            fileName = PathFileName(t);
        }
        std::string base = CleanNameComponent(PathStem(fileName));
        if (base.empty()) return QEL_FAILED;
        if (ext.empty()) ext = CleanNameComponent(PathExtension(fileName));
        std::string relative = subFolder(false);
        // When a sub-folder cannot be made, the file goes directly into the output folder, so the
        // download still gets a path.
        if (!relative.empty() && !CreateFolders(folder, relative)) relative.clear();
        out = folder + "/" + relative + WithExtension(base, ext);
        return 0;
    }
    if (mode == 0) {
        char destBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(destBuf, params.Dest.DestPath, QEL_TEXT_SIZE);
        std::string dest = destBuf;
        std::string folder = PathFolder(dest);
        std::string base = CleanNameComponent(PathStem(dest));
        if (base.empty()) return QEL_FAILED;
        if (ext.empty()) ext = CleanNameComponent(PathExtension(dest));
        if (stationTypes) {
            // Station streams have one more source for the extension: the address of the stream,
            // tried after the argument and the destination.
            if (ext.empty()) ext = CleanNameComponent(PathExtension(text));
            std::string relative = subFolder(true);
            if (!relative.empty() && !CreateFolders(folder, relative)) relative.clear();
            out = folder + "/" + relative + WithExtension(base, ext);
        } else {
            out = folder + "/" + WithExtension(base, ext);
        }
        return 0;
    }
    return QEL_FAILED;
}

// Frees `path` for a new file; 0 means nothing was found there or it is out of the way. A file of
// 1024 bytes or more, or a playlist of any size, is renamed ("song.mp3" to "song_arch001.mp3");
// smaller ones are deleted.
int ArchiveExistingPath(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    const bool keep = st.st_size > 1023 || IsPlaylistPath(path);
    if (!keep) return ::unlink(path.c_str()) == 0 ? 0 : QEL_CREATE_FILE_FAILED;
    if (path.size() > kMaxArchivePath) return QEL_CREATE_FILE_FAILED;
    const std::string folder = PathFolder(path);
    const std::string name = PathFileName(path);
    // The name is split here without PathStem because '?' is an ordinary character in a local file
    // name and must not cut it.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // "/song.mp3" and "song.mp3" both have an empty folder; the separator test keeps the first in
    // the root and the second relative.
    const std::string prefix = (folder.empty() && path.find_first_of("/\\") == std::string::npos)
                                   ? std::string()
                                   : folder + "/";
    for (int i = 1; i <= 1023; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        const std::string candidate = prefix + FitFileName(stem, std::string("_arch") + number, ext);
        if (PathExists(candidate)) continue;
        int rc = RenameNoReplace(path, candidate);
        if (rc == 0) return 0;
        // If the candidate still does not exist, the rename failed for another reason, and further
        // numbers would not help.
        if (!PathExists(candidate)) return QEL_CREATE_FILE_FAILED;
        // Someone took the name between the test and the rename: try the next one.
    }
    return QEL_CREATE_FILE_FAILED;
}

int ArchiveExistingFile(const SourceRecord* record) {
    if (record == nullptr) return QEL_NULL_POINTER;
    return ArchiveExistingPath(RecordText(*record));
}

// Returns 1 when the piece belongs in "incomplete". Kind and Word decide first; otherwise a
// dividing job sends only number 0 there. Kind 3 with dividing on gives 1 for number 0 and 0 for
// number 4.
int JudgeToOutIncompleteFolder(const StreamDownloadInfo* info, const FileDownloadParams* params,
                               int number) {
    if (info == nullptr || params == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG,
                    "Error(JudgeToOutIncompleteFolder): invalid input params.%s(%u)", __FILE_NAME__, __LINE__);
        return 0;
    }
    const int32_t kind = info->Kind, word = info->Word;
    if ((kind == 1 || kind == 2 || kind == 4) && (word == 0 || word == 2)) return 1;
    if (kind == 5 && word == 0) return 1;
    int32_t divide;
    std::memcpy(&divide, &params->Exit.DivideFileMethod, sizeof divide);
    return (divide != 0 && number == 0) ? 1 : 0;
}

// Builds the path of a temporary piece without its extension and stores it in `out`. Mode 0 uses
// the folder and stem of the destination; any other mode derives them from the source and the
// job's folder settings.
int GetSubDestTmpName(const StreamDownloadInfo* info, const SourceRecord* source,
                      const FileDownloadParams* params, int index, int number, SourceRecord* out) {
    if (info == nullptr || source == nullptr || params == nullptr || out == nullptr || index < 0)
        return QEL_INVALID_PARAMS;
    char suffix[16];
    // A negative index was refused above, so the longest text is 5 letters and 10 digits, which
    // with the final zero fills the 16 bytes exactly.
    std::snprintf(suffix, sizeof suffix, "_arch%03d", index);
    const bool incomplete = JudgeToOutIncompleteFolder(info, params, number) == 1;
    int32_t mode;
    std::memcpy(&mode, &params->OutputMode, sizeof mode);
    std::string baseFolder, relative, base;
    if (mode == 0) {
        char destBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(destBuf, params->Dest.DestPath, QEL_TEXT_SIZE);
        baseFolder = PathFolder(destBuf);
        base = CleanNameComponent(PathStem(destBuf));
        relative = incomplete ? "incomplete/" : "";
    } else {
        std::string text = RecordText(*source);
        char listBuf[sizeof source->ListFile + 1] = {};
        std::memcpy(listBuf, source->ListFile, sizeof source->ListFile);
        std::string sourcePath = text;
        // A stream address has no local folder. If it came from a list file on disk, that file's
        // path stands in for it, both for the folder and for the default name.
        if (text.find("://") != std::string::npos && listBuf[0] != '\0' && std::strstr(listBuf, "://") == nullptr)
            sourcePath = listBuf;
        std::string sourceFolder = PathFolder(sourcePath);
        if (sourceFolder.empty()) return QEL_FAILED;
        char folderBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(folderBuf, params->Dest.Mode1.OutputFolder, QEL_TEXT_SIZE);
        baseFolder = ToSlashes(folderBuf);
        int32_t sameFolder;
        // DestPathLength acts as a switch in this branch: 1 puts the output beside a local source.
        std::memcpy(&sameFolder, &params->DestPathLength, sizeof sameFolder);
        const bool local = sourcePath.find("://") == std::string::npos;
        if (sameFolder == 1 && local) baseFolder = sourceFolder;
        int32_t keepSub;
        std::memcpy(&keepSub, &params->KeepSubFolders, sizeof keepSub);
        char baseBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(baseBuf, params->BaseFolder, QEL_TEXT_SIZE);
        std::string below = ToSlashes(baseBuf);
        // Repeats the source's sub-folders below the output folder: with base "/music",
        // "/music/rock/live" gives "rock/live/". The test for '/' right after the base keeps
        // "/music2/x" from matching.
        if (keepSub == 1 && local && !below.empty() && sourceFolder.size() > below.size() &&
            strncasecmp(sourceFolder.c_str(), below.c_str(), below.size()) == 0 &&
            sourceFolder[below.size()] == '/') {
            relative = sourceFolder.substr(below.size() + 1) + "/";
        }
        if (incomplete) relative += "incomplete/";
        int16_t nameGiven;
        std::memcpy(&nameGiven, &params->NameGiven, sizeof nameGiven);
        char nameBuf[QEL_TEXT_SIZE + 1] = {};
        std::memcpy(nameBuf, params->FileName, QEL_TEXT_SIZE);
        base = CleanNameComponent(PathStem(nameGiven == 1 && nameBuf[0] ? std::string(nameBuf) : PathFileName(sourcePath)));
    }
    if (base.empty()) return QEL_FAILED;
    while (baseFolder.size() > 1 && baseFolder.back() == '/') baseFolder.pop_back();
    std::string path = baseFolder + "/" + relative + base;
    // Tested before CreateFolders, so a path that is too long leaves no new folders behind.
    if (path.size() >= kMaxTmpPath) return QEL_UNSUPPORTED_NODE;
    if (!relative.empty() && !CreateFolders(baseFolder, relative)) path = baseFolder + "/" + base;
    if (path.size() >= kMaxTmpPath) return QEL_UNSUPPORTED_NODE;
    // The caller appends ".kvt": the stem leaves room for the suffix and that extension.
    const std::string folderPart = path.substr(0, path.size() - base.size());
    // For a 255-byte base and "_arch007" the stem is cut to 243 bytes. Taking ".kvt" off again
    // leaves 251, so the name is back at 255 once the caller adds it.
    const std::string name = FitFileName(base, suffix, "kvt");
    SetRecordText(*out, folderPart + name.substr(0, name.size() - 4));
    return 0;
}

// Moves "/m/incomplete/a.mp3" to "/m/a.mp3"; a file outside such a folder is left alone.
// QEL_FAILED stands for an unusable path only: a failed move is logged and still returns 0.
int ProcessIncompleteFile(const char* path) {
    if (path == nullptr) return QEL_FAILED;
    std::string p = ToSlashes(path);
    std::string folder = PathFolder(p), name = PathFileName(p);
    if (folder.empty() || name.empty()) return QEL_FAILED;
    if (!LiesInIncompleteFolder(p)) return 0;
    std::string target = PathFolder(folder) + "/" + name;
    // Must come before the move, which refuses a taken name. If archiving fails, the move fails as
    // well, and both files stay where they are.
    ArchiveExistingPath(target);
    if (RenameNoReplace(p, target) != 0) {
        // Saved at once, since the calls made while logging may change errno.
        int err = errno;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR,
                    "Error(ProcessIncompleteFile): move file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
    }
    return 0;
}
