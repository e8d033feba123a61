// Output division: part names, file moves of a division, and the stream-title nodes.
#include "Qel_core_divide.h"

#include "Qel_core_app_filedownloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Qel_core_common.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_outname.h"
#include "Qel_core_plugin.h"
#include "v_memory.h"
#include "v_queue.h"

namespace {

// Nodes stay in the order they were created, because CreateOneTagNode appends at the tail;
// FindLastTagNodeByKey relies on that order to return the newest match.
TagNode* g_tagNodes = nullptr;

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
    // name.
    return ::lstat(path.c_str(), &st) == 0;
}

// strnlen bounds the read because a title that fills its field may carry no terminator.
std::string TitleText(const TagInfo& tags) { return std::string(tags.Title, strnlen(tags.Title, sizeof tags.Title)); }

// The field is wiped before the copy, so title must not point into the same tags. A longer title
// is cut to fit and stays terminated.
void SetTitle(TagInfo& tags, const char* title) {
    std::memset(tags.Title, 0, sizeof tags.Title);
    std::snprintf(tags.Title, sizeof tags.Title, "%s", title);
}

// The stem of a title's file. The first part takes its title with the characters of file paths
// removed; every later title has them replaced by blanks. Either way the name stays inside its
// folder: no separator, no control character, never "." or "..", never empty.
std::string TitleFileName(const std::string& title, bool blanks) {
    std::string name;
    if (blanks) {
        // CleanTitleName edits a terminated string in place, so it gets a writable copy.
        std::vector<char> text(title.begin(), title.end());
        text.push_back('\0');
        CleanTitleName(text.data());
        for (const char* c = text.data(); *c != '\0'; ++c) {
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall under the
            // "< 32" test; as unsigned it is 195 and is kept.
            const unsigned char u = static_cast<unsigned char>(*c);
            if (u < 32 || u == 127) continue;
            name.push_back(*c == '/' || *c == '\\' ? ' ' : *c);
        }
    } else {
        name = CleanNameComponent(title);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // The search finds nothing for an empty name as well as for one made only of dots, so one test
    // covers both: "..." and a title of blanks, trimmed to nothing above, become "untitled".
    if (name.find_first_not_of('.') == std::string::npos) return std::string("untitled");
    return name;
}

std::string WithExt(const std::string& stem, const std::string& ext) { return FitFileName(stem, "", ext); }

int MoveOut(const std::string& current) {
    // A finished part leaves "incomplete" for the folder above, keeping its name.
    if (!LiesInIncompleteFolder(current)) return 0;
    // Going up two folders drops the "incomplete" level: "/out/incomplete/a.mp3" becomes
    // "/out/a.mp3".
    std::string target = PathFolder(PathFolder(current)) + "/" + PathFileName(current);
    ArchiveExistingPath(target);
    if (RenameNoReplace(current, target) != 0) {
        // errno is saved first, since the calls that build the log line may change it.
        int err = errno;
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): move file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
    }
    // A failed move is only logged: the part stays in its folder and the division goes on.
    return 0;
}

}  // namespace

// Appends a zeroed node, so State 0 makes NoteStreamTitle take the first real title directly as
// Current, and JobId 0 keeps UpdateStreamTitle from reporting until a job id is set. The title and
// source are copied, so the caller keeps its own records. The list holds the node until
// DeleteOneTagNode.
TagNode* CreateOneTagNode(int32_t key, const TagInfo* title, const SourceRecord* source) {
    if (title == nullptr || source == nullptr) return nullptr;
    auto* node = static_cast<TagNode*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(TagNode)));
    if (node == nullptr) return nullptr;
    std::memset(node, 0, sizeof *node);
    node->Key = key;
    std::memcpy(&node->Current, title, sizeof *title);
    std::memcpy(&node->New, title, sizeof *title);
    std::memcpy(&node->Source, source, sizeof *source);
    TagNode** tail = &g_tagNodes;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = node;
    return node;
}

// The node must come from CreateOneTagNode and must not have been deleted before, as it is freed
// whether or not the walk meets it. Any entity whose Tag still points to it must drop that pointer
// first.
int DeleteOneTagNode(TagNode* node) {
    if (node == nullptr || g_tagNodes == nullptr) return QEL_NULL_POINTER;
    // Walking the links rather than the nodes lets the head and a middle node be unhooked by the
    // same assignment.
    for (TagNode** p = &g_tagNodes; *p != nullptr; p = &(*p)->Next) {
        if (*p == node) {
            *p = node->Next;
            break;
        }
    }
    VOS_MemFree(QEL_MODULE_ROUTINE, node);
    return 0;
}

// Several nodes may share a key; the walk runs to the end so that the one added last wins.
TagNode* FindLastTagNodeByKey(int32_t key) {
    TagNode* found = nullptr;
    for (TagNode* n = g_tagNodes; n != nullptr; n = n->Next)
        if (n->Key == key) found = n;
    return found;
}

// Returns the oldest match, unlike the search by key. The compare stops at the field's size, so a
// text that fills the field without a terminator is not overrun.
TagNode* FindTagNodeBySource(const char* text) {
    if (text == nullptr) return nullptr;
    for (TagNode* n = g_tagNodes; n != nullptr; n = n->Next)
        if (std::strncmp(n->Source.Text, text, sizeof n->Source.Text) == 0) return n;
    return nullptr;
}

void CopyCurrentTitle(const TagNode* node, char* out, size_t size) {
    if (node == nullptr || out == nullptr || size == 0) return;
    std::snprintf(out, size, "%s", TitleText(node->Current).c_str());
}

// Tells whether title differs from Current and was taken. In State 0 no title is known yet, so it
// becomes Current at once, State turns 1 and no division follows. In any other state only New
// changes and State turns 2, which ProcessFileExitDivideInfo waits for; Current must keep the old
// title until then, because the finished part is named and tagged with it.
bool NoteStreamTitle(TagNode* node, const char* title) {
    if (node == nullptr || title == nullptr || title[0] == '\0') return false;
    if (TitleText(node->Current) == title) return false;
    SetTitle(node->New, title);
    if (node->State != 0) {
        node->State = 2;
    } else {
        SetTitle(node->Current, title);
        node->State = 1;
    }
    return true;
}

std::string PartFileName(const std::string& folder, const std::string& base, int number, const std::string& ext) {
    char num[16];
    // Three digits are a minimum, not a limit: 7 gives "_partion007" and 1000 gives
    // "_partion1000". The buffer holds any int.
    std::snprintf(num, sizeof num, "%03d", number);
    return folder + "/" + FitFileName(base, std::string("_partion") + num, ext);
}

// Part 0 means nothing has been divided yet and current still has its undivided name. With
// template "rec.mp3", current "/out/incomplete/rec.mp3" and no older parts, the file becomes
// "/out/rec_partion000.mp3", part becomes 1 and next is "/out/incomplete/rec_partion001.mp3". The
// following call moves 001 to "/out" and hands out 002. The file at current must already be
// closed.
int DivideFilePaths(const std::string& templ, const std::string& current, uint16_t& part, std::string& next) {
    const std::string ext = CleanNameComponent(PathExtension(templ));
    const std::string base = CleanNameComponent(PathStem(templ));
    const std::string folder = PathFolder(current);
    if (base.empty() || folder.empty()) return QEL_FAILED;
    const bool incomplete = LiesInIncompleteFolder(current);
    // Finished parts go to the folder above "incomplete"; outside such a folder both names mean
    // the same place and later parts need no move.
    const std::string finished = incomplete ? PathFolder(folder) : folder;
    if (part == 0) {
        // A number must be free in both folders, since the part being written and the finished
        // parts may lie apart. The cap keeps n within the 16 bits of part.
        int n = 0;
        while (n < 65535 && (Exists(PartFileName(finished, base, n, ext)) || Exists(PartFileName(folder, base, n, ext)))) ++n;
        part = static_cast<uint16_t>(n);
        const std::string target = PartFileName(finished, base, n, ext);
        if (RenameNoReplace(current, target) != 0) {
            int err = errno;
            // Outside "incomplete" a failed rename ends the division; inside it the failure is
            // only logged and the next part is still prepared.
            if (!incomplete) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): create next file failed(dest:%s; sour:%s). %s(%u)",
                            target.c_str(), current.c_str(), __FILE_NAME__, __LINE__);
                return QEL_CREATE_FILE_FAILED;
            }
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): move file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                        static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
        }
    } else if (incomplete) {
        // A later part already carries its number from the call before, so only its folder
        // changes.
        const std::string target = PartFileName(finished, base, part, ext);
        ArchiveExistingPath(target);
        RenameNoReplace(current, target);
    }
    ++part;
    next = PartFileName(folder, base, part, ext);
    // The name has to be free by now, because OpenNextPart creates the file exclusively and fails
    // on an existing one.
    if (ArchiveExistingPath(next) != 0) return QEL_CREATE_FILE_FAILED;
    return 0;
}

// Names files by title, so part only tells the first division from later ones and counts for the
// log. With template "/out/radio.mp3" as current, old title "First" and new title "Second", the
// file is renamed "/out/First.mp3" and next is "/out/Second.mp3". The next part is placed in the
// template's folder, not in that of current.
int DivideFileByTitlePaths(const std::string& templ, const std::string& current, const std::string& currentTitle,
                           const std::string& newTitle, uint16_t& part, std::string& next) {
    const std::string ext = CleanNameComponent(PathExtension(templ));
    const std::string folder = PathFolder(templ);
    if (folder.empty()) return QEL_FAILED;
    if (part != 0) {
        // A later part got its title's name when it was created, so at most it has to leave
        // "incomplete".
        MoveOut(current);
    } else {
        // The first part was written under the template's name; it takes the title it carried
        // and, finished, leaves "incomplete" as every later part does.
        const std::string finished = LiesInIncompleteFolder(current) ? PathFolder(PathFolder(current)) : folder;
        const std::string target = finished + "/" + WithExt(TitleFileName(currentTitle, false), ext);
        // Titles can repeat, so a file already bearing this name is dealt with before the rename,
        // which does not replace.
        ArchiveExistingPath(target);
        if (RenameNoReplace(current, target) != 0) {
            int err = errno;
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): rename file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                        static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
        }
    }
    ++part;
    next = folder + "/" + WithExt(TitleFileName(newTitle, true), ext);
    if (ArchiveExistingPath(next) != 0) return QEL_CREATE_FILE_FAILED;
    return 0;
}

// Splits at the first dash: "Artist - Song" gives author "Artist" and title "Song", while "A-B -
// Song" gives "A" and "B - Song". Without a dash the whole text is the title and the author stays
// empty. All earlier content of tags is wiped.
void FillTitleTags(const char* title, TagInfo* tags) {
    if (title == nullptr || tags == nullptr) return;
    std::memset(tags, 0, sizeof *tags);
    std::snprintf(tags->Description, sizeof tags->Description, "%s", "Shardolin!");
    const char* dash = std::strchr(title, '-');
    if (dash == nullptr) {
        std::snprintf(tags->Title, sizeof tags->Title, "%s", title);
        return;
    }
    std::string author(title, static_cast<size_t>(dash - title));
    while (!author.empty() && author.back() == ' ') author.pop_back();
    const char* song = dash + 1;
    // Only one blank after the dash is dropped, whereas all blanks before it were trimmed.
    if (*song == ' ') ++song;
    std::snprintf(tags->Author, sizeof tags->Author, "%s", author.c_str());
    std::snprintf(tags->Title, sizeof tags->Title, "%s", song);
}

// With discard set, the file is left as it is. An entity without an exit or path also counts as
// success, as there is nothing to finish.
int FinishIncompletePart(Entity* entity, bool discard) {
    if (entity == nullptr) return QEL_NULL_POINTER;
    if (discard) return 0;
    ExitNode* exit = entity != nullptr ? entity->Exits : nullptr;
    const char* path = exit != nullptr ? ExitPath(exit) : nullptr;
    if (path == nullptr) return 0;
    return ProcessIncompleteFile(path);
}

// ---------------------------------------------------------------- division of an entity's output

namespace {

// Holds what must outlive the codec instance, which ClosePart destroys before OpenPartCodec
// creates the next one.
struct KeptCounters {
    uint32_t BytesLow = 0, BytesHigh = 0, MsPassed = 0;
    AsfIndexInfo* AsfIndex = nullptr;
};

// Only the head of the exit list is looked at; a file exit further down is not found.
ExitNode* FirstFileExit(Entity* entity) {
    ExitNode* exit = entity != nullptr ? entity->Exits : nullptr;
    return exit != nullptr && exit->Kind == EXIT_KIND_FILE ? exit : nullptr;
}

// Step 1-3 of a division: the part is flushed and closed (its container tail written), the
// codec's counters kept and the instance destroyed; the entity is stopped.
KeptCounters ClosePart(Entity* entity) {
    // The flush needs the codec and the containers still open, so it comes before the close, and
    // the close before Destroy.
    FlushEntity(entity);
    CloseCtnsOfOneEntity(entity);
    KeptCounters kept;
    // Read after the flush and the close, so that whatever they add to the counters is kept, and
    // before Destroy ends the instance.
    if (CodecState* state = entity->Codec.Handle) {
        kept.BytesLow = state->BytesLow;
        kept.BytesHigh = state->BytesHigh;
        kept.MsPassed = state->MsPassed;
        kept.AsfIndex = state->AsfIndex;
    }
    EntryNode* entry = entity->Entries;
    if (kept.AsfIndex != nullptr && IsHttpEntry(entry)) {
        // The next part starts a fresh index.
        entry->Body.Http.Open.AsfIndex.DataPacketCount = 0;
        FreeAsfIndexInfo(kept.AsfIndex);
    }
    if (entity->Codec.Handle != nullptr && entity->Codec.Row.Destroy) entity->Codec.Row.Destroy(entity->Codec.Handle);
    // If the next part cannot be opened the entity stays without a codec, and the null handle
    // makes ProcessFileExitDivideInfo turn it away.
    entity->Codec.Handle = nullptr;
    entity->State = ENTITY_STOPPED;
    return kept;
}

// Creates the next part (never over an existing file) and opens it for writing.
uint8_t OpenNextPart(ExitNode* exit, const std::string& path) {
    if (CreateFileExclusive(path) != 0) {
        const int err = errno;
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): create next file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
        return QEL_CREATE_FILE_FAILED;
    }
    // "rb+" opens the file just created for reading and writing and fails if it has vanished,
    // where "wb" would silently make or empty one.
    FILE* file = std::fopen(path.c_str(), "rb+");
    if (file == nullptr) {
        const int err = errno;
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): open file failed (sys error code: %d(%s))!%s(%u)", err,
                    std::strerror(err), __FILE_NAME__, __LINE__);
        ::unlink(path.c_str());
        return QEL_OPEN_FAILED;
    }
    QelLogPrint(QEL_MODULE_ENC, QEL_LOG_DEBUG, "Debug(CreateAnotherPationFile): open file id:%u !%s(%u)", static_cast<unsigned>(::fileno(file)),
                __FILE_NAME__, __LINE__);
    // The exit's record is changed only once the file is open; after a failure it still names the
    // part before.
    SetRecordText(exit->Body.File.Dest, path);
    exit->Body.File.File = file;
    exit->Handle = file;
    return QEL_OK;
}

// The codec instance of the next part, with the counters of the parts before.
uint8_t OpenPartCodec(Entity* entity, ExitNode* exit, const KeptCounters& kept) {
    // The settings must point to the exit's record, which OpenNextPart has just updated, before
    // Create receives them.
    entity->Set.Dest = &exit->Body.File.Dest;
    if (!entity->Codec.Row.Create) return QEL_NO_CODEC;
    int err = 86;
    entity->Codec.Handle = entity->Codec.Row.Create(&entity->Set, 0, &err);
    // Create's own code is passed on; the preset value covers a Create that fails without setting
    // one, and a code of 0 becomes QEL_CREATE_FAILED so that a failure never looks like success.
    if (entity->Codec.Handle == nullptr) return err != 0 ? static_cast<uint8_t>(err) : static_cast<uint8_t>(QEL_CREATE_FAILED);
    CodecState* state = entity->Codec.Handle;
    state->AsfIndex = kept.AsfIndex;
    OpenCtnsOfOneEntity(entity);
    entity->State = ENTITY_READY;
    // Restored last, so that the totals of the earlier parts replace whatever Create and the
    // opening of the containers left there.
    state->BytesLow = kept.BytesLow;
    state->BytesHigh = kept.BytesHigh;
    state->MsPassed = kept.MsPassed;
    // The new part must hear voice before silence may end it; otherwise the rest of the same pause
    // would cut it again.
    exit->Body.File.SilenceReached = 0;
    return QEL_OK;
}

// Bytes a second of the codec (its state at offset 16).
uint32_t CodecBytesPerSecond(const Entity* entity) {
    // memcpy reads the field without alignment or aliasing trouble. The result is 0 without a
    // codec, and callers take 0 as "cannot tell" and do not divide.
    uint32_t value = 0;
    if (entity->Codec.Handle != nullptr) std::memcpy(&value, reinterpret_cast<const uint8_t*>(entity->Codec.Handle) + 16, sizeof value);
    return value;
}

}  // namespace

// Closing comes first, since the finished file is renamed or moved while the paths are worked out.
// The paths are copied as strings because OpenNextPart overwrites Dest. Any failure after
// ClosePart leaves the entity stopped, without a codec.
uint8_t CreateAnotherPationFile(Entity* entity) {
    ExitNode* exit = FirstFileExit(entity);
    if (exit == nullptr) return QEL_INVALID_PARAMS;
    QelLogPrint(QEL_MODULE_ENC, QEL_LOG_KEY, "Key(CreateAnotherPationFile): CreateAnotherPationFile enter. %s(%u)", __FILE_NAME__, __LINE__);
    const KeptCounters kept = ClosePart(entity);
    const std::string templ = RecordText(exit->Body.File.Setting.Dest);
    const std::string current = RecordText(exit->Body.File.Dest);
    uint16_t part = exit->Body.File.PartNumber;
    std::string next;
    const int rc = DivideFilePaths(templ, current, part, next);
    if (rc != 0) return static_cast<uint8_t>(rc);
    exit->Body.File.PartNumber = part;
    const uint8_t opened = OpenNextPart(exit, next);
    if (opened != QEL_OK) return opened;
    return OpenPartCodec(entity, exit, kept);
}

uint8_t DivideByTitle(Entity* entity, TagNode* node) {
    ExitNode* exit = FirstFileExit(entity);
    if (exit == nullptr || node == nullptr) return QEL_INVALID_PARAMS;
    FlushEntity(entity);
    // Set.Tags borrows this local while the part is being closed, so the pointer has to be cleared
    // again before the function returns.
    TagInfo tags;
    if (node->Current.Title[0] != '\0') {
        FillTitleTags(TitleText(node->Current).c_str(), &tags);
        entity->Set.Tags = &tags;
    }
    KeptCounters kept = ClosePart(entity);
    entity->Set.Tags = nullptr;
    const std::string templ = RecordText(exit->Body.File.Setting.Dest);
    const std::string current = RecordText(exit->Body.File.Dest);
    uint16_t part = exit->Body.File.PartNumber;
    std::string next;
    const int rc = DivideFileByTitlePaths(templ, current, TitleText(node->Current), TitleText(node->New), part, next);
    if (rc != 0) return static_cast<uint8_t>(rc);
    exit->Body.File.PartNumber = part;
    const uint8_t opened = OpenNextPart(exit, next);
    if (opened != QEL_OK) return opened;
    kept.BytesLow = kept.BytesHigh = 0;  // a song's file counts its own bytes
    return OpenPartCodec(entity, exit, kept);
}

// Decides whether the current part is full and, if so, starts the next. QEL_OK also means that no
// division was due; QEL_INVALID_PARAMS means the entity has no codec, no data packets or no
// suitable exit.
uint8_t ProcessFileExitDivideInfo(Entity* entity) {
    if (entity == nullptr || entity->Codec.Handle == nullptr) return QEL_INVALID_PARAMS;
    if (entity->Codec.Handle->OutPacketType != CODEC_PACKET_DATA) return QEL_INVALID_PARAMS;
    ExitNode* exit = entity->Exits;
    if (exit == nullptr || (exit->Kind != EXIT_KIND_FILE && exit->Kind != EXIT_KIND_NULLFILE)) return QEL_INVALID_PARAMS;
    // A null-file exit has no file to divide.
    if (exit->Kind != EXIT_KIND_FILE || !exit->Body.File.HasSetting) return QEL_OK;
    const int32_t method = exit->Body.File.Setting.DivideFileMethod;
    const uint32_t n = exit->Body.File.Setting.DivideUnitNum;
    // Octets keeps running across parts, so the count at the last division is subtracted.
    const uint64_t sincePart = entity->Octets - entity->OctetsAtPartStart;
    EntryNode* entry = entity->Entries;
    uint8_t rc = QEL_OK;
    switch (method) {
        case QEL_DIVIDE_BY_SIZE: {
            if (n == 0) return QEL_OK;
            const int32_t codecId = entity->Set.CodecId;
            if (codecId == 6) {
                const uint32_t bps = CodecBytesPerSecond(entity);
                const int32_t bitrate = entity->Set.Bitrate;
                if (bps == 0 || bitrate <= 0) return QEL_OK;
                // Octets are turned into seconds by bps and then into encoded kilobytes by the
                // bitrate in kbit/s. With bps 176400, bitrate 128 and n 1, the part is full after
                // 11289600 octets, or 64 s: 64 * 128 / 8 = 1024.
                if (sincePart * static_cast<uint64_t>(bitrate) / (uint64_t{bps} * 8) < uint64_t{n} * 1024) return QEL_OK;
            } else {
                // stat sees only what has left the stdio buffer, so the stream is flushed first.
                if (exit->Body.File.File != nullptr) std::fflush(exit->Body.File.File);
                struct stat st;
                const std::string path = RecordText(exit->Body.File.Dest);
                if (::stat(path.c_str(), &st) != 0) {
                    QelLogPrint(QEL_MODULE_ENC, QEL_LOG_WARNING, "Warning(ProcessFileExitDivideInfo): Problem getting file(%s) information. %s(%u)",
                                path.c_str(), __FILE_NAME__, __LINE__);
                    // An unreadable size is no reason to stop writing; the test is made again on
                    // the next call.
                    return QEL_OK;
                }
                if (static_cast<uint64_t>(st.st_size) < uint64_t{n} * 1048576) return QEL_OK;
            }
            rc = CreateAnotherPationFile(entity);
            if (rc == QEL_OK) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Create No.%u file %s as its size is bigger than %u MB.",
                            static_cast<unsigned>(exit->Body.File.PartNumber), exit->Body.File.Dest.Text, n);
            }
            break;
        }
        case QEL_DIVIDE_BY_DURATION: {
            if (n == 0) return QEL_OK;
            // The MP3 bitrate of an ICY stream is in bit/s (as the probe gives it); the field a
            // Windows Media or RealMedia download fills is in kbit/s.
            uint64_t bitsPerSecond = 0;
            if (IsHttpEntry(entry)) {
                bitsPerSecond = entry->Body.Http.Open.IcyStream != 0
                                    ? static_cast<uint64_t>(std::max(int32_t{entity->Set.Mp3Bitrate}, int32_t{0}))
                                    : static_cast<uint64_t>(std::max(int32_t{entity->Set.Bitrate}, int32_t{0})) * 1000;
            }
            // For n 60 at 128000 bit/s the budget is 960000 bytes. Without a stream bitrate the
            // codec's byte rate is used instead.
            const uint64_t budget = bitsPerSecond > 0 ? uint64_t{n} * bitsPerSecond / 8 : uint64_t{n} * CodecBytesPerSecond(entity);
            if (budget == 0 || sincePart < budget) return QEL_OK;
            rc = CreateAnotherPationFile(entity);
            if (rc == QEL_OK) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Create No.%u file %s as its time duration is bigger than %u s.",
                            static_cast<unsigned>(exit->Body.File.PartNumber), exit->Body.File.Dest.Text, n);
            }
            break;
        }
        case QEL_DIVIDE_BY_TITLE: {
            TagNode* node = entity->Tag;
            if (node == nullptr && entry != nullptr && entry->Kind == ENTRY_KIND_QUEUE) {
                // Data still queued belongs to the old title, so the division waits until the
                // queue is empty.
                if (VOS_QueueGetMsgNum(entry->Body.Queue.QueueId) != 0) return QEL_OK;
                node = FindLastTagNodeByKey(static_cast<int32_t>(entry->Id));
            }
            if (node == nullptr || node->State != 2) return QEL_OK;
            rc = DivideByTitle(entity, node);
            if (rc == QEL_OK) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Create No.%u file %s as title changed.",
                            static_cast<unsigned>(exit->Body.File.PartNumber), TitleText(node->New).c_str());
                // Done only after success: the new title is now the one being written, and leaving
                // State 2 prevents a second division for the same change.
                std::memcpy(&node->Current, &node->New, sizeof node->Current);
                node->State = 3;
            }
            break;
        }
        case QEL_DIVIDE_BY_SILENCE: {
            const Vad_IsVoiceFn isVoice = QelVoiceDetector();
            const uint32_t seconds = n & 0xFFFF;
            const uint64_t bps = CodecBytesPerSecond(entity);
            // Besides making the threshold meaningless, a bps of 0 would divide by zero in the log
            // line below.
            if (isVoice == nullptr || seconds == 0 || bps == 0) return QEL_OK;
            const uint64_t enough = uint64_t{seconds} * bps;
            if (entity->Octets < enough || entity->Written == nullptr) return QEL_OK;
            FileExitBody& file = exit->Body.File;
            uint64_t run = 0;
            // Only whole blocks are judged; a shorter rest at the end of the buffer counts neither
            // as silence nor as voice.
            for (uint32_t at = 0; at + VAD_BLOCK_BYTES <= entity->WrittenLength; at += VAD_BLOCK_BYTES) {
                uint16_t voice = 0;
                // A block the detector cannot judge is passed over and does not break the run of
                // silence.
                if (isVoice(&voice, reinterpret_cast<const int16_t*>(entity->Written + at)) != 0) continue;
                if (voice != 0) {
                    run = 0;
                    file.SilenceBytes = 0;
                    // Despite its name this flag records that voice was heard in the part, which
                    // allows a later silence to end it.
                    file.SilenceReached = 1;
                } else {
                    run += VAD_BLOCK_BYTES;
                }
            }
            // Read after the loop, because voice in this buffer has set it to 0. If enough is
            // 32000 and 20000 was carried in, 12000 more silent bytes divide the file; had voice
            // come in between, only the silence after it would count.
            const uint64_t carried = static_cast<uint32_t>(file.SilenceBytes);
            if (file.SilenceReached == 0 || run + carried < enough) {
                // The run goes on in the next buffer; the clamp keeps the sum within the signed
                // field.
                file.SilenceBytes = static_cast<int32_t>(std::min<uint64_t>(run + carried, INT32_MAX));
                return QEL_OK;
            }
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS,
                        "Warning(ProcessFileExitDivideInfo): Mute Byte length:%u. Mute time length: %u. bVADMuteEnoughDetected: %d. Last mute bytes: %u. %s(%u)",
                        static_cast<unsigned>(run + carried), static_cast<unsigned>((run + carried) / bps), 1,
                        static_cast<unsigned>(carried), __FILE_NAME__, __LINE__);
            rc = CreateAnotherPationFile(entity);
            if (rc == QEL_OK) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Create No.%u file %s as its mute duration is longger than %u s.",
                            static_cast<unsigned>(file.PartNumber), file.Dest.Text, seconds);
            }
            file.SilenceBytes = 0;
            break;
        }
        default:
            return QEL_OK;
    }
    if (rc != QEL_OK) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_WARNING, "Warning(ProcessFileExitDivideInfo): ProcessFileExitDivideInfo failed. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return rc;
    }
    // Reached only after a division, so the size and duration limits start afresh for the new
    // part.
    entity->OctetsAtPartStart = entity->Octets;
    return QEL_OK;
}

// Takes a title change from an ICY stream, stores it in the entity's node for
// ProcessFileExitDivideInfo to act on, and reports it if it is new.
void UpdateStreamTitle(Entity* entity, EntryNode* entry) {
    if (entity == nullptr || !IsHttpEntry(entry)) return;
    StreamOpenRecord& open = entry->Body.Http.Open;
    if (open.IcyStream == 0 || open.NewTitle == 0) return;
    // Cleared before the checks that follow, so each change is handled once even if the entity has
    // no node.
    open.NewTitle = 0;
    if (entity->Tag == nullptr) return;
    const std::string title(open.Title.Title, strnlen(open.Title.Title, sizeof open.Title.Title));
    // The title is noted before JobId is tested, so a node without a job still gets its division
    // but no report.
    if (!NoteStreamTitle(entity->Tag, title.c_str()) || entity->Tag->JobId == 0) return;
    // The report goes straight to the GUI's callback: it needs the job's id only, which the node
    // keeps, so the job list is not read from this task.
    CodeInfo info;
    std::memset(&info, 0, sizeof info);
    info.Kind = 1;
    info.Code = 0;
    info.State = 0;
    std::snprintf(info.Text, sizeof info.Text, "Stream title: %s:", title.c_str());
    std::memcpy(&info.Source, &entry->Body.Http.Source, sizeof info.Source);
    Qel_ReportsCurrentInfo(entity->Tag->JobId, &info);
}
