// Small routines shared by the engine's modules.
#include "Qel_core_func.h"

#include "Qel_core_log.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kOk = QEL_OK;

// ------------------------------------------------------------------ text helpers

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Changes only the ASCII letters A to Z, whatever the locale; bytes from 0x80 up, as in UTF-8
// sequences, come back unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

bool ContainsNoCase(std::string_view text, std::string_view part) {
    // An empty part counts as contained in any text, an empty one included.
    if (part.empty()) return true;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), part)) return true;
    }
    return false;
}

// Turns null into an empty view, so the predicates below that go through it answer for null as
// they do for an empty text.
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The length of the longest prefix of `text` of at most `max` bytes that does not end inside a
// UTF-8 sequence.
size_t Utf8Cut(std::string_view text, size_t max) {
    if (text.size() <= max) return text.size();
    // text[n] is the first byte that would be dropped. While it is a continuation byte (10xxxxxx)
    // the cut moves back, until it stands before a lead byte. Example: the bytes 61 C3 A9 with max
    // 2 have A9 at index 2, so n becomes 1; C3 there is a lead byte, and only the 61 is kept.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return n;
}

// Writes `text` into `out` (cut to the buffer, never inside a UTF-8 sequence).
void CopyOut(std::string_view text, char* out, size_t outSize) {
    // outSize must be at least 1, because 0 would wrap to a huge limit; the callers refuse 0
    // first. One byte is held back for the terminator.
    const size_t n = Utf8Cut(text, outSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The text up to its first '?'.
std::string_view BeforeQuery(std::string_view text) {
    const size_t q = text.find('?');
    return q == std::string_view::npos ? text : text.substr(0, q);
}

// Where the last path segment of `text` (no query) begins. For a URL the host is no segment: a
// URL without a path has none (the result is the text's length).
size_t LastSegmentStart(std::string_view text) {
    size_t pathStart = 0;
    const size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) {
        const size_t slash = text.find_first_of("/\\", scheme + 3);
        if (slash == std::string_view::npos) return text.size();
        pathStart = slash;
    }
    // i is one past the byte under test, so the last one tested is the slash at pathStart itself
    // and the unsigned counter does not go below zero.
    for (size_t i = text.size(); i > pathStart; --i) {
        if (IsSep(text[i - 1])) return i;
    }
    return pathStart;
}

// Position of the extension's dot in the last segment of `text` (no query), or npos.
size_t ExtensionDot(std::string_view text) {
    const size_t start = LastSegmentStart(text);
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    return dot;
}

// The extension of the last path segment of `text` cut at '?'; empty when it has none.
std::string_view Extension(std::string_view text) {
    // The query goes first, so that its own dots and slashes cannot mislead the search:
    // "a.mp3?f=x.wav" gives "mp3".
    text = BeforeQuery(text);
    const size_t dot = ExtensionDot(text);
    return dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
}

bool ExtIsOneOf(std::string_view ext, std::initializer_list<std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return EqualsNoCase(ext, e); });
}

bool IsControl(unsigned char c) { return c < 0x20u || c == 0x7Fu; }

// Cuts a text in place to `max` bytes, never inside a UTF-8 sequence.
void CutInPlace(char* text, size_t max) { text[Utf8Cut(text, max)] = '\0'; }

constexpr size_t kNameMax = 255;   // bytes of one file name
constexpr size_t kTextMax = 259;   // bytes of the old fixed name buffers, terminator excluded

// Works in place and leaves the text no longer than it was: bad characters become spaces, the ends
// are trimmed, and the result is cut to kNameMax bytes. The strict form also replaces dots and
// every byte outside ASCII.
void CleanTitle(char* text, bool strict) {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // strchr would also match the terminator, but the loop ends before it gets there. Taking c
        // as unsigned keeps UTF-8 bytes from looking like control characters.
        const bool bad = std::strchr("\"*/:<>?\\|", *p) != nullptr || IsControl(c) ||
                         (strict && (*p == '.' || c >= 0x80u));
        if (bad) *p = ' ';
    }
    TrimSpaces(text);
    CutInPlace(text, kNameMax);
    // Trimmed a second time because the cut can leave a space at the new end.
    TrimSpaces(text);
    // These two names mean directories to the file system, so they become "_" and "__" and can
    // serve as file names.
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        for (char* p = text; *p; ++p) *p = '_';
    }
}

// ------------------------------------------------------------------ source nodes

void CopySourceNode(SourceNode* to, const SourceNode* from) {
    // Only the record is copied. The link is cleared because the original's link would tie the
    // copy into the original's chain.
    std::memcpy(&to->Source, &from->Source, sizeof(SourceRecord));
    to->Next = nullptr;
}

// A copy of the whole chain, or null (nothing left allocated) when memory runs out.
SourceNode* CopySourceChain(const SourceNode* first, int allotMethod, bool* failed) {
    // An empty chain also gives null, so callers must look at `failed` to tell it from a lack of
    // memory.
    SourceNode* head = nullptr;
    SourceNode* last = nullptr;
    *failed = false;
    for (const SourceNode* p = first; p; p = p->Next) {
        SourceNode* copy = NewSourceNode(allotMethod);
        if (!copy) {
            // head already holds every copy linked so far, so freeing from it releases the partial
            // chain.
            FreeSourFilesOnFileList(&head, allotMethod);
            *failed = true;
            return nullptr;
        }
        CopySourceNode(copy, p);
        if (last) {
            last->Next = copy;
        } else {
            head = copy;
        }
        last = copy;
    }
    return head;
}

// ------------------------------------------------------------------ codec-setting nodes

CodecSetNode* NewCodecSetNode() {
    void* p = VOS_MemAlloc(QEL_MODULE_ROUTINE, VOS_MEMPT_HEAP_NO, sizeof(CodecSetNode));
    // The block is cleared by hand here, so a new node starts with a null link and an empty Dest.
    if (p) std::memset(p, 0, sizeof(CodecSetNode));
    return static_cast<CodecSetNode*>(p);
}

void FreeCodecSetNode(CodecSetNode* node) {
    if (node) VOS_MemFree(QEL_MODULE_ROUTINE, node);
}

// Follows the contract of CopySourceChain: null with `failed` unset means an empty list, null with
// it set means memory ran out and the partial copy has been freed.
CodecSetNode* CopyCodecSetList(const CodecSetNode* first, bool* failed) {
    CodecSetNode* head = nullptr;
    CodecSetNode* last = nullptr;
    *failed = false;
    for (const CodecSetNode* p = first; p; p = p->Next) {
        CodecSetNode* copy = NewCodecSetNode();
        if (!copy) {
            FreeCodecSetList(&head);
            *failed = true;
            return nullptr;
        }
        std::memcpy(&copy->Set, &p->Set, sizeof(CodecSet));
        std::memcpy(&copy->Dest, &p->Dest, sizeof(SourceRecord));
        copy->Next = nullptr;
        if (last) {
            last->Next = copy;
        } else {
            head = copy;
        }
        last = copy;
    }
    return head;
}

// ------------------------------------------------------------------ index-record handles

// The records NewIndexRecord made, by handle. A handle is the slot number plus one in its low 24
// bits and the slot's reuse count in its high 8 bits, so a handle kept past its record's free
// names nothing rather than a later record.
class IndexRecordTable {
public:
    IndexRecord* Make() {
        // Held for the whole operation, as the slot choice, the handle and the address map must
        // change together.
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            uint32_t slot;
            if (!m_free.empty()) {
                // Freed slots are reused before the table grows, the most recently freed one
                // first.
                slot = m_free.back();
                m_free.pop_back();
            } else {
                // The slot number plus one has to fit in the handle's low 24 bits; one slot more
                // would spill into the reuse count.
                if (m_records.size() >= kMaxSlots) return nullptr;
                slot = static_cast<uint32_t>(m_records.size());
                // The three vectors share one index, so they grow together.
                m_records.emplace_back();
                m_handles.push_back(0);
                m_uses.push_back(0);
            }
            auto record = std::make_unique<IndexRecord>();
            // A zero Next ends a list, since handle 0 names no record.
            std::memset(record.get(), 0, sizeof(IndexRecord));
            // Example: slot 4 on its first use gives handle 5. After one free its reuse count is
            // 1, so the next record there gets 0x01000005 and the old 5 no longer matches.
            const uint32_t handle = (static_cast<uint32_t>(m_uses[slot]) << 24) | (slot + 1);
            m_byAddress.emplace(record.get(), handle);
            m_handles[slot] = handle;
            m_records[slot] = std::move(record);
            // The pointer stays valid until Free: growth of the vector moves the owning pointers,
            // not the records themselves.
            return m_records[slot].get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    uint32_t HandleOf(const IndexRecord* record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pointer serves only as a key and is not followed, so an address the table does not
        // know simply gives 0.
        auto it = m_byAddress.find(record);
        return it == m_byAddress.end() ? 0 : it->second;
    }

    IndexRecord* At(uint32_t handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t slot = (handle & 0xFFFFFFu);
        // Comparing the whole handle, not just the slot, is what turns away a stale one. A freed
        // slot holds 0, which cannot match because the slot part is already known to be nonzero.
        if (slot == 0 || slot > m_records.size() || m_handles[slot - 1] != handle) return nullptr;
        return m_records[slot - 1].get();
    }

    void Free(uint32_t handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t slot = (handle & 0xFFFFFFu);
        if (slot == 0 || slot > m_records.size() || m_handles[slot - 1] != handle) return;
        // The map entry goes first because its key is the record's address, which is lost after
        // the reset.
        m_byAddress.erase(m_records[slot - 1].get());
        m_records[slot - 1].reset();
        m_handles[slot - 1] = 0;
        // Raising the count here gives the next record in this slot a different handle.
        ++m_uses[slot - 1];
        m_free.push_back(slot - 1);
    }

    // An upper bound of the length of any list (guards walks against a corrupted link).
    size_t Live() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts the live records. A list of distinct records cannot be longer, so a walk that
        // takes more steps has met a cycle.
        return m_byAddress.size();
    }

private:
    static constexpr size_t kMaxSlots = 0xFFFFFFu;
    // Guards the table alone. The Next links inside the records are read and written after the
    // lock is released, so callers that share one list must serialise their changes to it.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<IndexRecord>> m_records;
    std::vector<uint32_t> m_handles;
    std::vector<uint8_t> m_uses;
    std::vector<uint32_t> m_free;
    // The way back from a record's address to its handle; it holds live records only.
    std::unordered_map<const IndexRecord*, uint32_t> m_byAddress;
};

IndexRecordTable& IndexRecords() {
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static IndexRecordTable table;
    return table;
}

}  // namespace

// ================================================================== source chains

SourceNode* NewSourceNode(int allotMethod) {
    // A nonzero allotMethod takes the node from the C heap, 0 from the VOS allocator. The node
    // must be freed with the same value, and all nodes of one chain must share it, because a chain
    // is freed with a single value.
    void* p = allotMethod != 0 ? std::calloc(1, sizeof(SourceNode))
                               : VOS_MemAlloc(QEL_MODULE_ROUTINE, VOS_MEMPT_HEAP_NO, sizeof(SourceNode));
    if (p && allotMethod == 0) std::memset(p, 0, sizeof(SourceNode));
    return static_cast<SourceNode*>(p);
}

// Frees this node only; a chain behind it is left alone, so unlink the node or save its Next
// first.
void FreeSourceNode(SourceNode* node, int allotMethod) {
    if (!node) return;
    if (allotMethod != 0) {
        std::free(node);
    } else {
        VOS_MemFree(QEL_MODULE_ROUTINE, node);
    }
}

void FreeSourFilesOnFileList(SourceNode** head, int allotMethod) {
    if (!head) return;
    // The caller's head is cleared before the walk, so it does not point at freed nodes
    // afterwards.
    SourceNode* p = *head;
    *head = nullptr;
    while (p) {
        // Read before the node is freed, because the link lives inside it.
        SourceNode* next = p->Next;
        FreeSourceNode(p, allotMethod);
        p = next;
    }
}

// Links the node itself, without a copy, so the list takes it over. A node already in the list is
// left where it is and counts as success.
int AppendSourceNode(SourceNode* node, SourceNode** head) {
    if (!node || !head) return QEL_NULL_POINTER;
    SourceNode* last = nullptr;
    for (SourceNode* p = *head; p; p = p->Next) {
        if (p == node) return kOk;
        last = p;
    }
    // Exactly one node is appended; whatever followed it before is cut off and stays with the
    // caller.
    node->Next = nullptr;
    if (last) {
        last->Next = node;
    } else {
        *head = node;
    }
    return kOk;
}

// Takes the node out without freeing it, so the caller owns it again. A node that is not in the
// list gives QEL_FAILED and keeps its link.
int UnlinkSourceNode(SourceNode* node, SourceNode** head) {
    if (!node || !head || !*head) return QEL_NULL_POINTER;
    SourceNode* prev = nullptr;
    for (SourceNode* p = *head; p; prev = p, p = p->Next) {
        if (p != node) continue;
        if (prev) {
            prev->Next = p->Next;
        } else {
            *head = p->Next;
        }
        node->Next = nullptr;
        return kOk;
    }
    return QEL_FAILED;
}

int CountSourceNodes(const SourceNode* first) {
    int n = 0;
    for (const SourceNode* p = first; p; p = p->Next) ++n;
    return n;
}

int AddSourFilesOnFileList(const SourceNode* chain, SourceNode** head, int allotMethod) {
    if (!chain || !head) return QEL_NULL_POINTER;
    bool failed = false;
    // The copy is complete before the list is touched. A failure therefore leaves the list as it
    // was, and a list can be appended to itself without the walk running on into the new nodes.
    SourceNode* copy = CopySourceChain(chain, allotMethod, &failed);
    if (failed) return QEL_OUT_OF_MEMORY;
    if (!*head) {
        *head = copy;
        return kOk;
    }
    SourceNode* last = *head;
    while (last->Next) last = last->Next;
    last->Next = copy;
    return kOk;
}

int UpdateSourFilesOnFileList(SourceNode** head, const SourceNode* first, int allotMethod) {
    if (!head) return QEL_NULL_POINTER;
    // Copied before the old chain goes, so `first` may be a node of it.
    bool failed = false;
    SourceNode* copy = CopySourceChain(first, allotMethod, &failed);
    // The old chain goes even when the copy failed, so after QEL_OUT_OF_MEMORY the list is empty,
    // not unchanged. A null `first` empties it with success.
    FreeSourFilesOnFileList(head, allotMethod);
    if (failed) return QEL_OUT_OF_MEMORY;
    *head = copy;
    return kOk;
}

// ================================================================== codec-setting lists

int UpdateCodeSetsOnList(CodecSetNode** head, const CodecSetNode* first) {
    if (!head) return QEL_NULL_POINTER;
    bool failed = false;
    // Copied before the old list is freed, so `first` may point into that list. As with the source
    // chains, running out of memory leaves the list empty.
    CodecSetNode* copy = CopyCodecSetList(first, &failed);
    FreeCodecSetList(head);
    if (failed) return QEL_OUT_OF_MEMORY;
    *head = copy;
    return kOk;
}

// Keeps setting ids unique: the whole list is searched before anything is allocated, and an id
// already there gives QEL_SETTING_EXISTS without replacing the stored set.
int AddCodecSetOnList(CodecSetNode** head, const CodecSet* set) {
    if (!head || !set) return QEL_NULL_POINTER;
    const int32_t id = set->SettingId;
    CodecSetNode* last = nullptr;
    for (CodecSetNode* p = *head; p; p = p->Next) {
        if (p->Set.SettingId == id) return QEL_SETTING_EXISTS;
        last = p;
    }
    CodecSetNode* node = NewCodecSetNode();
    if (!node) return QEL_OUT_OF_MEMORY;
    // Only the set is filled in; the node's Dest keeps the zeros from NewCodecSetNode.
    std::memcpy(&node->Set, set, sizeof(CodecSet));
    if (last) {
        last->Next = node;
    } else {
        *head = node;
    }
    return kOk;
}

// Removes and frees the first node with this id. Unlike UnlinkSourceNode, it leaves the caller
// nothing to free.
int DelCodecSetFromList(int32_t settingId, CodecSetNode** head) {
    if (!head || !*head) return QEL_NULL_POINTER;
    CodecSetNode* prev = nullptr;
    for (CodecSetNode* p = *head; p; prev = p, p = p->Next) {
        if (p->Set.SettingId != settingId) continue;
        if (prev) {
            prev->Next = p->Next;
        } else {
            *head = p->Next;
        }
        FreeCodecSetNode(p);
        return kOk;
    }
    return QEL_FAILED;
}

void FreeCodecSetList(CodecSetNode** head) {
    if (!head) return;
    CodecSetNode* p = *head;
    *head = nullptr;
    while (p) {
        CodecSetNode* next = p->Next;
        FreeCodecSetNode(p);
        p = next;
    }
}

// ================================================================== ASF index records

IndexRecord* NewIndexRecord() { return IndexRecords().Make(); }

uint32_t IndexRecordHandle(const IndexRecord* record) { return record ? IndexRecords().HandleOf(record) : 0; }

IndexRecord* IndexRecordAt(uint32_t handle) { return handle ? IndexRecords().At(handle) : nullptr; }

// Returns 1 when the record is in the list afterwards, be it newly added or there before, and 0
// when it could not be added.
int AppendIndexRecord(IndexRecord* record, uint32_t* head) {
    if (!record || !head) return 0;
    const uint32_t handle = IndexRecordHandle(record);
    // A record that did not come from NewIndexRecord, or was freed since, has no handle and cannot
    // be linked, because lists hold handles and not pointers.
    if (!handle) return 0;
    IndexRecord* last = nullptr;
    // At most one step for each live record, so a link that leads back into the list cannot keep
    // the walk going for ever.
    size_t budget = IndexRecords().Live();
    for (IndexRecord* p = IndexRecordAt(*head); p && budget > 0; p = IndexRecordAt(p->Next), --budget) {
        if (p == record) return 1;
        last = p;
    }
    record->Next = 0;
    if (last) {
        last->Next = handle;
    } else {
        *head = handle;
    }
    return 1;
}

// Only unlinks: the record stays live in the table and keeps its handle until it is freed.
int UnlinkIndexRecord(IndexRecord* record, uint32_t* list) {
    if (!record || !list) return 0;
    IndexRecord* prev = nullptr;
    size_t budget = IndexRecords().Live();
    for (IndexRecord* p = IndexRecordAt(*list); p && budget > 0; prev = p, p = IndexRecordAt(p->Next), --budget) {
        if (p != record) continue;
        const uint32_t next = p->Next;
        if (prev) {
            prev->Next = next;
        } else {
            *list = next;
        }
        record->Next = 0;
        return 1;
    }
    return 0;
}

void FreeIndexRecords(uint32_t* list) {
    if (!list) return;
    uint32_t handle = *list;
    *list = 0;
    // Fixed before the first free. Each round frees one record, so this many rounds are enough for
    // any list.
    size_t budget = IndexRecords().Live();
    while (budget-- > 0) {
        IndexRecord* p = IndexRecordAt(handle);
        // Handle 0 ends the list in the normal way; a handle whose record is already gone stops
        // the walk as well.
        if (!p) break;
        const uint32_t next = p->Next;
        IndexRecords().Free(handle);
        handle = next;
    }
}

int FreeAsfIndexInfo(AsfIndexInfo* info) {
    if (!info) return QEL_NULL_POINTER;
    for (AsfStreamIndex& slot : info->Streams) {
        // FreeIndexRecords clears only this local head; the slot's own head is zeroed by the
        // memset after the loop. That memset must come last, or the lists could no longer be
        // reached.
        uint32_t head = slot.ListHead;
        FreeIndexRecords(&head);
    }
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "free  index record.");
    std::memset(info, 0, sizeof(AsfIndexInfo));
    return kOk;
}

// Merges the parser's current state into the kept one: the counters are overwritten, while each
// stream's list of key records grows by at most one record per call.
int UpdateAsfIndexInfo(const AsfIndexInfo* current, AsfIndexInfo* kept) {
    if (!current || !kept) return QEL_NULL_POINTER;
    constexpr size_t kCounters = 6 * sizeof(uint32_t);
    // Relies on the six counters being the first fields of AsfIndexInfo, without gaps.
    std::memcpy(kept, current, kCounters);
    kept->UnknownStreamPackets = current->UnknownStreamPackets;

    constexpr uint8_t kKeyRecord = 2;
    for (size_t i = 0; i < 16; ++i) {
        const AsfStreamIndex cur = current->Streams[i];
        // Changes are made on this copy and stored at the end of the round. When memory runs out,
        // this slot and the later ones stay as they were, while the counters and earlier slots are
        // already updated.
        AsfStreamIndex k = kept->Streams[i];
        // Example: with a key record of time stamp 1000 kept, seeing 1000 again adds nothing and
        // seeing 1500 adds a record. A record of another kind in between replaces the kept one, so
        // the next key record is added whatever its time stamp.
        const IndexRecord seen = cur.LastRecord;
        const IndexRecord keptSeen = k.LastRecord;
        // A key record with a new time stamp, or the first key record of the stream.
        if (seen.Kind == kKeyRecord && (seen.TimeStamp != keptSeen.TimeStamp || keptSeen.Kind != kKeyRecord)) {
            IndexRecord* record = NewIndexRecord();
            if (!record) return QEL_OUT_OF_MEMORY;
            // Just these four fields are carried over; the others keep the zeros NewIndexRecord
            // gave them, and AppendIndexRecord sets the link.
            record->StreamNumber = seen.StreamNumber;
            record->TimeStamp = seen.TimeStamp;
            record->Offset = seen.Offset;
            record->PacketCount = seen.PacketCount;
            uint32_t head = k.ListHead;
            AppendIndexRecord(record, &head);
            k.ListHead = head;
            k.IndexEntryCount = k.IndexEntryCount + 1;
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG,
                        "malloc a new index record. streamno: %u; ts:%u; offset:%u; packets:%u; num_indices:%u",
                        static_cast<unsigned>(seen.StreamNumber), static_cast<unsigned>(seen.TimeStamp),
                        static_cast<unsigned>(seen.Offset), static_cast<unsigned>(seen.PacketCount),
                        static_cast<unsigned>(k.IndexEntryCount));
        }
        // The slot's own fields; the kept list and its count stay the engine's.
        k.StreamNumber = cur.StreamNumber;
        std::memcpy(k.Reserved6, cur.Reserved6, sizeof k.Reserved6);
        k.MaxPacketSpan = cur.MaxPacketSpan;
        k.LastRecord = seen;
        // LastRecord is a snapshot and not a member of a list, so it must not carry a link into
        // one.
        k.LastRecord.Next = 0;
        kept->Streams[i] = k;
    }
    return kOk;
}

// ================================================================== byte buffers

RawPack* CreateRawPack(uint32_t module, uint32_t attribute) {
    // Mode 1 gives a pack with its own zeroed buffer; mode 2 gives only the header, with null Data
    // and a Capacity of 0, so users must check for a buffer before writing.
    if (!IsEngineModule(module) || CheckPackAttribute(attribute) != 0) return nullptr;
    auto* pack = static_cast<RawPack*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, sizeof(RawPack)));
    if (!pack) return nullptr;
    std::memset(pack, 0, sizeof(RawPack));
    if (AttrPackMode(attribute) == 1) {
        // Media kind 1 gets 400 KiB (400 * 1024 = 409600), the other kinds 64 KiB.
        const uint32_t size = AttrMediaKind(attribute) == 1 ? 409600u : 65536u;
        auto* data = static_cast<uint8_t*>(VOS_MemAlloc(module, VOS_MEMPT_HEAP_NO, size));
        if (!data) {
            // Without its buffer a mode 1 pack is of no use, so the header is given back instead
            // of returning half a pack.
            VOS_MemFree(module, pack);
            return nullptr;
        }
        std::memset(data, 0, size);
        pack->Data = data;
        pack->Capacity = size;
    }
    // Runs last, so that it sees the final Data and Capacity.
    UpdatePackState(pack);
    return pack;
}

int FreeRawPack(uint32_t module, RawPack* pack) {
    if (!IsEngineModule(module) || !pack) return QEL_INVALID_PARAMS;
    // Goes before the header, which holds the only pointer to it. Both blocks are released under
    // the module passed in, so pass the one given to CreateRawPack.
    if (pack->Data) VOS_MemFree(module, pack->Data);
    VOS_MemFree(module, pack);
    return kOk;
}

// ================================================================== reading an HTTP entry

int IsStreamReaderReady(const StreamReaderApi& api) {
    // Every function must be present, not just FilterRead, for the reader to count as ready;
    // otherwise ReadNetHttpEntryWith refuses to read.
    return api.Module && api.FilterCreate && api.FilterRead && api.FilterDelete && api.FilterReset &&
                   api.PlaylistRegTrace && api.PlaylistCreate && api.PlaylistDestroy && api.PlaylistFindNextItem
               ? 1
               : 0;
}

uint32_t ReadNetHttpEntry(uintptr_t handle, RawPack* entityPack, uint32_t wanted, void* context, RawPack* entryPack,
                          uint32_t step, uint8_t* outCode) {
    return ReadNetHttpEntryWith(QelStreamReader(), handle, entityPack, wanted, context, entryPack, step, outCode);
}

uint32_t ReadNetHttpEntryWith(const StreamReaderApi& api, uintptr_t handle, RawPack* entityPack, uint32_t wanted,
                              void* context, RawPack* entryPack, uint32_t step, uint8_t* outCode) {
    // The step of the last call, one value for all HTTP entries; -1 before the first.
    static std::atomic<int64_t> lastStep{-1};

    // Without a place for the code there is no way to report an error, so the call ends before
    // touching anything.
    if (!outCode) return 0;
    if (handle == 0 || !entityPack || !IsBufExist(entityPack) || !entityPack->Data || wanted == 0 || !context ||
        !IsStreamReaderReady(api)) {
        *outCode = QEL_INVALID_PARAMS;
        return 0;
    }
    *outCode = kOk;

    // The stream is read once per step, by the first entity that asks. The comparison is made in
    // 64 bits so that the initial -1 differs from every 32-bit step number.
    if (lastStep.load() == static_cast<int64_t>(step)) {
        // Another entity of the same step: the bytes this step read, from the entry's own pack.
        return entryPack ? MovePackBytes(entityPack, entryPack, wanted) : 0;
    }
    // Stored before the read, so a read that brings nothing still uses up the step, and later
    // entities do not try the stream again.
    lastStep.store(step);

    auto* body = static_cast<NetHttpEntryBody*>(context);
    // Free space behind the bytes already in the pack; the test keeps the unsigned subtraction
    // from wrapping when the pack is full.
    uint32_t room = entityPack->Capacity > entityPack->Length ? entityPack->Capacity - entityPack->Length : 0;
    const int32_t icy = body->Open.IcyStream;
    // The cap holds for streams without the ICY flag, while an ICY stream may fill all the room.
    // `wanted` does not limit this read; it limits only what a later entity takes from the entry's
    // pack.
    if (icy == 0) room = std::min<uint32_t>(room, STREAM_READER_MAX_READ);

    uint32_t got = 0;
    if (room > 0) {
        const int n = api.FilterRead(reinterpret_cast<void*>(handle), &body->Open, entityPack->Data + entityPack->Length,
                                     static_cast<int>(room));
        // An error and an end of data both count as 0 bytes and leave the code at QEL_OK. The
        // upper limit keeps Length within Capacity even if the reader reports more than it was
        // asked for.
        got = n > 0 ? std::min<uint32_t>(static_cast<uint32_t>(n), room) : 0;
    }

    // The entry's own pack holds what this step read (for further entities of the step).
    if (entryPack && entryPack->Data && entryPack->Capacity > 0) {
        // Must come before entityPack->Length is advanced, since the old Length marks where the
        // new bytes begin.
        std::memcpy(entryPack->Data, entityPack->Data + entityPack->Length, std::min(got, entryPack->Capacity));
        entryPack->Length = got;
        UpdatePackState(entryPack);
    }
    entityPack->Length += got;
    UpdatePackState(entityPack);
    return got;
}

// ================================================================== queues

uint32_t ReadQueueItem(uint32_t queue, void* buffer, uint32_t size, uint8_t* outCode) {
    if (!outCode) return 0;
    constexpr int32_t kMostItems = 320;
    const int32_t waiting = VOS_QueueGetMsgNum(queue);
    if (waiting == 0) {
        *outCode = QEL_QUEUE_EMPTY;
        return 0;
    }
    // A negative count is a failed query, and 320 or more waiting messages are treated as a
    // failure too; neither case takes a message off the queue.
    if (waiting < 0 || waiting >= kMostItems) {
        *outCode = QEL_QUEUE_READ_FAILED;
        return 0;
    }
    // Big enough for the slots of any queue that carries QelQueueItems.
    alignas(8) uint8_t raw[256];
    // Only a message of exactly the item size is taken as a QelQueueItem; any other size is
    // reported as a failed read and its bytes are not interpreted.
    if (VOS_QueueAsyRead(queue, raw, sizeof raw) != static_cast<int32_t>(QEL_QUEUE_ITEM_SIZE)) {
        *outCode = QEL_QUEUE_READ_FAILED;
        return 0;
    }
    QelQueueItem item;
    std::memcpy(&item, raw, sizeof item);
    if (!item.Data || item.Length == 0) {
        // An item may carry a block with a length of 0; the block still belongs to the reader and
        // must be freed.
        if (item.Data) VOS_MemFree(item.Module, item.Data);
        *outCode = QEL_QUEUE_ITEM_EMPTY;
        return 0;
    }
    // A null buffer copies nothing, yet the item is used up and its data freed, with the cut code
    // as the result.
    const uint32_t copied = buffer ? std::min(item.Length, size) : 0;
    if (copied) std::memcpy(buffer, item.Data, copied);
    // Freed under the module named in the message. What did not fit is lost: an item of 1000 bytes
    // read into 600 returns 600 with QEL_QUEUE_ITEM_CUT, and the other 400 cannot be fetched
    // later.
    VOS_MemFree(item.Module, item.Data);
    *outCode = copied < item.Length ? static_cast<uint8_t>(QEL_QUEUE_ITEM_CUT) : static_cast<uint8_t>(kOk);
    return copied;
}

// A failed query, which gives a negative count, also reads as empty.
int QueueIsEmpty(uint32_t queue) { return VOS_QueueGetMsgNum(queue) > 0 ? 0 : 1; }

// Discards all waiting messages and frees the blocks they own; dropping the messages alone would
// leak those blocks.
void DrainQueue(uint32_t queue) {
    alignas(8) uint8_t raw[256];
    while (VOS_QueueGetMsgNum(queue) > 0) {
        const int32_t n = VOS_QueueAsyRead(queue, raw, sizeof raw);
        // A failed read may leave the count unchanged, so going on could loop without end.
        if (n < 0) break;
        // Messages of another size are dropped without looking for a data pointer in them.
        if (n != static_cast<int32_t>(QEL_QUEUE_ITEM_SIZE)) continue;
        QelQueueItem item;
        std::memcpy(&item, raw, sizeof item);
        if (item.Data) VOS_MemFree(item.Module, item.Data);
    }
}

// ================================================================== attribute words and codec settings

int CheckAttribute(uint32_t word) {
    const uint32_t media = AttrMediaKind(word);
    if (media < 1 || media > 3) return 1;
    const uint32_t session = AttrSessionKind(word);
    if (session != 1 && session != 2) return 3;
    if (AttrEntryKind(word) > 1) return 4;
    return 0;
}

int CheckPackAttribute(uint32_t word) {
    const uint32_t media = AttrMediaKind(word);
    if (media < 1 || media > 3) return 1;
    const uint32_t entry = AttrEntryKind(word);
    if (entry < 1 || entry > 7) return 6;
    const uint32_t mode = AttrPackMode(word);
    if (mode != 1 && mode != 2) return 5;
    return 0;
}

// Takes the module ids as one unbroken range, so a new id must lie between these two to be
// accepted.
bool IsEngineModule(uint32_t module) { return module >= QEL_MODULE_ROUTINE && module <= QEL_MODULE_LOG; }

int SubGetSessionName(int type, uint8_t name[4]) {
    static std::atomic<uint16_t> counter{0};
    if (type < 1 || type > 3 || !name) return QEL_INVALID_PARAMS;
    uint16_t cur = counter.load();
    uint16_t next;
    do {
        // The number runs up to 65534 and then starts again at 0, so 65535 does not occur and the
        // first name gets 1. On a failed exchange cur is reloaded and next worked out anew, so two
        // threads do not take the same step of the counter.
        next = cur >= 65534 ? 0 : static_cast<uint16_t>(cur + 1);
    } while (!counter.compare_exchange_weak(cur, next));
    name[0] = 50;
    name[1] = static_cast<uint8_t>(type);
    // Low byte first: number 300 is 0x012C, so type 2 gives the bytes 50, 2, 44, 1.
    name[2] = static_cast<uint8_t>(next & 0xFFu);
    name[3] = static_cast<uint8_t>(next >> 8);
    return kOk;
}

int OnSetCodecParam(const CodecSet* set) {
    if (!set) return QEL_NULL_POINTER;
    const int32_t check = set->CheckMode;
    // Mode 1 accepts the set without looking at its codec or option; mode 0 goes on to check both,
    // and other modes are refused.
    if (check == 1) return kOk;
    if (check != 0) return QEL_INVALID_PARAMS;
    switch (set->CodecId) {
    case CODEC_ID_RAW: case CODEC_ID_MP3_ENC: case CODEC_ID_MP3_DEC: case CODEC_ID_MP3_DEC2:
    case CODEC_ID_WMA_ENC: case CODEC_ID_WMA_DEC: case CODEC_ID_RM_ENC: case CODEC_ID_RM_DEC:
    case CODEC_ID_CDA_ENC: case CODEC_ID_CDA_DEC: case CODEC_ID_OGG_ENC: case CODEC_ID_OGG_DEC:
    case CODEC_ID_FLAC_ENC: case CODEC_ID_FLAC_DEC: {
        const int32_t option = set->Option;
        return option >= 0 && option <= 3 ? kOk : static_cast<int>(QEL_INVALID_PARAMS);
    }
    default:
        return QEL_NO_CODEC;
    }
}

int OnMatchMediaFmt(const CodecSet* from, CodecSet* to) {
    if (!from || !to) return QEL_NULL_POINTER;
    // Copies just the format's byte range; the id, codec and other fields of `to` outside it stay
    // as they are.
    std::memcpy(reinterpret_cast<uint8_t*>(to) + CODECSET_FORMAT_OFFSET,
                reinterpret_cast<const uint8_t*>(from) + CODECSET_FORMAT_OFFSET, CODECSET_FORMAT_SIZE);
    return kOk;
}

int OnSetAudPlaySetting(const void* setting) {
    if (!setting) return QEL_NULL_POINTER;
    int32_t device;
    // The setting must have at least four readable bytes; copying them makes no demand on its
    // alignment.
    std::memcpy(&device, setting, sizeof device);
    return device == 0 || device == 1 ? QEL_FAILED : QEL_NO_CODEC;
}

uint32_t BytesPerSecondOfCodecSet(const CodecSet* set) {
    if (!set) return 0;
    switch (set->CodecId) {
    case CODEC_ID_RAW: {
        const uint32_t mode = set->ChannelMode;
        // Mode 0 counts as two channels, 1 to 3 as one, and anything above as none, which makes
        // the rate 0.
        const uint64_t channels = mode == 0 ? 2 : (mode <= 3 ? 1 : 0);
        // Example: 44100 Hz with 16 bits and two channels is 44100 * 16 * 2 / 8 = 176400. The
        // product is formed in 64 bits and limited afterwards, so a large one gives UINT32_MAX and
        // does not wrap.
        const uint64_t bytes = static_cast<uint64_t>(set->SampleRate) * set->BitsPerSample * channels / 8;
        return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    }
    case CODEC_ID_MP3_ENC: return static_cast<uint32_t>(set->Mp3Bitrate);
    case CODEC_ID_WMA_ENC:
    case CODEC_ID_RM_DEC:
    case CODEC_ID_OGG_DEC: return static_cast<uint32_t>(set->Bitrate);
    case CODEC_ID_FLAC_DEC: return static_cast<uint32_t>(set->Mp3ChannelMode);
    default: return 0;
    }
}

namespace {
const char* ExtOfCodec(int codecId) {
    switch (codecId) {
    case CODEC_ID_RAW: return "wav";
    case CODEC_ID_MP3_ENC: case CODEC_ID_MP3_DEC: case CODEC_ID_MP3_DEC2: return "mp3";
    case CODEC_ID_WMA_ENC: case CODEC_ID_WMA_DEC: return "wma";
    case CODEC_ID_RM_ENC: case CODEC_ID_RM_DEC: return "rm";
    case CODEC_ID_CDA_ENC: case CODEC_ID_CDA_DEC: return "cda";
    case CODEC_ID_OGG_ENC: case CODEC_ID_OGG_DEC: return "ogg";
    case CODEC_ID_FLAC_ENC: case CODEC_ID_FLAC_DEC: return "flac";
    default: return nullptr;
    }
}
}  // namespace

int GetExtByCodecId(int codecId, char* out, size_t outSize) {
    const char* ext = ExtOfCodec(codecId);
    if (!out || outSize == 0) return QEL_INVALID_PARAMS;
    // Emptied before the later checks, so after an unknown codec or a short buffer the caller
    // still finds a terminated, empty text.
    out[0] = '\0';
    if (!ext) return QEL_UNKNOWN_FORMAT;
    // The terminator needs a byte as well: "flac" takes a buffer of 5.
    if (std::strlen(ext) >= outSize) return QEL_INVALID_PARAMS;
    std::strcpy(out, ext);
    return kOk;
}

const char* GetCodecNameById(int codecId) {
    // Handled first because the shared table would name this codec by its file extension, "wav".
    if (codecId == CODEC_ID_RAW) return "raw";
    const char* ext = ExtOfCodec(codecId);
    return ext ? ext : "unknown";
}

// ================================================================== names, paths and URLs

int GetExtOfPath(const char* text, char* out, size_t outSize) {
    if (!out || outSize == 0) return QEL_INVALID_PARAMS;
    // Written before `text` is read, so `out` must not be the same buffer as `text`.
    out[0] = '\0';
    const std::string_view ext = Extension(View(text));
    // An extension that does not fit is an error and is not shortened, as a cut one could look
    // like another type.
    if (ext.empty() || ext.size() >= outSize) return QEL_INVALID_PARAMS;
    CopyOut(ext, out, outSize);
    return kOk;
}

int GetNameWithoutExt(const char* text, char* out, size_t outSize) {
    if (!text || !out || outSize == 0) return QEL_INVALID_PARAMS;
    std::string_view t = View(text);
    // The text is limited to kTextMax bytes before the query and extension are sought, so a longer
    // path can lose its extension to this cut alone. The directory part is kept: "/a/b.mp3" gives
    // "/a/b".
    t = BeforeQuery(t.substr(0, Utf8Cut(t, kTextMax)));
    const size_t dot = ExtensionDot(t);
    if (dot != std::string_view::npos) t = t.substr(0, dot);
    CopyOut(t, out, outSize);
    return kOk;
}

int GetDirOfPath(const char* text, char* out, size_t outSize) {
    if (!out || outSize == 0) return QEL_INVALID_PARAMS;
    out[0] = '\0';
    const std::string_view t = View(text);
    const size_t sep = t.find_last_of("/\\");
    // A directory too long for the buffer is refused, not cut. A separator at position 0, as in
    // "/file", succeeds with an empty result.
    if (sep == std::string_view::npos || sep >= outSize) return QEL_INVALID_PARAMS;
    CopyOut(t.substr(0, sep), out, outSize);
    return kOk;
}

int GetFileNameOfUrl(const char* text, char* out, size_t outSize) {
    if (!text || !out || outSize == 0) return QEL_INVALID_PARAMS;
    std::string_view t = View(text);
    const size_t inner = t.find("?url=");
    if (inner != std::string_view::npos) t = t.substr(inner + 5);
    t = BeforeQuery(t.substr(0, Utf8Cut(t, kTextMax)));
    while (!t.empty() && IsSep(t.back())) t.remove_suffix(1);
    const size_t sep = t.find_last_of("/\\");
    if (sep != std::string_view::npos) t = t.substr(sep + 1);
    CopyOut(t, out, outSize);
    return kOk;
}

void RemoveChars(char* text, const char* set) {
    if (!text || !set) return;
    // Compacts in place: the write position never passes the read position, so no byte is
    // overwritten before it has been read.
    char* to = text;
    for (const char* p = text; *p; ++p) {
        if (!std::strchr(set, *p)) *to++ = *p;
    }
    *to = '\0';
}

void FilterFileName(char* text) {
    if (!text) return;
    // The dot is in the set too, so this is for names without an extension: "a.b.mp3" becomes
    // "abmp3".
    RemoveChars(text, "\\/:*?\"<>|.");
    char* to = text;
    for (const char* p = text; *p; ++p) {
        if (!IsControl(static_cast<unsigned char>(*p))) *to++ = *p;
    }
    *to = '\0';
    CutInPlace(text, kNameMax);
}

void TrimSpaces(char* text) {
    if (!text) return;
    // Carriage returns and line feeds are removed only at the end; at the front only spaces go.
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    text[n] = '\0';
    size_t lead = 0;
    while (text[lead] == ' ') ++lead;
    // The ranges overlap, hence memmove, and the extra byte is the terminator. For "  ab \r\n" n
    // is 4 and lead is 2, so three bytes move and "ab" remains.
    if (lead) std::memmove(text, text + lead, n - lead + 1);
}

void CleanTitleName(char* text) { CleanTitle(text, false); }

void CleanTitleNameStrict(char* text) { CleanTitle(text, true); }

int IsUrl(const char* text) {
    const std::string_view t = View(text);
    if (t.find("://") == std::string_view::npos) return 0;
    for (std::string_view scheme : {"tv://", "mf://", "vcd://", "dvb://", "cdda://", "cddb://", "mpst://"}) {
        if (StartsWithNoCase(t, scheme)) return 0;
    }
    return 1;
}

int IsHttpUrl(const char* text) { return StartsWithNoCase(View(text), "http://") ? 1 : 0; }
int IsMmsUrl(const char* text) { return StartsWithNoCase(View(text), "mms://") ? 1 : 0; }
int IsRtspUrl(const char* text) { return StartsWithNoCase(View(text), "rtsp://") ? 1 : 0; }
int IsPnmUrl(const char* text) { return StartsWithNoCase(View(text), "pnm://") ? 1 : 0; }

// The type is judged by the extension alone, without opening the file, and a URL is refused even
// when it ends in .wav.
int IsWavFile(const char* path) { return !IsUrl(path) && EqualsNoCase(Extension(View(path)), "wav") ? 1 : 0; }
int IsMp3Ext(const char* ext) { return ExtIsOneOf(View(ext), {"mp3", "mpga"}) ? 1 : 0; }
int IsMp3File(const char* path) {
    return !IsUrl(path) && ExtIsOneOf(Extension(View(path)), {"mp3", "mpga"}) ? 1 : 0;
}
int IsOggFile(const char* path) { return !IsUrl(path) && EqualsNoCase(Extension(View(path)), "ogg") ? 1 : 0; }
int IsFlacFile(const char* path) {
    return !IsUrl(path) && ExtIsOneOf(Extension(View(path)), {"flac", "fla"}) ? 1 : 0;
}
int IsWmExt(const char* ext) { return ExtIsOneOf(View(ext), {"wma", "asx", "wmv", "asf"}) ? 1 : 0; }
int IsWmFile(const char* path) {
    if (!path) return 0;
    // Any URL counts, whatever its extension, unlike in the other file tests, which refuse URLs.
    return IsUrl(path) || ExtIsOneOf(Extension(View(path)), {"wma", "asx", "wmv", "asf"}) ? 1 : 0;
}
int IsRealMediaExt(const char* ext) {
    const std::string_view e = View(ext);
    // Matches by prefix, so "ram" and "rmvb" pass as well as "rm" and "ra".
    return StartsWithNoCase(e, "rm") || StartsWithNoCase(e, "ra") ? 1 : 0;
}

int IsRealMediaSource(const char* text) {
    const std::string_view t = View(text);
    const std::string_view ext = Extension(t);
    const bool oneOfFive = ExtIsOneOf(ext, {"rm", "ra", "ram", "rmj", "rmvb"});
    // A local path needs one of the five exact extensions. For a URL the scheme alone can decide,
    // and for http a matching prefix of the extension is enough.
    if (!IsUrl(text)) return oneOfFive ? 1 : 0;
    if (StartsWithNoCase(t, "rtsp:") || StartsWithNoCase(t, "pnm:")) return 1;
    if (oneOfFive) return 1;
    if ((StartsWithNoCase(t, "http://") || StartsWithNoCase(t, "pnm://")) &&
        (StartsWithNoCase(ext, "rm") || StartsWithNoCase(ext, "ra")))
        return 1;
    return 0;
}

int IsWebPage(const char* text) {
    if (!IsHttpUrl(text)) return 0;
    const std::string_view t = BeforeQuery(View(text));
    for (std::string_view part : {".htm", ".html", ".shtml", ".rpm", ".php", ".asp", ".cgi"}) {
        // The part may stand anywhere before the query, even in a directory or host name, so this
        // is a broader test than comparing the extension. Only http addresses get this far.
        if (ContainsNoCase(t, part)) return 1;
    }
    return 0;
}

int IsPlaylistFile(const char* text) {
    const std::string_view ext = Extension(View(text));
    if (IsMmsUrl(text) || IsRtspUrl(text) || IsPnmUrl(text)) return StartsWithNoCase(ext, "smi") ? 1 : 0;
    return ExtIsOneOf(ext, {"asx", "m3u", "pls", "smil", "wax", "wvx", "wpl", "wmx", "ram", "smi", "url"}) ? 1 : 0;
}

int IsHttpQueryPage(const char* text, int32_t streamType) {
    if (!IsHttpUrl(text) || streamType > 2) return 0;
    const std::string_view t = View(text);
    const std::string_view ext = Extension(t);
    if (ext.empty()) return 0;
    // The extension must start with "xsl", or ".cgi" must appear somewhere in the address, the
    // query included. Either way a '?' is needed as well.
    if (!StartsWithNoCase(ext, "xsl") && !ContainsNoCase(t, ".cgi")) return 0;
    return t.find('?') != std::string_view::npos ? 1 : 0;
}

// The content tests look for a part of the type and are case sensitive, so parameters after the
// type do no harm but "Audio/MPEG" is not matched.
int IsMpegAudioContent(const char* type) { return View(type).find("audio/mpeg") != std::string_view::npos ? 1 : 0; }
int IsAsfContent(const char* type) { return View(type).find("x-ms-asf") != std::string_view::npos ? 1 : 0; }
int IsSmilContent(const char* type) { return View(type).find("smil") != std::string_view::npos ? 1 : 0; }
int IsFlvContent(const char* type) { return View(type).find("video/flv") != std::string_view::npos ? 1 : 0; }
int IsTextContent(const char* type) {
    const std::string_view t = View(type);
    return t.find("text") != std::string_view::npos || t.find("Text") != std::string_view::npos ? 1 : 0;
}
int IsRealMediaContent(const char* type) {
    const std::string_view t = View(type);
    for (std::string_view part : {"realmedia", "realaudio", "realvideo", "realad", "realevent", "imagemap"}) {
        if (t.find(part) != std::string_view::npos) return 1;
    }
    return 0;
}

int IsShoutcastStream(int32_t streamType) {
    return streamType == STREAM_TYPE_SHOUTCAST_MP3 || streamType == STREAM_TYPE_SHOUTCAST_AAC ||
                   streamType == STREAM_TYPE_SHOUTCAST_OGG
               ? 1
               : 0;
}

// ================================================================== ids and messages

uint32_t QelRandom32() {
    static std::mutex mutex;
    static std::mt19937 generator;
    static std::atomic<bool> seeded{false};
    if (!seeded.load()) {
        // Read outside the generator's lock: the layer's calendar takes the layer's lock.
        uint32_t high = 0, low = 0;
        VOS_GetSecsSince1970(&high, &low);
        std::lock_guard<std::mutex> lock(mutex);
        // Tested again under the lock, since another thread may have seeded between the first test
        // and here; a second seeding would restart the sequence.
        if (!seeded.load()) {
            generator.seed(high + low);
            seeded.store(true);
        }
    }
    // The lock taken for seeding ended with its block, so taking this non-recursive mutex again
    // does not block the thread on itself.
    std::lock_guard<std::mutex> lock(mutex);
    std::uniform_int_distribution<uint32_t> draw(0, 32767);
    for (;;) {
        const uint32_t first = draw(generator);
        const uint32_t second = draw(generator);
        // Both draws are below 32768, so each pair gives a different id, and the largest is 32767
        // * 65535 + 32767 = 2147418112, which stays under 2^31.
        const uint32_t id = first * 65535u + second;
        // Only two draws of 0 give 0; they are drawn again, so callers get a nonzero id.
        if (id != 0) return id;
    }
}

int QelMessageBox(int type, const char* format, ...) {
    (void)type;
    // A null format logs nothing and still returns the same answer as a shown message.
    if (!format) return QEL_IDOK;
    char text[513];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 512 bytes plus the terminator; the arguments must match the
    // format as with printf.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CutInPlace(text, 512);
    // No window opens and the caller does not wait: the message goes to the log and the answer is
    // always QEL_IDOK. The finished text is passed as an argument, so percent signs in it are not
    // expanded a second time.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "%s %s: %s", "Corvasso", QEL_VERSION_TEXT, text);
    return QEL_IDOK;
}
