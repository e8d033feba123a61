// The front of the Windows Media runtime: the reader and writer the plug-in uses, forwarding to
// the FFmpeg side, which is loaded only when a reader or writer first opens.
#include "WmRuntimeBackend.h"

#include "loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>

namespace wmrt {
namespace {

// The folder of the file (library or program) that holds this code, links resolved: the
// FFmpeg side is installed beside it.
std::string OwnFolder() {
    Dl_info info{};
    // Looking up the address of a function in this code finds the module that contains it, which
    // may be a plug-in and not the host program.
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    std::string path(resolved);
    const size_t slash = path.rfind('/');
    // For example "/opt/app/plugin.so" gives "/opt/app". An empty result makes LoadOnce skip this
    // folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

struct Loaded {
    const Backend* backend = nullptr;
    std::string reason;
};

std::once_flag g_once;
// Exactly one outcome is kept: a usable backend, or a null backend with the reason.
Loaded g_loaded;  // written once under g_once, then only read

void LoadOnce() {
    std::string reason;
    void* library = nullptr;
    const std::string own = OwnFolder();
    if (!own.empty()) library = loader::LoadFrom(own, kBackendLibrary, &reason);
    // The fallback runs both when the own folder is unknown and when loading from it failed.
    if (!library) library = loader::Load(kBackendLibrary, &reason);
    if (!library) {
        g_loaded.reason = reason;
        return;
    }
    auto entry = loader::Bind<BackendEntryFn>(library, kBackendEntry, &reason);
    const Backend* backend = entry ? entry() : nullptr;
    // The version is compared before any function pointer of the table is used, since a table of
    // another version may be laid out differently.
    if (!backend || backend->version != kBackendVersion) {
        g_loaded.reason = backend ? std::string(kBackendLibrary) + " is of another version" : reason;
        loader::Unload(library);
        return;
    }
    g_loaded.backend = backend;  // the library stays loaded until the process ends
}

}  // namespace

// Concurrent first callers wait until the one load is done. A failure is remembered too: later
// calls return null with the same reason and do not try again.
const Backend* LoadBackend(std::string* reason) {
    std::call_once(g_once, LoadOnce);
    if (!g_loaded.backend && reason) *reason = g_loaded.reason;
    return g_loaded.backend;
}

// ------------------------------------------------------------------ reader

struct Reader::Impl {
    // Set before reader is, so a non-null reader implies a usable backend; the destructor relies
    // on this.
    const Backend* backend = nullptr;
    BackendReader* reader = nullptr;
    ~Impl() {
        if (reader) backend->deleteReader(reader);
    }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Reader::~Reader() = default;

Result Reader::Open(const std::string& source, int openTimeoutMs, int stallTimeoutMs) {
    Impl& m = *impl_;
    // The backend reader is created once and reused by later calls to Open, also after an open
    // that failed.
    if (!m.reader) {
        m.backend = LoadBackend();
        if (!m.backend) return kFail;
        // The backend gets the address of the flag, so Abort only has to set it. Reader cannot be
        // copied or moved, which keeps that address valid.
        m.reader = m.backend->newReader(&aborted_);
        if (!m.reader) return kOutOfMemory;
    }
    return m.backend->readerOpen(m.reader, source, openTimeoutMs, stallTimeoutMs, &facts_);
}

Result Reader::Start(int64_t start, int64_t duration) {
    Impl& m = *impl_;
    return m.reader ? m.backend->readerStart(m.reader, start, duration) : kUnexpected;
}

Result Reader::Next(std::vector<uint8_t>* pcm) {
    Impl& m = *impl_;
    if (!m.reader) {
        // Cleared here as well, so a caller does not mistake old samples for new ones.
        pcm->clear();
        return kUnexpected;
    }
    return m.backend->readerNext(m.reader, pcm);
}

// ------------------------------------------------------------------ writer

struct Writer::Impl {
    const Backend* backend = nullptr;
    BackendWriter* writer = nullptr;
    ~Impl() {
        if (writer) backend->deleteWriter(writer);
    }
};

Writer::Writer() : impl_(std::make_unique<Impl>()) {}

// Finishing must come before Impl deletes the backend writer. Its result is lost here, so a caller
// who needs to know whether the file was completed calls Finish itself.
Writer::~Writer() { Finish(); }

Result Writer::Open(const std::string& path, PcmFormat format, int bitrateKbps, const Tags& tags) {
    Impl& m = *impl_;
    if (!m.writer) {
        m.backend = LoadBackend();
        if (!m.backend) return kFail;
        m.writer = m.backend->newWriter();
        if (!m.writer) return kOutOfMemory;
    }
    return m.backend->writerOpen(m.writer, path, format, bitrateKbps, tags);
}

Result Writer::Write(const uint8_t* pcm, size_t frames) {
    Impl& m = *impl_;
    return m.writer ? m.backend->writerWrite(m.writer, pcm, frames) : kUnexpected;
}

Result Writer::Finish() {
    Impl& m = *impl_;
    // A writer that never opened has nothing to complete, so this is kOk, while Write in the same
    // state gives kUnexpected.
    return m.writer ? m.backend->writerFinish(m.writer) : kOk;
}

}  // namespace wmrt
