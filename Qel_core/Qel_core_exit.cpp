// Exits of the media graph: creation and deletion by kind, and the write and seek functions.
#include "Qel_core_exit.h"

#include "Qel_core_audplayback.h"
#include "Qel_core_common.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "RawPackState.h"
#include "vos.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The playback device session of an exit could not be deleted.
constexpr uint8_t kPlaybackNotDeleted = 223;

// Optional replacement for fopen, kept atomic so it can be swapped while other threads create
// exits. Null means the plain fopen in OpenExitFile.
std::atomic<QelExitOpenFn> g_open{nullptr};
// Running total of bytes handed to queues by Qel_WritetoQueue. It grows after a successful queue
// write and is not reduced here when a reader takes the data, so it is not the amount still
// waiting.
std::atomic<uint64_t> g_queuedBytes{0};

// Mode "rb+" neither creates nor truncates, so the file must already exist; SubCreateOneFileExit
// runs CreateExitFile first for that reason. The mode also permits seeking back and overwriting.
// The replacement function gets the same path and mode.
FILE* OpenExitFile(const char* path) {
    QelExitOpenFn open = g_open.load();
    return open ? open(path, "rb+") : std::fopen(path, "rb+");
}

// The zero fill is part of the contract: creators set the fields their kind needs and rely on the
// rest being 0 or null, such as Next, SeekOnExit, HasSetting and the WriteFailed mark.
ExitNode* AllocNode(uint32_t module) {
    auto* node = static_cast<ExitNode*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, sizeof(ExitNode)));
    if (node) std::memset(node, 0, sizeof(ExitNode));
    return node;
}

void FreeNode(uint32_t module, ExitNode* node) { VOS_MemFree(module, node); }

// The length test must come first, because text.size() - n is unsigned and would wrap for a text
// shorter than the suffix.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    return VOS_StrNiCmp(text.c_str() + text.size() - n, suffix, static_cast<uint32_t>(n)) == 0;
}

// The engine's own temporaries: the shared file of a byte-range download and the files of time
// segments. Only these may be replaced when an exit is created over them.
bool IsEngineTemporary(const std::string& path) {
    // The name after the last separator of either style decides, so a folder's suffix does not
    // count: "/a.tmp/film.mp4" gives "film.mp4" and is not a temporary, while "/a/part.KVT" is
    // one.
    const size_t sep = path.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    return EndsWithNoCase(name, ".tmp") || EndsWithNoCase(name, ".kvt");
}

// Exists is kept apart from Failed because SubCreateOneFileExit tries a second, filtered name
// after Failed only; a file that is already there is refused at once.
enum class Creation { Created, Exists, Failed };

// Creates the file without replacing an existing one; an existing engine temporary is truncated.
Creation CreateExitFile(const char* path, VOS_ErrorCode* appCode, int* sysCode) {
    *appCode = VOS_OK;
    *sysCode = 0;
    // O_EXCL makes the existence test and the creation one step, so a file another process creates
    // at the same moment is not taken over.
    const int fd = ::open(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        // The descriptor served to create the empty file; the stream used for writing is opened
        // separately by OpenExitFile.
        return Creation::Created;
    }
    *sysCode = errno;
    *appCode = VOS_ERR_FS_CREATE;
    // errno was saved in sysCode before this point because stat may overwrite it.
    struct stat st{};
    // O_EXCL also reports EEXIST for a directory and for a symbolic link whose target is gone. A
    // directory is excluded here and stat fails on the broken link, so both end as Failed and not
    // as Exists.
    if (*sysCode == EEXIST && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A device or pipe with a temporary's name is not truncated; it falls through to Exists.
        if (S_ISREG(st.st_mode) && IsEngineTemporary(path)) {
            const VOS_ErrorCode truncated = VOS_FsCreateFile(path);
            if (truncated == VOS_OK) return Creation::Created;
            *appCode = truncated;
            *sysCode = errno;
            return Creation::Failed;
        }
        return Creation::Exists;
    }
    return Creation::Failed;
}

// The path as its folder, a separator, the file name without the characters FilterFileName
// removes, and the extension.
bool FilteredPath(const char* path, char out[QEL_TEXT_SIZE]) {
    // Example: "/v/a.b.mp4" splits into the folder "/v", the base "a.b" and the extension "mp4",
    // and only the base is filtered. The result is joined with "/" even if the last separator was
    // a backslash, and a name ending in a bare dot loses that dot. False means a part or the
    // result does not fit in QEL_TEXT_SIZE; out is then untouched.
    const std::string text(path);
    const size_t sep = text.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? text : text.substr(sep + 1);
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    char filtered[QEL_TEXT_SIZE];
    // FilterFileName works in place on a fixed buffer, so the base and its terminator must fit
    // before the copy.
    if (base.size() >= sizeof filtered) return false;
    std::memcpy(filtered, base.c_str(), base.size() + 1);
    FilterFileName(filtered);
    std::string rebuilt = sep == std::string::npos ? std::string() : text.substr(0, sep) + "/";
    rebuilt += filtered;
    if (!ext.empty()) rebuilt += "." + ext;
    if (rebuilt.size() >= QEL_TEXT_SIZE) return false;
    std::memcpy(out, rebuilt.c_str(), rebuilt.size() + 1);
    return true;
}

// Copies the terminator too and keeps TextLength in step with Text. The text must be shorter than
// QEL_TEXT_SIZE; nothing is checked here, and FilteredPath guarantees it for the present caller.
void SetRecordText(SourceRecord* record, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(record->Text, text, n + 1);
    record->TextLength = static_cast<int32_t>(n);
}

// Shared precondition of the SubCreate functions, which can be called without going through
// CreateOneExit. A node id of 0 is refused.
bool ArgsOk(uint32_t module, uint32_t nodeId, const uint8_t* outCode) {
    return outCode && nodeId != 0 && IsEngineModule(module);
}

// The write functions test this first, so an empty or null pack is a successful write even with a
// null handle.
bool PackEmpty(const RawPack* pack) { return !pack || !pack->Data || pack->Length == 0; }

// The length is cleared before UpdatePackState so that the state is worked out from the emptied
// pack. Data stays allocated for the next fill.
void EmptyPack(RawPack* pack) {
    pack->Length = 0;
    UpdatePackState(pack);
}

}  // namespace

// Returns the previous function so that a caller can put it back later. Exits already open keep
// their stream; the change applies to later creations.
QelExitOpenFn QelSetExitOpen(QelExitOpenFn fn) { return g_open.exchange(fn); }

uint64_t QelQueuedBytes() { return g_queuedBytes.load(); }

// True for a file exit that carries a setting with the segmented divide method. The kind is tested
// before the body is read because each body belongs to one kind, and Setting has meaning only
// while HasSetting is nonzero.
bool IsSharedSegmentExit(const ExitNode* exit) {
    if (!exit || exit->Kind != EXIT_KIND_FILE || !exit->Body.File.HasSetting) return false;
    const int32_t method = exit->Body.File.Setting.DivideFileMethod;
    return method == QEL_DIVIDE_SEGMENTED;
}

// The pointer leads into the node and is valid until DeleteOneExit. For a file exit it is the path
// really in use, which may be the filtered one and not the one requested. Other kinds, and a null
// exit without a destination, give an empty string.
const char* ExitPath(const ExitNode* exit) {
    if (!exit) return "";
    if (exit->Kind == EXIT_KIND_FILE) return exit->Body.File.Dest.Text;
    if (exit->Kind == EXIT_KIND_NULLFILE && exit->Body.Null.HasDest) return exit->Body.Null.Dest.Text;
    return "";
}

// ---------------------------------------------------------------- creation

ExitNode* CreateOneExit(uint32_t module, uint32_t nodeId, int32_t kind, uint8_t* outCode, const SourceRecord* dest,
                        const ExitSetting* setting) {
    // The log line uses QEL_MODULE_ROUTINE because the module passed in may be the invalid
    // argument.
    if (!IsEngineModule(module) || nodeId == 0 || !outCode) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(CreateOneExit): input params invalid !%s(%u)",
                    __FILE_NAME__, __LINE__);
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    const int m = static_cast<int>(module);
    // These kinds cannot work without dest. A null file exit can: it then has no path and no old
    // file to remove.
    const bool needsDest = kind == EXIT_KIND_FILE || kind == EXIT_KIND_AUDPLAY || kind == EXIT_KIND_QUEUE ||
                           kind == EXIT_KIND_NET;
    if (needsDest && !dest) {
        QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneExit): input params invalid (type: %u) !%s(%u)",
                    static_cast<unsigned>(kind), __FILE_NAME__, __LINE__);
        *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    ExitNode* node = nullptr;
    // The kind decides what dest really points at: a SourceRecord for file and null file, a
    // QelAudPlayRequest for playback, a uint32_t queue id for a queue and a sockaddr_in for the
    // network. A caller that pairs the wrong record with a kind gets no error from the compiler.
    // Each creator sets outCode itself, and the log lines read it from there.
    switch (kind) {
        case EXIT_KIND_FILE:
            node = SubCreateOneFileExit(module, nodeId, outCode, dest, setting);
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneExit): SubCreateOneFileExit failed!Error code : %u. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case EXIT_KIND_AUDPLAY:
            node = SubCreateOneAudPlayExit(module, nodeId, outCode, reinterpret_cast<const QelAudPlayRequest*>(dest));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR,
                            "Error(CreateOneExit): SubCreateOneAudPlayExit failed!Error code : %u. %s(%u)", *outCode,
                            __FILE_NAME__, __LINE__);
            }
            return node;
        case EXIT_KIND_QUEUE:
            node = SubCreateMsgQueueExit(module, nodeId, outCode, reinterpret_cast<const uint32_t*>(dest));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneExit): SubCreateMsgQueueExit failed!Error code : %u. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case EXIT_KIND_NET:
            node = SubCreateOneNetExit(module, nodeId, outCode, reinterpret_cast<const sockaddr_in*>(dest));
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR, "Error(CreateOneExit): SubCreateOneNetExit failed!Error code : %u. %s(%u)",
                            *outCode, __FILE_NAME__, __LINE__);
            }
            return node;
        case EXIT_KIND_NULLFILE:
            node = SubCreateOneNullFileExit(module, nodeId, outCode, dest, setting);
            if (!node) {
                QelLogPrint(m, QEL_LOG_ERROR,
                            "Error(CreateOneExit): SubCreateOneNullFileExit failed!Error code : %u. %s(%u)", *outCode,
                            __FILE_NAME__, __LINE__);
            }
            return node;
        default:
            QelLogPrint(m, QEL_LOG_UNEXPECTED, "Unexpected(CreateOneExit): Enter default path! %s(%u)", __FILE_NAME__,
                        __LINE__);
            *outCode = QEL_INVALID_PARAMS;
            return nullptr;
    }
}

// Creates the file, then opens it, then fills in the node's function pointers. Each failure path
// undoes what was done before it, so the caller gets either a complete node or null with a code.
ExitNode* SubCreateOneFileExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const SourceRecord* dest,
                               const ExitSetting* setting) {
    if (!ArgsOk(module, nodeId, outCode) || !dest) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    const int m = static_cast<int>(module);
    ExitNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    FileExitBody& body = node->Body.File;
    // The setting is optional. Its own Dest is overwritten with dest, so the destination argument
    // wins over the one inside the setting.
    if (setting) {
        std::memcpy(&body.Setting, setting, sizeof(ExitSetting));
        std::memcpy(&body.Setting.Dest, dest, sizeof(SourceRecord));
        body.HasSetting = 1;
    }
    node->Kind = EXIT_KIND_FILE;
    node->Id = nodeId;
    std::memcpy(&body.Dest, dest, sizeof(SourceRecord));
    body.Dest.Text[QEL_TEXT_SIZE - 1] = '\0';

    VOS_ErrorCode appCode = VOS_OK;
    int sysCode = 0;
    // The name is tried exactly as given first; the filtered name is a fallback, so a path the
    // file system accepts is never altered.
    Creation created = CreateExitFile(body.Dest.Text, &appCode, &sysCode);
    if (created == Creation::Failed) {
        // Not creatable as given: once more under the name without the characters a file name
        // cannot hold.
        char rebuilt[QEL_TEXT_SIZE];
        if (FilteredPath(body.Dest.Text, rebuilt)) {
            // The record has to take the new name before the second attempt, since opening,
            // removal and ExitPath all read the path from it. Setting.Dest keeps the path as
            // requested.
            SetRecordText(&body.Dest, rebuilt);
            created = CreateExitFile(body.Dest.Text, &appCode, &sysCode);
        }
    }
    // Exists arrives here as well, so an ordinary file already at the path is left alone and the
    // exit is refused. After a second attempt the logged codes are those of that attempt.
    if (created != Creation::Created) {
        QelLogPrint(m, QEL_LOG_ERROR, "Error(SubCreateOneFileExit): create file failed (app code: %u; sys code: %d (%s))!%s(%u)",
                    appCode, sysCode, std::strerror(sysCode), __FILE_NAME__, __LINE__);
        FreeNode(module, node);
        *outCode = QEL_CREATE_FILE_FAILED;
        return nullptr;
    }
    FILE* file = OpenExitFile(body.Dest.Text);
    if (!file) {
        // Saved at once, because the calls that follow may change errno.
        const int err = errno;
        QelLogPrint(m, QEL_LOG_ERROR, "Error(SubCreateOneFileExit): open file failed (sys error code: %d(%s))!%s(%u)", err,
                    std::strerror(err), __FILE_NAME__, __LINE__);
        // Removes the file created just above so that a failed call leaves no empty file behind.
        // It must come before FreeNode, since the path is stored inside the node.
        VOS_FsRemove(body.Dest.Text);
        FreeNode(module, node);
        *outCode = QEL_OPEN_FAILED;
        return nullptr;
    }
    QelLogPrint(m, QEL_LOG_DEBUG, "Debug(SubCreateOneFileExit): open file id:%u !%s(%u)",
                static_cast<unsigned>(::fileno(file)), __FILE_NAME__, __LINE__);
    body.File = file;
    node->Handle = file;
    // Points into the node itself: WriteFileExit receives the failure mark through this context,
    // so the context must not be used once the node is deleted.
    node->Context = &body.WriteFailed;
    node->WriteToExit = WriteFileExit;
    node->SeekOnExit = SeekFileExit;
    *outCode = QEL_OK;
    return node;
}

ExitNode* SubCreateOneAudPlayExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const QelAudPlayRequest* request) {
    if (!ArgsOk(module, nodeId, outCode) || !request) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    ExitNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    // Starts as a failure so that outCode has a defined value even if the session call returns
    // null without setting it.
    uint8_t code = QEL_FAILED;
    AudPlayDevSession* session = Qel_CreateOneAudplayDevSession(request, &code);
    if (!session) {
        FreeNode(module, node);
        *outCode = code;
        return nullptr;
    }
    node->Kind = EXIT_KIND_AUDPLAY;
    node->Id = nodeId;
    node->Body.AudPlay.Session = session;
    node->Body.AudPlay.QueueId = session->Queue;
    // The handle is the number of the session's queue carried in a pointer, not an address.
    // Playback therefore shares Qel_WritetoQueue with the plain queue exit.
    node->Handle = reinterpret_cast<void*>(static_cast<uintptr_t>(session->Queue));
    node->Context = nullptr;
    node->WriteToExit = Qel_WritetoQueue;
    *outCode = QEL_OK;
    return node;
}

ExitNode* SubCreateMsgQueueExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const uint32_t* queueId) {
    if (!ArgsOk(module, nodeId, outCode) || !queueId) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    ExitNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = EXIT_KIND_QUEUE;
    node->Id = nodeId;
    // Only the id is kept, so the caller's variable may go away after this call. The queue itself
    // is not created here, and DeleteOneExit does not delete it.
    std::memcpy(&node->Body.Queue.QueueId, queueId, sizeof(uint32_t));
    node->Handle = reinterpret_cast<void*>(static_cast<uintptr_t>(node->Body.Queue.QueueId));
    node->Context = nullptr;
    node->WriteToExit = Qel_WritetoQueue;
    *outCode = QEL_OK;
    return node;
}

ExitNode* SubCreateOneNetExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const sockaddr_in* address) {
    if (!ArgsOk(module, nodeId, outCode) || !address) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    ExitNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    node->Kind = EXIT_KIND_NET;
    node->Id = nodeId;
    node->Body.Net.Address = *address;
    // Marks the socket as not open; 0 from the zero fill would be a valid descriptor, and
    // DeleteOneExit compares with this value.
    node->Body.Net.Socket = VOS_INVALID_SOCKET;
    // The sending socket takes a port of its own: bound to the destination it would send every
    // datagram to itself, and it could not be made while the receiver holds that port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    const VOS_Socket s = OpenGraphDatagramSocket(&local, SO_SNDBUF, outCode);
    // outCode already holds the reason, set by OpenGraphDatagramSocket.
    if (s == VOS_INVALID_SOCKET) {
        FreeNode(module, node);
        return nullptr;
    }
    node->Body.Net.Socket = s;
    // Stored as descriptor + 1, so descriptor 0 becomes handle 1 and passes the null test in
    // WriteNetExit.
    node->Handle = reinterpret_cast<void*>(SocketToHandle(s));
    // The context is the caller's own record, not the copy in Body.Net.Address. It must stay valid
    // as long as the exit is written to, and a change made to it applies to the next datagram.
    node->Context = const_cast<sockaddr_in*>(address);
    node->WriteToExit = WriteNetExit;
    *outCode = QEL_OK;
    return node;
}

ExitNode* SubCreateOneNullFileExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const SourceRecord* dest,
                                   const ExitSetting* setting) {
    if (!ArgsOk(module, nodeId, outCode)) {
        if (outCode) *outCode = QEL_NULL_POINTER;
        return nullptr;
    }
    ExitNode* node = AllocNode(module);
    if (!node) {
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    NullExitBody& body = node->Body.Null;
    // The setting is kept only together with a destination; without dest, HasSetting stays 0 even
    // if a setting was passed.
    if (setting && dest) {
        std::memcpy(&body.Setting, setting, sizeof(ExitSetting));
        std::memcpy(&body.Setting.Dest, dest, sizeof(SourceRecord));
        body.HasSetting = 1;
    }
    node->Kind = EXIT_KIND_NULLFILE;
    node->Id = nodeId;
    if (dest) {
        std::memcpy(&body.Dest, dest, sizeof(SourceRecord));
        body.Dest.Text[QEL_TEXT_SIZE - 1] = '\0';
        body.HasDest = 1;
        // The codec writes this file itself; an old one goes first.
        struct stat st{};
        // Unlike a file exit, any existing file is removed here, whatever its name, and no new one
        // is created. A failing stat counts as nothing to remove; a file that cannot be removed
        // makes the creation fail.
        if (::stat(body.Dest.Text, &st) == 0 && VOS_FsRemove(body.Dest.Text) != VOS_OK) {
            FreeNode(module, node);
            *outCode = QEL_CREATE_FILE_FAILED;
            return nullptr;
        }
    }
    // Handle and Context stay null, which WriteNullFileExit never looks at.
    node->WriteToExit = WriteNullFileExit;
    *outCode = QEL_OK;
    return node;
}

// ---------------------------------------------------------------- deletion

uint8_t DeleteOneExit(uint32_t module, ExitNode* exit) {
    // The node is not unlinked from any list: the caller must take it out, or save its Next,
    // before calling.
    if (!exit || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    switch (exit->Kind) {
        case EXIT_KIND_FILE:
            if (exit->Body.File.File) VOS_FsClose(exit->Body.File.File);
            exit->Body.File.File = nullptr;
            FreeNode(module, exit);
            return QEL_OK;
        case EXIT_KIND_AUDPLAY: {
            // The node is freed whatever the session's result, so 223 reports a problem with the
            // device session and the exit must not be deleted a second time.
            const uint8_t code = Qel_DeleteOneAudplayDevSession(exit->Body.AudPlay.Session);
            FreeNode(module, exit);
            return code == QEL_OK ? static_cast<uint8_t>(QEL_OK) : static_cast<uint8_t>(kPlaybackNotDeleted);
        }
        case EXIT_KIND_QUEUE:
        case EXIT_KIND_NULLFILE:
            FreeNode(module, exit);
            return QEL_OK;
        case EXIT_KIND_NET:
            // An exit owns its socket and closes it here; the address record in Context belongs to
            // the caller and is left alone.
            if (exit->Body.Net.Socket != VOS_INVALID_SOCKET) VOS_SockClose(exit->Body.Net.Socket);
            FreeNode(module, exit);
            return QEL_OK;
        default:
            QelLogPrint(static_cast<int>(module), QEL_LOG_UNEXPECTED, "Unexpected(DeleteOneExit): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

uint8_t DeleteExitList(uint32_t module, ExitNode* head) {
    if (!head) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(DeleteExitList): input params invalid !%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    while (head) {
        // Next must be read before the deletion, which frees the node holding it.
        ExitNode* next = head->Next;
        DeleteOneExit(module, head);
        head = next;
    }
    // Says that the list was walked to its end; the codes of the single deletions are not passed
    // on.
    return QEL_OK;
}

// ---------------------------------------------------------------- writes and seeks

uint8_t WriteFileExit(void* handle, RawPack* pack, void* context) {
    if (PackEmpty(pack)) return QEL_OK;
    if (!handle) return QEL_NULL_POINTER;
    auto* file = static_cast<FILE*>(handle);
    // The exit's failure mark: a file that could not be written once (a full disk) fails every
    // later write at once, without another log line.
    auto* failed = static_cast<int32_t*>(context);
    // The mark is not cleared in this function, so after one failure the exit refuses data for the
    // rest of its life.
    if (failed != nullptr && *failed != 0) return QEL_WRITE_FAILED;
    const uint32_t length = pack->Length;
    // Cleared so that the log does not show an error left over from an earlier call.
    errno = 0;
    const VOS_ErrorCode code = VOS_FsWrite(file, pack->Data, length);
    const int err = errno;
    if (code != VOS_OK) {
        // The pack keeps its bytes; whatever part of them reached the file is no success.
        if (failed != nullptr) *failed = 1;
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Error:write file(id:%u) (app code: %u; sys code: %d<%s>)!",
                    static_cast<unsigned>(::fileno(file)), code, err, std::strerror(err));
        return QEL_WRITE_FAILED;
    }
    EmptyPack(pack);
    return QEL_OK;
}

// Writes at an absolute offset and leaves the file position alone, so writers of different ranges
// need no seek between them. It does not touch the failure mark. A failed call keeps the pack, and
// repeating it with the same offset writes the same bytes to the same place.
uint8_t WriteFileExitAt(ExitNode* exit, RawPack* pack, uint64_t offset) {
    if (PackEmpty(pack)) return QEL_OK;
    if (!exit || !exit->Handle) return QEL_NULL_POINTER;
    auto* file = static_cast<FILE*>(exit->Handle);
    // Whatever the stream still buffers belongs before this write.
    std::fflush(file);
    const int fd = ::fileno(file);
    const auto* bytes = pack->Data;
    const uint32_t length = pack->Length;
    uint32_t done = 0;
    int err = 0;
    // pwrite may take fewer bytes than asked. With length 1000 and offset 4096, a first result of
    // 600 makes the next call write 400 bytes at 4696.
    while (done < length) {
        const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 gives no errno and no progress; it is treated as EIO, which also keeps the
        // loop from running forever.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    if (done < length) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ALWAYS, "Error:write file(id:%u) (app code: %u; sys code: %d<%s>)!",
                    static_cast<unsigned>(fd), static_cast<unsigned>(QEL_WRITE_FAILED), err, std::strerror(err));
        return QEL_WRITE_FAILED;
    }
    EmptyPack(pack);
    return QEL_OK;
}

// Sends the pack as one datagram to the address in context. Nothing is split here, so a pack too
// large for one datagram fails with QEL_SEND_FAILED and keeps its bytes.
uint8_t WriteNetExit(void* handle, RawPack* pack, void* context) {
    if (PackEmpty(pack)) return QEL_OK;
    if (!handle || !context) return QEL_NULL_POINTER;
    const uint32_t length = pack->Length;
    const int sent = VOS_SockSendTo(HandleToSocket(reinterpret_cast<uintptr_t>(handle)), pack->Data, static_cast<int>(length), 0,
                                    static_cast<const sockaddr*>(context), sizeof(sockaddr_in));
    if (sent < 0 || static_cast<uint32_t>(sent) != length) return QEL_SEND_FAILED;
    EmptyPack(pack);
    return QEL_OK;
}

// Copies the pack into a heap block and queues a descriptor of it, so the pack can be refilled as
// soon as this returns. All failures leave the pack unchanged, and the caller can offer it again.
uint8_t Qel_WritetoQueue(void* handle, RawPack* pack, void*) {
    if (PackEmpty(pack)) return QEL_OK;
    const auto queue = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    // A negative count means the queue could not be asked. The comparison is strict: with exactly
    // QEL_QUEUE_EXIT_LIMIT messages waiting one more is still accepted.
    if (waiting < 0 || waiting > QEL_QUEUE_EXIT_LIMIT) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_DEBUG, "Debug(Qel_WritetoQueue): Msg num(%u) in queue  is full!",
                    static_cast<unsigned>(waiting));
        return QEL_FAILED;
    }
    const uint32_t length = pack->Length;
    auto* block = static_cast<uint8_t*>(VOS_MemAlloc(QEL_MODULE_DEC, VOS_MEMPT_HEAP_NO, length));
    if (!block) return QEL_OUT_OF_MEMORY;
    std::memcpy(block, pack->Data, length);
    QelQueueItem item{};
    item.Module = QEL_MODULE_DEC;
    item.QueueId = queue;
    item.Length = length;
    item.Data = block;
    // On success the block belongs to whoever reads the item from the queue; it is not freed here.
    const VOS_ErrorCode code = VOS_QueueAsyWrite(queue, &item, sizeof item);
    if (code != VOS_OK) {
        QelLogPrint(QEL_MODULE_DEC, QEL_LOG_WARNING, "Debug(Qel_WritetoQueue): VOS_QueueAsyWrite failed. error code:%u!",
                    code);
        // The item was not queued, so no reader will release the block.
        VOS_MemFree(QEL_MODULE_DEC, block);
        return QEL_PROGRESS_NOT_SENT;
    }
    QelLogPrint(QEL_MODULE_DEC, QEL_LOG_DEBUG, "Debug(Qel_WritetoQueue): Msg num(%u) in queue; write num:%u!",
                static_cast<unsigned>(waiting + 1), length);
    // Counted only after the queue took the item, so refused packs are not included.
    g_queuedBytes += length;
    EmptyPack(pack);
    return QEL_OK;
}

// Reports success without emptying the pack, unlike the other write functions: the bytes stay in
// it.
uint8_t WriteNullFileExit(void*, RawPack*, void*) { return QEL_OK; }

uint8_t SeekFileExit(void* handle, uint32_t mode, uint32_t origin, uint32_t offsetLow, uint32_t offsetHigh) {
    if (!handle) return QEL_NULL_POINTER;
    if (mode == 1) return QEL_OK;
    if (mode != 0) return QEL_INVALID_PARAMS;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 16 give 4294967312.
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (origin == 2 && offset == 0) {
        // To the end, before every write of a stream: one call.
        auto* file = static_cast<FILE*>(handle);
        // Buffered bytes must reach the file before the descriptor moves, or they would land at
        // the new position and the end would be measured without them.
        std::fflush(file);
        const int fd = ::fileno(file);
        // If the descriptor cannot be moved, control falls through to the general seek below,
        // which then decides the result.
        if (fd >= 0 && ::lseek(fd, 0, SEEK_END) >= 0) return QEL_OK;
    }
    int64_t before = 0;
    // The unsigned offset is handed over as signed, so both halves 0xFFFFFFFF arrive as -1, which
    // is how a position before the end is expressed with origin 2.
    const VOS_ErrorCode code = VOS_FsSeek(static_cast<FILE*>(handle), origin, static_cast<int64_t>(offset), &before);
    if (code != VOS_OK) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_ERROR, "Error:seek file (error code: %u; offset:%d; basepos:%u)!", code,
                    static_cast<int>(offset), static_cast<unsigned>(before));
        return QEL_SEEK_FAILED;
    }
    return QEL_OK;
}
