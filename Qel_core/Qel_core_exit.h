// Exits of the media graph: the sink side of an entity (an output file, a UDP destination, a
// message queue read by another entity's queue entry, or a null file for codecs that write their
// output file themselves). Each exit carries its own write function and, for files, a seek function.
#pragma once

#include "Qel_core_entry.h"

#include <cstdint>
#include <cstdio>
#include <netinet/in.h>

// Node kinds of exits.
constexpr int32_t EXIT_KIND_FILE = 0;
constexpr int32_t EXIT_KIND_AUDPLAY = 2;
constexpr int32_t EXIT_KIND_QUEUE = 3;
constexpr int32_t EXIT_KIND_NET = 4;
constexpr int32_t EXIT_KIND_NULLFILE = 5;

// A queue exit refuses more when this many messages wait.
constexpr int32_t QEL_QUEUE_EXIT_LIMIT = 30;

// The messages between a queue exit and a queue entry are QelQueueItem (Qel_core_func.h): their
// data blocks come from partition 1 of the decoder module (9) and the reader frees them.

struct FileExitBody {
    SourceRecord Dest;          // its path is the output file (division renames it)
    FILE* File;                 // opened "rb+"
    ExitSetting Setting;        // its embedded record names the path the exit was created with
    int32_t HasSetting;
    uint16_t PartNumber;        // division
    int32_t SilenceBytes;
    int32_t SilenceReached;
    int32_t WriteFailed;        // set by the first failed write; the exit's write context
};

struct QueueExitBody {
    uint32_t QueueId;
};

struct AudPlayDevSession;
struct QelAudPlayRequest;

// A playback exit queues its packs like a queue exit, on its device session's own queue, which
// the playback core plays from.
struct AudPlayExitBody {
    uint32_t QueueId;
    AudPlayDevSession* Session;
};

struct NetExitBody {
    sockaddr_in Address;
    int Socket;
};

struct NullExitBody {
    SourceRecord Dest;
    int32_t HasDest;
    ExitSetting Setting;
    int32_t HasSetting;
};

struct ExitNode {
    // head
    int32_t Kind;
    uint32_t Id;
    RawPack* OwnPack;           // exits keep none
    // body by kind
    union {
        FileExitBody File;
        QueueExitBody Queue;
        AudPlayExitBody AudPlay;
        NetExitBody Net;
        NullExitBody Null;
    } Body;
    // tail
    WriteToExitFn WriteToExit;
    SeekOnExitFn SeekOnExit;
    void* Handle;               // FILE*, socket, queue id
    void* Context;              // passed to WriteToExit
    ExitNode* Next;
};

// destination, by kind: the output file's record (file; optional for the null file); for a queue
// a record whose first uint32 is the queue id; for a network exit a sockaddr_in that must stay
// valid while the exit lives; for audio playback the QelAudPlayRequest of the device. Codes: 252
// and 253 bad arguments, 251 no memory, 250 file not created (an existing file is never truncated
// unless it is an engine temporary), 249 file not opened, 236 / 235 / 234 socket, option or bind
// failure, the playback session's code for audio playback.
ExitNode* CreateOneExit(uint32_t module, uint32_t nodeId, int32_t kind, uint8_t* outCode,
                        const SourceRecord* dest, const ExitSetting* setting);
ExitNode* SubCreateOneFileExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const SourceRecord* dest,
                               const ExitSetting* setting);
ExitNode* SubCreateOneAudPlayExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const QelAudPlayRequest* request);
ExitNode* SubCreateMsgQueueExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const uint32_t* queueId);
ExitNode* SubCreateOneNetExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const sockaddr_in* address);
ExitNode* SubCreateOneNullFileExit(uint32_t module, uint32_t nodeId, uint8_t* outCode, const SourceRecord* dest,
                                   const ExitSetting* setting);

// 0; 252 for null or a bad module; 255 for an unknown kind; 223 when the playback session could
// not be deleted (the node is freed all the same).
uint8_t DeleteOneExit(uint32_t module, ExitNode* exit);
uint8_t DeleteExitList(uint32_t module, ExitNode* head);

// Write and seek functions, reached through the node.
uint8_t WriteFileExit(void* handle, RawPack* pack, void* context);
uint8_t WriteNetExit(void* handle, RawPack* pack, void* context);
uint8_t Qel_WritetoQueue(void* handle, RawPack* pack, void* context);
uint8_t WriteNullFileExit(void* handle, RawPack* pack, void* context);
uint8_t SeekFileExit(void* handle, uint32_t mode, uint32_t origin, uint32_t offsetLow, uint32_t offsetHigh);
// Writes the pack at a byte offset of the file exit's file (one positioned write, the file's
// position left alone) and empties the pack; the codes of WriteFileExit.
uint8_t WriteFileExitAt(ExitNode* exit, RawPack* pack, uint64_t offset);

// Bytes queued by Qel_WritetoQueue since start.
uint64_t QelQueuedBytes();

// 1 for the one shared exit of a byte-range segmented download (a file exit whose setting has
// division method 7): the only exit whose writes are placed at a byte offset.
bool IsSharedSegmentExit(const ExitNode* exit);

// The destination path of a file or null-file exit; empty for others.
const char* ExitPath(const ExitNode* exit);

// Opens a created exit file "rb+" (fopen unless replaced). Returns the previous function; null
// restores fopen.
using QelExitOpenFn = FILE* (*)(const char* path, const char* mode);
QelExitOpenFn QelSetExitOpen(QelExitOpenFn fn);
