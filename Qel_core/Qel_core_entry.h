// Entries of the media graph: the source side of an entity (a local file, a network stream read
// through the stream reader, a UDP socket, a message queue fed by another entity's exit, or a null
// source). Each entry carries its own read function.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"
#include "Qel_core_func.h"
#include "StreamReader.h"

#include <cstdint>
#include <cstdio>
#include <netinet/in.h>

struct EncSession;
struct QelAudCapRequest;

// Reads up to `wanted` bytes into the entity pack and returns the bytes delivered. `step` is the
// calling core's step counter: in the step of its last read an entry hands out again what it read
// then (from its own raw pack), so one entry can feed several entities of a session.
using ReadFromEntryFn = QelReadFromEntryFn;
// Writes the whole pack; success empties it, a failure keeps it.
using WriteToExitFn = uint8_t (*)(void* handle, RawPack* pack, void* context);
// Mode 0 seeks to the 64-bit offset (low, high) from origin 0 (start) or 2 (end); mode 1 does
// nothing.
using SeekOnExitFn = uint8_t (*)(void* handle, uint32_t mode, uint32_t origin, uint32_t offsetLow,
                                 uint32_t offsetHigh);

// Node kinds of entries.
constexpr int32_t ENTRY_KIND_FILE = 0;
constexpr int32_t ENTRY_KIND_AUDCAP = 1;
constexpr int32_t ENTRY_KIND_QUEUE = 3;
constexpr int32_t ENTRY_KIND_NET = 4;
constexpr int32_t ENTRY_KIND_NULLFILE = 5;

// The segment record of a download's plan: which part of the source one segment task reads.
struct SegmentRecord {
    uint16_t Index;
    int32_t Finished;
    SourceRecord TmpFile;     // the segment's temporary file (time segments)
    uint64_t Start;           // bytes, or 100-ns units for time segments
    uint64_t Length;          // 0 = to the end
    int32_t DivisionFlag;     // nonzero: the output may be divided
    int32_t SkipMs;
    EncSession* Session;
    SegmentRecord* Next;
};

struct FileEntryBody {
    SourceRecord Source;      // its path is the file
    FILE* File;               // opened "rb"
    uint32_t LastStep;        // step of the last read
};

struct QueueEntryBody {
    uint32_t QueueId;
    uint32_t LastStep;
};

// Network entries are read through the stream reader (NetHttpEntryBody, HttpFlag 1, Qel_core_func.h)
// or from a UDP socket (HttpFlag 0); both bodies begin alike.
struct UdpEntryBody {
    void* Reader;                 // null
    int32_t HttpFlag;             // 0
    sockaddr_in Address;          // the local address bound
    int Socket;
    sockaddr_in* SenderAddress;   // the caller's record that receives each sender's address
    uint32_t LastStep;
};

struct NullEntryBody {
    SourceRecord Source;
};

struct AudCapDevSession;

struct AudCapEntryBody {
    AudCapDevSession* Session;    // the open capture device
    uint32_t LastStep;
};

struct EntryNode {
    // head
    int32_t Kind;
    uint32_t Id;
    RawPack* OwnPack;             // from CreateRawPack; null for null-file entries
    // body by kind
    union {
        FileEntryBody File;
        QueueEntryBody Queue;
        NetHttpEntryBody Http;
        UdpEntryBody Udp;
        NullEntryBody Null;
        AudCapEntryBody AudCap;
    } Body;
    // tail
    WriteToExitFn WriteToExit;    // null in entries
    ReadFromEntryFn ReadFromEntry;
    uintptr_t Handle;             // FILE*, socket, queue id or reader handle
    void* Context;                // passed to ReadFromEntry
    EntryNode* Next;
};

// A socket kept in a node's handle slot (never 0, even for descriptor 0).
inline uintptr_t SocketToHandle(int socket) { return static_cast<uintptr_t>(socket) + 1; }
inline int HandleToSocket(uintptr_t handle) { return static_cast<int>(handle - 1); }

// 1 for a network entry read through the stream reader.
inline bool IsHttpEntry(const EntryNode* entry) {
    return entry && entry->Kind == ENTRY_KIND_NET && entry->Body.Http.HttpFlag == 1;
}

// extra, by kind: file, a const uint64_t* start offset (null: 0); HTTP, a const SegmentRecord* or
// null; UDP, the const sockaddr_in* local address to bind and receive on, which must stay valid
// while the entry lives (it receives each sender's address); audio capture, the const
// QelAudCapRequest* device and format (none: 216); queue, unused, and `source` then
// points at a record whose first uint32 is the queue id.
// Codes: 252 and 253 bad arguments, 251 no memory, 249 file not opened, 194 Filter_Create
// refused, 236 / 235 / 234 socket, option or bind failure, 216 audio capture not available.
EntryNode* CreateOneEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                          const SourceRecord* source, const void* extra);
EntryNode* SubCreateOneFileEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                 const SourceRecord* source, const uint64_t* startOffset);
EntryNode* SubCreateOneNetHttpEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                    const SourceRecord* source, const SegmentRecord* segment);
EntryNode* SubCreateOneNetUDPEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                   const SourceRecord* source, const sockaddr_in* local);
EntryNode* SubCreateOneAudCapEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                   const SourceRecord* source, const QelAudCapRequest* request);
EntryNode* SubCreateMsgQueueEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                  const uint32_t* queueId);
EntryNode* SubCreateOneNullFileEntry(uint32_t module, uint32_t nodeId, uint32_t attrWord, uint8_t* outCode,
                                     const SourceRecord* source);

// 0; 252 for null or a bad module; 255 for an unknown kind.
uint8_t DeleteOneEntry(uint32_t module, EntryNode* entry);
uint8_t DeleteEntryList(uint32_t module, EntryNode* head);

// Read functions, reached through the node. Out code 0 after data; 241 at the end of a file;
// 247 when reading the file failed; 239 for the null entry; 252 for a refused call.
uint32_t ReadFileEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                       uint32_t step, uint8_t* outCode);
uint32_t ReadUdpEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                      uint32_t step, uint8_t* outCode);
uint32_t ReadQueueEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                        uint32_t step, uint8_t* outCode);
uint32_t ReadAudCapEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                         uint32_t step, uint8_t* outCode);
uint32_t ReadNullFileEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                           uint32_t step, uint8_t* outCode);

// The path an entry reads: its SourceRecord text (file, null file, HTTP); empty for others.
const char* EntryPath(const EntryNode* entry);
