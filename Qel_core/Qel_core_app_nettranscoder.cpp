// The network transcoder (application type 18).
//
// A job decodes the UDP datagrams of its source channels (one decoder entity per source, all
// writing into the job's queue "NTQ" through one shared queue exit) and encodes what the queue
// holds for its destinations (one encoder entity per setting id, all reading "NTQ" through one
// shared queue entry; each with one network exit per destination address). Every call that
// touches the job list runs on the routine task.
#include "Qel_core_app_nettranscoder.h"

#include "Qel_core_common.h"
#include "Qel_core_dec.h"
#include "Qel_core_enc.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>


namespace {

// Memory taken and released here goes through the same module id, and so do the log lines. An
// entry, exit or entity created under M is also deleted under M.
constexpr uint32_t M = QEL_MODULE_ROUTINE;

// QelNetTranscoderState hands these values to its caller unchanged, so renumbering them changes
// what callers see. That function uses -1 for a job that does not exist, so no state may take that
// value.
constexpr int32_t ST_IDLE = 0;
constexpr int32_t ST_RUNNING = 1;
constexpr int32_t ST_PAUSED = 2;
// Set by StartNow when the graph could not be built. Neither StartNow nor StopNow accepts a job in
// this state; Qel_ResetNettrans still removes it, as it does not look at the state.
constexpr int32_t ST_FAILED = 4;

// The socket address of one entry or exit. A UDP entry writes each sender's address into its
// record and a network exit sends to its record, so each node has one of its own, aligned and
// kept until the job is deleted (the channel copy it was taken from may go earlier).
struct NetAddress {
    sockaddr_in Address;
    NetAddress* Next;
};

// One job on the g_jobs list. It owns its two channel lists, its queue, its shared nodes and its
// address records. The entities belong to the sessions hung on CB once those exist, and to
// StartNettranscoder's local chains before that.
struct NetTranscoder {
    uint32_t JobId;
    // Private copies of the caller's records, made by UpdateChannelSetsOnProp and
    // AddChannelSetOnProp, so the caller may free its lists once the call returns.
    ChannelSet* Sources;
    ChannelSet* Dests;
    // Null until StartNettranscoder gets that far, and null again after a stop or a failed start.
    // Other code tests it to learn whether the job has sessions.
    CoreCB* CB;
    int32_t State;
    uint32_t QueueId;
    NetTranscoder* Next;
    // The graph's shared nodes and the address records of its entries and exits.
    ExitNode* QueueExit;
    // Entities point at these two nodes without owning them. DeleteOwnNodes compares against these
    // fields to spare them, so they must stay set until the last entity is gone.
    EntryNode* QueueEntry;
    NetAddress* Addresses;
};

NetTranscoder* g_jobs = nullptr;  // routine task only
// Atomic because QelNetTranscoderCount reads it directly on the caller's thread, while the list
// itself is changed on the routine task.
std::atomic<uint16_t> g_jobCount{0};
std::atomic<ReportCallBack> g_statusCallback{nullptr};
// Stored on the thread that sets it and loaded on the routine task when a result arrives, hence
// atomic.
std::atomic<ResultCallBack> g_resultCallback{nullptr};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(M, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(M, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file, line);
}

NetTranscoder* FindNettranscoderById(uint32_t jobId) {
    for (NetTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->JobId == jobId) return job;
    }
    return nullptr;
}

// A job without a control block has a null CB, so the caller must rule out a null cb first, or
// such a job would match. Qel_ProcessResultNettrans does that.
NetTranscoder* FindNettranscoderByCB(const CoreCB* cb) {
    for (NetTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->CB == cb) return job;
    }
    return nullptr;
}

// The log shows the code as converted by QelExportCode, while the caller gets the unconverted one.
uint8_t NoJob(const char* description, const char* file, unsigned line) {
    LogFailure(QelExportCode(QEL_NO_SUCH_NET_TRANSCODER), description, file, line);
    return QEL_NO_SUCH_NET_TRANSCODER;
}

// ---------------------------------------------------------------- channel lists

void FreeChannels(ChannelSet** head) {
    // The link is read before its record is freed. The head ends up null, so a second call on the
    // same list does nothing.
    while (*head) {
        ChannelSet* next = (*head)->Next;
        VOS_MemFree(M, *head);
        *head = next;
    }
}

ChannelSet* CopyChannel(const ChannelSet& channel) {
    auto* copy = static_cast<ChannelSet*>(VOS_MemAlloc(M, VOS_MEMPT_HEAP_NO, sizeof(ChannelSet)));
    if (!copy) return nullptr;
    std::memcpy(copy, &channel, sizeof(ChannelSet));
    // The copied link still points into the caller's list. Clearing it makes the copy a list of
    // one that can be appended on its own.
    copy->Next = nullptr;
    return copy;
}

// The channel records are packed: their links are read and written through the record, never
// through a pointer to the link itself.
ChannelSet* LastChannel(ChannelSet* head) {
    while (head && head->Next) head = head->Next;
    // Null only for an empty list, which AppendChannel takes as the sign to set the head instead
    // of a link.
    return head;
}

void AppendChannel(ChannelSet** list, ChannelSet* channel) {
    if (ChannelSet* last = LastChannel(*list)) {
        last->Next = channel;
    } else {
        *list = channel;
    }
}

// Replaces the whole list by copies of `first`, in the same order. The old records are freed
// before copying starts, so `first` must not point into the list being replaced.
uint8_t UpdateChannelSetsOnProp(ChannelSet** list, const ChannelSet* first) {
    // Two empty lists are an error, but an empty `first` with a filled list is accepted and simply
    // clears it.
    if (!list || (!*list && !first)) return QEL_NULL_POINTER;
    FreeChannels(list);
    for (const ChannelSet* c = first; c; c = c->Next) {
        ChannelSet* copy = CopyChannel(*c);
        if (!copy) {
            // A partly copied list is dropped, so the list holds either all the new channels or
            // none. The old ones are gone in both cases.
            FreeChannels(list);
            return QEL_OUT_OF_MEMORY;
        }
        AppendChannel(list, copy);
    }
    return QEL_OK;
}

// Appends one copy, keeping channel ids unique within the list. With ids 3 and 5 present, adding 5
// returns QEL_CHANNEL_EXISTS and changes nothing, while adding 7 gives 3, 5, 7.
uint8_t AddChannelSetOnProp(ChannelSet** list, const ChannelSet* channel) {
    if (!list || !channel) return QEL_NULL_POINTER;
    const int32_t id = channel->ChannelId;
    for (const ChannelSet* c = *list; c; c = c->Next) {
        const int32_t existing = c->ChannelId;
        if (existing == id) return QEL_CHANNEL_EXISTS;
    }
    ChannelSet* copy = CopyChannel(*channel);
    if (!copy) return QEL_OUT_OF_MEMORY;
    AppendChannel(list, copy);
    return QEL_OK;
}

// Unlinks and frees the first record with the id. `before` trails one record behind, and while it
// is null the match is the head, so the list pointer itself has to move. An id that is not found
// gives QEL_FAILED.
uint8_t DelChannelSetOnProp(ChannelSet** list, int32_t channelId) {
    if (!list) return QEL_NULL_POINTER;
    ChannelSet* before = nullptr;
    for (ChannelSet* c = *list; c; before = c, c = c->Next) {
        const int32_t id = c->ChannelId;
        if (id != channelId) continue;
        if (before) {
            before->Next = c->Next;
        } else {
            *list = c->Next;
        }
        VOS_MemFree(M, c);
        return QEL_OK;
    }
    return QEL_FAILED;
}

// ---------------------------------------------------------------- jobs

const sockaddr_in* KeepAddress(NetTranscoder* job, const ChannelSet& channel) {
    auto* node = static_cast<NetAddress*>(VOS_MemAlloc(M, VOS_MEMPT_HEAP_NO, sizeof(NetAddress)));
    if (!node) return nullptr;
    std::memset(node, 0, sizeof *node);
    std::memcpy(&node->Address, channel.Address, sizeof node->Address);
    // New records go in at the head. Order does not matter here, since the list serves only to
    // free them.
    node->Next = job->Addresses;
    job->Addresses = node;
    return &node->Address;
}

// Builds a job with its channel copies and its queue, but no graph; StartNettranscoder adds that.
// Returns null on failure with the reason in outCode, and nothing of the job is then left on the
// list.
NetTranscoder* CreateOneNettranscoder(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests, uint8_t* outCode) {
    if (!sources || !dests || !outCode) {
        if (outCode) *outCode = QEL_INVALID_PARAMS;
        return nullptr;
    }
    *outCode = QEL_FAILED;
    auto* job = static_cast<NetTranscoder*>(VOS_MemAlloc(M, VOS_MEMPT_HEAP_NO, sizeof(NetTranscoder)));
    if (!job) return nullptr;
    std::memset(job, 0, sizeof *job);
    job->JobId = jobId;
    // Zeroing alone does not mark the queue as absent: DeleteOneNettranscoder compares with
    // VOS_INVALID_QUEUE to decide whether there is a queue to delete.
    job->QueueId = VOS_INVALID_QUEUE;
    // `tail` ends at the null link behind the last job. It keeps pointing there, so undo can take
    // the new job off by clearing that one link; this holds because nothing else is appended
    // meanwhile.
    NetTranscoder** tail = &g_jobs;
    while (*tail) tail = &(*tail)->Next;
    *tail = job;
    auto undo = [&](uint8_t code) {
        *tail = nullptr;
        // Either list may still be empty here, depending on which copy failed, and FreeChannels
        // accepts that.
        FreeChannels(&job->Sources);
        FreeChannels(&job->Dests);
        VOS_MemFree(M, job);
        *outCode = code;
        return nullptr;
    };
    if (UpdateChannelSetsOnProp(&job->Sources, sources) != 0 || UpdateChannelSetsOnProp(&job->Dests, dests) != 0)
        return undo(QEL_OUT_OF_MEMORY);
    VOS_QueueId queue = VOS_INVALID_QUEUE;
    // Its slots hold the queue items the decoders' queue exit writes (24 bytes with 64-bit pointers).
    if (VOS_QueueCreate("NTQ", 128, &queue, 0, QEL_QUEUE_ITEM_SIZE) != VOS_OK) return undo(QEL_TRANSCODER_QUEUE_FAILED);
    job->QueueId = queue;
    job->State = ST_IDLE;
    // Counted only once nothing can fail any more, so undo has no count to take back.
    g_jobCount.fetch_add(1);
    *outCode = QEL_OK;
    return job;
}

// Takes the job off the list and frees what it owns except the graph. StopNettranscoder must have
// run first if the job has a control block, because entries and exits use the address records and
// the queue released here.
uint8_t DeleteOneNettranscoder(NetTranscoder* job) {
    if (!job) return QEL_NULL_POINTER;
    if (!g_jobs) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(DeleteOneNettranscoder):nettranscoder not exist!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Walks the links rather than the jobs, so removing the first job needs no special case:
    // `link` is then g_jobs itself.
    NetTranscoder** link = &g_jobs;
    while (*link && *link != job) link = &(*link)->Next;
    if (!*link) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(DeleteOneNettranscoder):nettranscoder not exist!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    *link = job->Next;
    FreeChannels(&job->Sources);
    FreeChannels(&job->Dests);
    while (job->Addresses) {
        NetAddress* next = job->Addresses->Next;
        VOS_MemFree(M, job->Addresses);
        job->Addresses = next;
    }
    if (job->QueueId != VOS_INVALID_QUEUE) VOS_QueueDelete(job->QueueId);
    VOS_MemFree(M, job);
    uint16_t count = g_jobCount.load();
    // Lowers the count by one but never below zero, where an unsigned 16-bit value would wrap to
    // 65535. A failed exchange reloads `count`, so each retry works on the current value.
    while (count > 0 && !g_jobCount.compare_exchange_weak(count, static_cast<uint16_t>(count - 1))) {
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- graphs

// Deletes an entity's own entries and exits; the job's shared queue nodes stay.
void DeleteOwnNodes(const NetTranscoder* job, EntryNode* entries, ExitNode* exits) {
    // A decoder entity has its own entry and the shared queue exit; an encoder entity has the
    // shared queue entry and its own exits. Deleting a shared node here would pull it from under
    // the other entities.
    if (entries && entries != job->QueueEntry) DeleteEntryList(M, entries);
    if (exits && exits != job->QueueExit) DeleteExitList(M, exits);
}

// Pass the session that holds the entity, or null for both when it has not been put on one. The
// entity is removed from its session before its own nodes are deleted.
void DeleteEntityNow(NetTranscoder* job, Entity* entity, DecSession* dec, EncSession* enc) {
    // Both lists are read now because the entity must not be touched after its deletion below.
    EntryNode* entries = entity->Entries;
    ExitNode* exits = entity->Exits;
    if (dec) {
        QEL_DelEntityOnDecSession(entity, dec);
    } else if (enc) {
        QEL_DelEntityOnEncSession(entity, enc);
    } else {
        DeleteOneEntity(M, entity);
    }
    DeleteOwnNodes(job, entries, exits);
}

// For entities linked to each other but not yet handed to a session. The link is saved first, as
// deleting an entity takes its Next with it.
void DeleteChain(NetTranscoder* job, Entity* first) {
    while (first) {
        Entity* next = first->Next;
        DeleteEntityNow(job, first, nullptr, nullptr);
        first = next;
    }
}

// Only for when no entity is left, since all decoders write to the one node and all encoders read
// from the other. Clearing the fields makes a repeated call harmless.
void DeleteSharedNodes(NetTranscoder* job) {
    if (job->QueueExit) DeleteOneExit(M, job->QueueExit);
    if (job->QueueEntry) DeleteOneEntry(M, job->QueueEntry);
    job->QueueExit = nullptr;
    job->QueueEntry = nullptr;
}

// Takes the graph down from the outside in: entities with their own nodes, their session, the
// shared queue nodes, then the control block. The job, its channel lists and its queue remain for
// DeleteOneNettranscoder.
uint8_t StopNettranscoder(NetTranscoder* job) {
    if (!job) {
        LogInvalid("(StopNettranscoder): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (!job->CB) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StopNettranscoder): nettranscoder control block pointer: null! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (auto* dec = static_cast<DecSession*>(job->CB->DecSession)) {
        // The loop ends only because deleting an entity through its session also takes it off
        // dec->Entities, so the head is read afresh on each round.
        while (dec->Entities) {
            Entity* e = dec->Entities;
            DeleteEntityNow(job, e, dec, nullptr);
        }
        Qel_DeleteOneDecSession(dec);
        job->CB->DecSession = nullptr;
    }
    if (EncSession* enc = FirstEncSessionOf(job->CB)) {
        while (enc->Entities) DeleteEntityNow(job, enc->Entities, nullptr, enc);
        Qel_DeleteOneEncSession(enc);
    }
    DeleteSharedNodes(job);
    DeInitOneCB(job->CB);
    job->CB = nullptr;
    return QEL_OK;
}

// A UDP entry receiving on the channel's address and a decoder entity on it that writes into the
// job's queue.
Entity* CreateSourceEntity(NetTranscoder* job, const ChannelSet& channel, uint8_t* code, const char* op) {
    // A local copy gives the codec calls an ordinary aligned CodecSet to point at instead of one
    // inside the packed channel record.
    const CodecSet set = channel.Set;
    *code = static_cast<uint8_t>(OnSetCodecParam(&set));
    if (*code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): OnSetCodecParam failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        *code = QEL_FAILED;
        return nullptr;
    }
    // Taken from the job's own record, not from `channel`, which may be the caller's and need not
    // outlive this call.
    const sockaddr_in* address = KeepAddress(job, channel);
    if (!address) {
        *code = QEL_FAILED;
        return nullptr;
    }
    SourceRecord source{};
    source.StreamType = 4;
    const int32_t channelId = channel.ChannelId;
    // The entry carries the channel id as its own id. The address to receive on goes in as the
    // last argument, apart from the source record.
    EntryNode* entry = CreateOneEntry(M, static_cast<uint32_t>(channelId), ATTR_WORD_NET_ENTRY, code, &source, address);
    if (!entry) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneEntry failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // job->QueueExit must exist already. On failure only the entry is deleted below, as the queue
    // exit also serves the other sources.
    Entity* entity = CreateOneEntity(M, ATTR_WORD_DECODER, entry, job->QueueExit, &set, code);
    if (!entity) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneEntity failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        DeleteOneEntry(M, entry);
        *code = QEL_FAILED;
        return nullptr;
    }
    return entity;
}

ExitNode* CreateDestExit(NetTranscoder* job, const ChannelSet& channel, uint8_t* code) {
    const sockaddr_in* address = KeepAddress(job, channel);
    if (!address) {
        *code = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    const int32_t channelId = channel.ChannelId;
    // The exit's id is the channel id, and that is how Qel_DelDestNettrans later finds the entity.
    // The address travels through the parameter typed as a source record, so the cast is right
    // only together with EXIT_KIND_NET.
    return CreateOneExit(M, static_cast<uint32_t>(channelId), EXIT_KIND_NET, code, reinterpret_cast<const SourceRecord*>(address),
                         nullptr);
}

// An encoder entity on the shared queue entry with a network exit to the channel's address.
Entity* CreateDestEntity(NetTranscoder* job, const ChannelSet& channel, uint8_t* code, const char* op) {
    const CodecSet set = channel.Set;
    *code = static_cast<uint8_t>(OnSetCodecParam(&set));
    if (*code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): OnSetCodecParam failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    ExitNode* exit = CreateDestExit(job, channel, code);
    if (!exit) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneExit failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // job->QueueEntry must exist already. If this fails, only the new exit is deleted, because the
    // queue entry is shared by all encoders.
    Entity* entity = CreateOneEntity(M, ATTR_WORD_ENCODER, job->QueueEntry, exit, &set, code);
    if (!entity) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(%s): CreateOneEntity failed. Error code: %d . %s(%u)", op, *code, __FILE_NAME__, __LINE__);
        DeleteOneExit(M, exit);
        return nullptr;
    }
    return entity;
}

// Builds the graph in dependency order: queue exit, decoder entities, control block, decoder
// session, queue entry, encoder entities, encoder session. Then it starts decoding and encoding.
// Any failure goes through `fail`, which removes what has been built so far.
uint8_t StartNettranscoder(NetTranscoder* job) {
    if (!job) {
        LogInvalid("(StartNettranscoder): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    uint8_t code = 0;
    Entity* decFirst = nullptr;
    Entity* encFirst = nullptr;
    DecSession* dec = nullptr;
    EncSession* enc = nullptr;
    // Works at every stage because it looks at the current values. A null session means its
    // entities are still a local chain, otherwise the session holds them and they must be deleted
    // through it. The job and its channel copies are left in place.
    auto fail = [&](uint8_t failure) {
        if (enc) {
            while (enc->Entities) DeleteEntityNow(job, enc->Entities, nullptr, enc);
            Qel_DeleteOneEncSession(enc);
        } else {
            DeleteChain(job, encFirst);
        }
        if (dec) {
            while (dec->Entities) DeleteEntityNow(job, dec->Entities, dec, nullptr);
            Qel_DeleteOneDecSession(dec);
        } else {
            DeleteChain(job, decFirst);
        }
        DeleteSharedNodes(job);
        if (job->CB) {
            job->CB->DecSession = nullptr;
            DeInitOneCB(job->CB);
            job->CB = nullptr;
        }
        return failure;
    };

    // Setting the lowest bit keeps the random id from being zero: 0 becomes 1, 6 becomes 7. The
    // queue id is passed by address through the source record parameter, which goes with
    // EXIT_KIND_QUEUE.
    job->QueueExit = CreateOneExit(M, QelRandom32() | 1, EXIT_KIND_QUEUE, &code, reinterpret_cast<const SourceRecord*>(&job->QueueId),
                                   nullptr);
    if (!job->QueueExit) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): CreateOneExit failed. Error code: %d . %s(%u)", code, __FILE_NAME__,
                    __LINE__);
        return fail(QEL_FAILED);
    }
    // `last` is the end of the chain. While it is null the new entity becomes decFirst, afterwards
    // it is linked behind the previous one, so entities keep the order of the channels.
    Entity* last = nullptr;
    for (const ChannelSet* c = job->Sources; c; c = c->Next) {
        Entity* entity = CreateSourceEntity(job, *c, &code, "StartNettranscoder");
        if (!entity) return fail(code);
        (last ? last->Next : decFirst) = entity;
        last = entity;
    }
    uint8_t name[4];
    if (SubGetSessionName(2, name) != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): SubGetSessionName failed. Error code: %d . %s(%u)", 252, __FILE_NAME__,
                    __LINE__);
        return fail(QEL_FAILED);
    }
    if (!job->CB) {
        job->CB = InitOneCB(QEL_APP_NET_TRANSCODER);
        if (!job->CB) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): InitOneCB failed. %s(%u)", __FILE_NAME__, __LINE__);
            return fail(QEL_FAILED);
        }
    }
    dec = Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, decFirst, job->CB, 10);
    if (!dec) {
        // This creator has no code argument, so `code` may still be zero from the step before; the
        // log line should not show a success code.
        if (code == 0) code = QEL_FAILED;
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): Qel_CreateOneDecSession failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        return fail(QEL_FAILED);
    }
    // Stored on the control block so that StopNettranscoder, pausing and adding sources can reach
    // the session later.
    job->CB->DecSession = dec;
    // Opposite end of the same queue: the decoders' exit was given this QueueId too, which is what
    // joins the two halves of the job.
    job->QueueEntry = CreateOneEntry(M, QelRandom32() | 1, ATTR_WORD_QUEUE_ENTRY_BUFFER, &code,
                                     reinterpret_cast<const SourceRecord*>(&job->QueueId), nullptr);
    if (!job->QueueEntry) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): CreateOneEntry failed. Error code: %d . %s(%u)", code, __FILE_NAME__,
                    __LINE__);
        return fail(code);
    }
    // The chain starts anew for the encoders; otherwise the first one would be linked behind the
    // last decoder.
    last = nullptr;
    for (const ChannelSet* c = job->Dests; c; c = c->Next) {
        // Destinations with one setting id share that id's encoder entity.
        const int32_t settingId = c->Set.SettingId;
        Entity* same = nullptr;
        // Searches the encoders made so far in this loop. Destinations with setting ids 5, 7, 5
        // give two entities: the one for 5 with two exits and the one for 7 with one, so the
        // stream for 5 is encoded once and sent twice.
        for (Entity* e = encFirst; e && !same; e = e->Next) {
            const int32_t id = e->Set.SettingId;
            if (id == settingId) same = e;
        }
        if (same) {
            ExitNode* exit = CreateDestExit(job, *c, &code);
            if (!exit) {
                QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): CreateOneExit failed. Error code: %d . %s(%u)", code,
                            __FILE_NAME__, __LINE__);
                return fail(QEL_FAILED);
            }
            // The exit goes to the end of the entity's list, so exits keep the order of the
            // destinations.
            ExitNode** tail = &same->Exits;
            while (*tail) tail = &(*tail)->Next;
            *tail = exit;
            continue;
        }
        Entity* entity = CreateDestEntity(job, *c, &code, "StartNettranscoder");
        if (!entity) return fail(QEL_FAILED);
        (last ? last->Next : encFirst) = entity;
        last = entity;
    }
    if (SubGetSessionName(1, name) != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): SubGetSessionName failed. Error code: %d . %s(%u)", 252, __FILE_NAME__,
                    __LINE__);
        return fail(QEL_FAILED);
    }
    enc = Qel_CreateOneEncSession(name, ATTR_WORD_ENCODER, encFirst, job->CB, &code, 10);
    if (!enc) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartNettranscoder): Qel_CreateOneEncSession failed. Error code: %d . %s(%u)", code,
                    __FILE_NAME__, __LINE__);
        return fail(QEL_FAILED);
    }
    job->CB->EncSession = enc;
    code = StartOneDecSession(dec);
    if (code == 0) {
        // The encoder session is started under the encoder semaphore, and the wait for it is
        // bounded, so a busy encoder makes this start fail instead of blocking the routine task
        // for good. The semaphore is given back whether or not the session started.
        if (VOS_SmP(QelCoreEncSm(), 3000) != VOS_OK) {
            code = QEL_ENCODER_BUSY;
        } else {
            code = StartOneEncSession(enc);
            VOS_SmV(QelCoreEncSm());
        }
    }
    // The caller gets QEL_FAILED whichever of the two starts failed; the more exact code is not
    // passed on.
    if (code != 0) return fail(QEL_FAILED);
    return QEL_OK;
}

// Creates the job, or refills an idle one, and starts it. A job in any other state is refused
// before its lists are touched, so a second start with a running job's id leaves that job
// undisturbed.
uint8_t StartNow(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests) {
    NetTranscoder* job = FindNettranscoderById(jobId);
    if (job) {
        if (job->State != ST_IDLE) {
            QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StartNettrans): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        uint8_t code = UpdateChannelSetsOnProp(&job->Sources, sources);
        if (code == 0) code = UpdateChannelSetsOnProp(&job->Dests, dests);
        if (code != 0) {
            LogFailure(QelExportCode(code), "Qel_StartNettrans: UpdateChannelSetsOnProp failed.", __FILE_NAME__, __LINE__);
            return code;
        }
    } else {
        uint8_t code = QEL_FAILED;
        job = CreateOneNettranscoder(jobId, sources, dests, &code);
        if (!job) {
            LogFailure(QelExportCode(code), "(Qel_StartNettrans): CreateOneNettranscoder failed!", __FILE_NAME__, __LINE__);
            return code;
        }
    }
    const uint8_t code = StartNettranscoder(job);
    if (code != 0) {
        job->State = ST_FAILED;
        LogFailure(QelExportCode(code), "Qel_StartNettrans: StartNettranscoder failed.", __FILE_NAME__, __LINE__);
        return code;
    }
    job->State = ST_RUNNING;
    return QEL_OK;
}

// Once past the state check the job is deleted even if taking down its graph reported an error.
// The pointer is then dead, so a caller must read what it needs from the job beforehand.
uint8_t StopNow(NetTranscoder* job) {
    if (job->State != ST_RUNNING && job->State != ST_PAUSED) {
        QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StopNettrans): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    const uint8_t code = StopNettranscoder(job);
    DeleteOneNettranscoder(job);
    return code;
}

// Runs a job operation on the routine task: 176 when the job does not exist, else `op`.
template <typename Op>
uint8_t WithJob(uint32_t jobId, const char* noJobText, Op op) {
    // QelRunOnRoutine returns the operation's result, so the operation has finished by then. That
    // is why `op` may be captured by reference and why operations may use the caller's channel
    // pointer directly. Both returns are cast to int so that the lambda has one return type.
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, noJobText, &op] {
        NetTranscoder* job = FindNettranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob(noJobText, __FILE_NAME__, __LINE__));
        return static_cast<int>(op(job));
    }));
}

// A job without a control block (never started, or its start failed) has no sessions to change.
uint8_t NoSessions(const char* description) {
    LogFailure(QelExportCode(QEL_FAILED), description, __FILE_NAME__, __LINE__);
    return QEL_FAILED;
}

}  // namespace

uint8_t Qel_StartNettrans(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests) {
    if (jobId == 0 || !sources || !dests) {
        LogInvalid("(Qel_StartNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // Only the pointers are captured. The caller's lists must stay intact until this call returns,
    // by which time StartNow has made its copies.
    return static_cast<uint8_t>(QelRunOnRoutine([=] { return static_cast<int>(StartNow(jobId, sources, dests)); }));
}

uint8_t Qel_StopNettrans(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_StopNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_StopNettrans): nettranscoder does't exist!", [](NetTranscoder* job) { return StopNow(job); });
}

uint8_t Qel_PauseNettrans(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_PauseNettrans): nettranscoder does't exist!", [status](NetTranscoder* job) -> uint8_t {
        if (status != 1 && status != 2) {
            QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiletrans): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        if (!job->CB) return QEL_FAILED;
        // Status 1 resumes and 2 pauses; anything else was turned away above.
        const uint32_t sessionStatus = status == 1 ? SESSION_RUNNING : SESSION_PAUSED;
        if (QEL_SetEncSessionStatus(FirstEncSessionOf(job->CB), sessionStatus) != 0) {
            LogFailure(QelExportCode(QEL_FAILED), "Qel_PauseNettrans: QEL_SetEncSessionStatus failed.", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        if (QEL_SetDecSessionStatus(static_cast<DecSession*>(job->CB->DecSession), sessionStatus) != 0) {
            LogFailure(QelExportCode(QEL_FAILED), "Qel_PauseNettrans: QEL_SetDecSessionStatus failed.", __FILE_NAME__, __LINE__);
            return QEL_FAILED;
        }
        // Reached only when both sessions have taken the new status, so State does not report a
        // pause that one of them refused. StopNow accepts either state.
        job->State = status == 1 ? ST_RUNNING : ST_PAUSED;
        return QEL_OK;
    });
}

uint8_t Qel_AddSourceNettrans(uint32_t jobId, const ChannelSet* channel) {
    if (jobId == 0 || !channel) {
        LogInvalid("(Qel_AddSourceNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_AddSourceNettrans): nettranscoder does't exist!", [channel](NetTranscoder* job) -> uint8_t {
        // Checked before the channel list changes, so a job without a decoder session keeps its
        // list as it was.
        if (!job->CB || !job->CB->DecSession) return NoSessions("(Qel_AddSourceNettrans): nettranscoder has no sessions!");
        if (const uint8_t code = AddChannelSetOnProp(&job->Sources, channel); code != 0) {
            LogFailure(QelExportCode(code), "Qel_AddSourceNettrans: AddChannelSetOnProp failed.", __FILE_NAME__, __LINE__);
            return code;
        }
        uint8_t code = 0;
        Entity* entity = CreateSourceEntity(job, *channel, &code, "Qel_AddSourceNettrans");
        if (!entity) return code == QEL_OK ? static_cast<uint8_t>(QEL_FAILED) : code;
        auto* dec = static_cast<DecSession*>(job->CB->DecSession);
        // From here on the session holds the entity, and stopping the job deletes it there. Until
        // this succeeds it belongs to this function.
        code = QEL_AddEntityOnDecSession(entity, dec);
        if (code != 0) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_AddSourceNettrans): QEL_AddEntityOnDecSession failed. Error code: %d . %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            // Null sessions, because the entity did not get onto one. Its own entry goes with it,
            // while the job's queue exit stays for the other sources.
            DeleteEntityNow(job, entity, nullptr, nullptr);
            return QEL_FAILED;
        }
        return QEL_OK;
    });
}

uint8_t Qel_DelSourceNettrans(uint32_t jobId, int channelId) {
    if (jobId == 0 || channelId == 0) {
        LogInvalid("(Qel_DelSourceNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_DelSourceNettrans): nettranscoder does't exist!", [channelId](NetTranscoder* job) -> uint8_t {
        // The source's decoder entity stays on the session; its entry keeps its own address.
        DelChannelSetOnProp(&job->Sources, channelId);
        return QEL_OK;
    });
}

uint8_t Qel_AddDestNettrans(uint32_t jobId, const ChannelSet* channel) {
    if (jobId == 0 || !channel) {
        LogInvalid("(Qel_AddDestNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_AddDestNettrans): nettranscoder does't exist!", [channel](NetTranscoder* job) -> uint8_t {
        EncSession* enc = FirstEncSessionOf(job->CB);
        if (!enc) return NoSessions("(Qel_AddDestNettrans): nettranscoder has no sessions!");
        if (const uint8_t code = AddChannelSetOnProp(&job->Dests, channel); code != 0) {
            LogFailure(QelExportCode(code), "Qel_AddDestNettrans: AddChannelSetOnProp failed.", __FILE_NAME__, __LINE__);
            return code;
        }
        uint8_t code = 0;
        const int32_t settingId = channel->Set.SettingId;
        // Same sharing as in StartNettranscoder: a setting id that already has an encoder gets
        // just another exit, and a new id gets an encoder entity of its own.
        if (Entity* same = QEL_FindEncEntityByEntryID(settingId, enc)) {
            ExitNode* exit = CreateDestExit(job, *channel, &code);
            if (!exit) {
                QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_AddDestNettrans): CreateOneExit failed. Error code: %d . %s(%u)", code,
                            __FILE_NAME__, __LINE__);
                return QEL_FAILED;
            }
            if (Qel_AddEntryOnEncEntity(exit, same) != 0) {
                QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_AddDestNettrans): Qel_AddExitOnEncEntity failed. %s(%u)", __FILE_NAME__, __LINE__);
                // The exit has not joined the entity, so nothing else would delete it.
                DeleteOneExit(M, exit);
                return QEL_FAILED;
            }
            return QEL_OK;
        }
        Entity* entity = CreateDestEntity(job, *channel, &code, "Qel_AddDestNettrans");
        if (!entity) return QEL_FAILED;
        code = QEL_AddEntityOnEncSession(entity, enc);
        if (code != 0) {
            QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_AddDestNettrans): QEL_AddEntityOnEncSession failed. Error code: %d . %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            DeleteEntityNow(job, entity, nullptr, nullptr);
            return QEL_FAILED;
        }
        return QEL_OK;
    });
}

uint8_t Qel_DelDestNettrans(uint32_t jobId, int channelId) {
    if (jobId == 0 || channelId == 0) {
        LogInvalid("(Qel_DelDestNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_DelDestNettrans): nettranscoder does't exist!", [channelId](NetTranscoder* job) -> uint8_t {
        EncSession* enc = FirstEncSessionOf(job->CB);
        Entity* entity = enc ? QEL_FindEncEntityByExitID(static_cast<uint32_t>(channelId), enc) : nullptr;
        if (!entity) {
            QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(Qel_DelDestNettrans): destionation id nont found! %s(%u)", __FILE_NAME__,
                        __LINE__);
            // An id that is not found counts as success, so deleting a destination twice only
            // leaves a log line.
            return QEL_OK;
        }
        if (entity->Exits && !entity->Exits->Next) {
            // Its last destination: the entity goes with its exit (it cannot be deleted without one).
            ExitNode* exit = entity->Exits;
            // The exit pointer was saved first because the entity is gone after this call. Only
            // the exit is deleted next; the entity's entry is the shared queue entry, which other
            // encoders may be reading.
            QEL_DelEntityOnEncSession(entity, enc);
            DeleteExitList(M, exit);
            DelChannelSetOnProp(&job->Dests, channelId);
        } else {
            Qel_DelEntryOnEncEntity(static_cast<uint32_t>(channelId), entity);
        }
        return QEL_OK;
    });
}

uint8_t Qel_ResetNettrans() {
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        // Starts from the head each time, since the deletion moves g_jobs on to the next job until
        // none is left.
        while (g_jobs) {
            NetTranscoder* job = g_jobs;
            // StopNettranscoder rejects a job without a control block, so such a job goes straight
            // to deletion. The job's state plays no part here, unlike in StopNow.
            if (job->CB) StopNettranscoder(job);
            DeleteOneNettranscoder(job);
        }
        return static_cast<int>(QEL_OK);
    }));
}

uint8_t Qel_SetNettransStatCallBack(ReportCallBack callback) {
    g_statusCallback.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetNettransResultCallback(ResultCallBack callback) {
    g_resultCallback.store(callback);
    return QEL_OK;
}

uint16_t QelNetTranscoderCount() { return g_jobCount.load(); }

// Counts the entities on the routine task, so the lists cannot change during the walk. Either
// output pointer may be null. A job that does not exist gives -1 with both counts zero; one
// without a control block gives its state with zero counts.
int32_t QelNetTranscoderState(uint32_t jobId, int* decEntities, int* encEntities) {
    return QelRunOnRoutine([=] {
        const NetTranscoder* job = FindNettranscoderById(jobId);
        int dec = 0;
        int enc = 0;
        if (job && job->CB) {
            if (const auto* d = static_cast<const DecSession*>(job->CB->DecSession)) {
                for (const Entity* e = d->Entities; e; e = e->Next) ++dec;
            }
            if (const EncSession* s = FirstEncSessionOf(job->CB)) {
                for (const Entity* e = s->Entities; e; e = e->Next) ++enc;
            }
        }
        if (decEntities) *decEntities = dec;
        if (encEntities) *encEntities = enc;
        return job ? static_cast<int>(job->State) : -1;
    });
}

// Ends the job whose control block the message belongs to, then reports the result. It walks the
// job list directly, without QelRunOnRoutine, so it must itself be called on the routine task.
uint8_t Qel_ProcessResultNettrans(const QelTaskResultMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    NetTranscoder* job = FindNettranscoderByCB(cb);
    if (!job) return NoJob("(Qel_ProcessResultNettrans): nettranscoder does't exist!", __FILE_NAME__, __LINE__);
    // Saved now because StopNow frees the job, and the callback still needs the id.
    const uint32_t jobId = job->JobId;
    if (const uint8_t code = StopNow(job); code != 0)
        LogFailure(QelExportCode(code), "Qel_ProcessResultNettrans: Qel_StopNettrans failed.", __FILE_NAME__, __LINE__);
    const uint8_t result = msg->Result;
    // A zero result leaves the last error as it was.
    if (result != 0) QelSetLastError(result);
    // The callback is loaded once into a local, so it cannot change to null between the test and
    // the call. It runs after the stop, even if that reported an error.
    if (ResultCallBack callback = g_resultCallback.load()) callback(static_cast<int>(jobId), result);
    return QEL_OK;
}
