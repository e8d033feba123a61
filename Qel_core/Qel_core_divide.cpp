// Output division: part names, file moves of a division, and the stream-title nodes.
#include "Qel_core_divide.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Qel_core_common.h"
#include "Qel_core_exit.h"
#include "Qel_core_log.h"
#include "Qel_core_outname.h"
#include "v_memory.h"

namespace {

TagNode* g_tagNodes = nullptr;

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string TitleText(const TagInfo& tags) { return std::string(tags.Title, strnlen(tags.Title, sizeof tags.Title)); }

void SetTitle(TagInfo& tags, const char* title) {
    std::memset(tags.Title, 0, sizeof tags.Title);
    std::snprintf(tags.Title, sizeof tags.Title, "%s", title);
}

// A title as a file name inside its folder: cleaned, never empty.
std::string TitleFileName(const std::string& title) {
    std::string name = CleanNameComponent(title);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    return name.empty() ? std::string("untitled") : name;
}

std::string WithExt(const std::string& stem, const std::string& ext) { return ext.empty() ? stem : stem + "." + ext; }

int MoveOut(const std::string& current) {
    // A finished part leaves "incomplete" for the folder above, keeping its name.
    if (!LiesInIncompleteFolder(current)) return 0;
    std::string target = PathFolder(PathFolder(current)) + "/" + PathFileName(current);
    ArchiveExistingPath(target);
    if (RenameNoReplace(current, target) != 0) {
        int err = errno;
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): move file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
    }
    return 0;
}

}  // namespace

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

int DeleteOneTagNode(TagNode* node) {
    if (node == nullptr || g_tagNodes == nullptr) return QEL_NULL_POINTER;
    for (TagNode** p = &g_tagNodes; *p != nullptr; p = &(*p)->Next) {
        if (*p == node) {
            *p = node->Next;
            break;
        }
    }
    VOS_MemFree(QEL_MODULE_ROUTINE, node);
    return 0;
}

TagNode* FindLastTagNodeByKey(int32_t key) {
    TagNode* found = nullptr;
    for (TagNode* n = g_tagNodes; n != nullptr; n = n->Next)
        if (n->Key == key) found = n;
    return found;
}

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

void NoteStreamTitle(TagNode* node, const char* title) {
    if (node == nullptr || title == nullptr || title[0] == '\0') return;
    if (TitleText(node->Current) == title) return;
    SetTitle(node->New, title);
    if (node->State != 0) {
        node->State = 2;
    } else {
        SetTitle(node->Current, title);
        node->State = 1;
    }
}

std::string PartFileName(const std::string& folder, const std::string& base, int number, const std::string& ext) {
    char num[16];
    std::snprintf(num, sizeof num, "%03d", number);
    return folder + "/" + WithExt(base + "_partion" + num, ext);
}

int DivideFilePaths(const std::string& templ, const std::string& current, uint16_t& part, std::string& next) {
    const std::string ext = CleanNameComponent(PathExtension(templ));
    const std::string base = CleanNameComponent(PathStem(templ));
    const std::string folder = PathFolder(current);
    if (base.empty() || folder.empty()) return QEL_FAILED;
    const bool incomplete = LiesInIncompleteFolder(current);
    const std::string finished = incomplete ? PathFolder(folder) : folder;
    if (part == 0) {
        int n = 0;
        while (n < 65535 && (Exists(PartFileName(finished, base, n, ext)) || Exists(PartFileName(folder, base, n, ext)))) ++n;
        part = static_cast<uint16_t>(n);
        const std::string target = PartFileName(finished, base, n, ext);
        if (RenameNoReplace(current, target) != 0) {
            int err = errno;
            if (!incomplete) {
                QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): create next file failed(dest:%s; sour:%s). %s(%u)",
                            target.c_str(), current.c_str(), __FILE_NAME__, __LINE__);
                return QEL_CREATE_FILE_FAILED;
            }
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): move file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                        static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
        }
    } else if (incomplete) {
        const std::string target = PartFileName(finished, base, part, ext);
        ArchiveExistingPath(target);
        RenameNoReplace(current, target);
    }
    ++part;
    next = PartFileName(folder, base, part, ext);
    if (ArchiveExistingPath(next) != 0) return QEL_CREATE_FILE_FAILED;
    return 0;
}

int DivideFileByTitlePaths(const std::string& templ, const std::string& current, const std::string& currentTitle,
                           const std::string& newTitle, uint16_t& part, std::string& next) {
    const std::string ext = CleanNameComponent(PathExtension(templ));
    const std::string folder = PathFolder(templ);
    if (folder.empty()) return QEL_FAILED;
    if (part != 0) {
        MoveOut(current);
    } else {
        // The first part was written under the template's name; it takes the title it carried.
        const std::string target = folder + "/" + WithExt(TitleFileName(currentTitle), ext);
        ArchiveExistingPath(target);
        if (RenameNoReplace(current, target) != 0) {
            int err = errno;
            QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error(CreateAnotherPationFile): rename file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                        static_cast<unsigned>(QEL_CREATE_FILE_FAILED), err, std::strerror(err), __FILE_NAME__, __LINE__);
        }
    }
    ++part;
    next = folder + "/" + WithExt(TitleFileName(newTitle), ext);
    if (ArchiveExistingPath(next) != 0) return QEL_CREATE_FILE_FAILED;
    return 0;
}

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
    if (*song == ' ') ++song;
    std::snprintf(tags->Author, sizeof tags->Author, "%s", author.c_str());
    std::snprintf(tags->Title, sizeof tags->Title, "%s", song);
}

int FinishIncompletePart(Entity* entity, bool discard) {
    if (entity == nullptr) return QEL_NULL_POINTER;
    if (discard) return 0;
    ExitNode* exit = entity != nullptr ? entity->Exits : nullptr;
    const char* path = exit != nullptr ? ExitPath(exit) : nullptr;
    if (path == nullptr) return 0;
    return ProcessIncompleteFile(path);
}
