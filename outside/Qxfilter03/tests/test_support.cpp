/*
 * Gives the tests one shared, lazily loaded set of entry points and wraps them in calls that open
 * a stream, drain it or read a playlist into plain results. The first use of Reader loads the
 * library and registers the trace collector, and the stream and list helpers then go through that
 * same table. Traces gather in one mutex-guarded list for the whole process, so a test clears it
 * before the step it wants to examine. Servers run as separate processes, started and stopped by
 * script, and hand their ports back through files in the test's folder.
 */
#include "test_support.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "loader.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qxftest {
namespace {

std::mutex g_trace_mutex;
std::vector<std::string> g_traces;

void CollectTrace(int, const char* text) {
    std::lock_guard lock(g_trace_mutex);
    g_traces.emplace_back(text);
}

// A missing entry point is recorded as a non-fatal failure and comes back as null, so LoadApi goes
// on and one run reports every missing name.
template <typename Fn>
Fn BindOrFail(void* library, const char* name) {
    std::string reason;
    Fn fn = loader::Bind<Fn>(library, name, &reason);
    if (fn == nullptr) ADD_FAILURE() << "missing entry point " << name << ": " << reason;
    return fn;
}

// If the load fails, all pointers in the returned table stay null.
Api LoadApi() {
    Api api;
    std::string reason;
    void* library = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxfilter03.dll", &reason);
    if (library == nullptr) {
        ADD_FAILURE() << "cannot load Qxfilter03: " << reason;
        return api;
    }
    api.create = BindOrFail<Filter_CreateFn>(library, "Filter_Create");
    api.read = BindOrFail<Filter_ReadFn>(library, "Filter_Read");
    api.destroy = BindOrFail<Filter_DeleteFn>(library, "Filter_Delete");
    api.reset = BindOrFail<Filter_ResetFn>(library, "Filter_Reset");
    api.reg_auth = BindOrFail<Filter_RegGetAuthInfoFn>(library, "Filter_RegGetAuthInfo");
    api.reg_vad = BindOrFail<Filter_RegGetVADInfoFn>(library, "Filter_RegGetVADInfo");
    api.set_timeouts = BindOrFail<Filter_SetTimeoutsFn>(library, "Filter_SetTimeouts");
    api.playlist_create = BindOrFail<Playlist_CreateFn>(library, "Playlist_Create");
    api.playlist_destroy = BindOrFail<Playlist_DestroyFn>(library, "Playlist_Destroy");
    api.playlist_next = BindOrFail<Playlist_FindNextItemFn>(library, "Playlist_FindNextItem");
    api.reg_trace = BindOrFail<Playlist_RegTraceFn>(library, "Playlist_RegTrace");
    // Registered before Reader hands out the table, so no test can make a call ahead of the
    // collector.
    if (api.reg_trace != nullptr) api.reg_trace(&CollectTrace);
    return api;
}

// Any name not listed falls through to "icecast", so a new peer script needs its own line here.
std::string PortFileOf(const std::string& script) {
    if (script == "nginx-peer") return "nginx";
    if (script == "fake-peer") return "fake";
    if (script == "mmsh-peer") return "mmsh";
    return "icecast";
}

// A missing file or one without a number gives 0, which Peer::ok() takes as not started.
int ReadNumber(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    in >> n;
    return n;
}

// libcurl treats any return value other than the full byte count as a write error and aborts the
// transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

// The static is initialised by the first call only, so a load failure is reported in whichever
// test gets here first.
const Api& Reader() {
    static Api api = LoadApi();
    return api;
}

// Returns a copy, so callers can walk the lines without holding the lock.
std::vector<std::string> Traces() {
    std::lock_guard lock(g_trace_mutex);
    return g_traces;
}

void ClearTraces() {
    std::lock_guard lock(g_trace_mutex);
    g_traces.clear();
}

// An empty `secret` is found in every line, so it fails as soon as one trace exists.
bool NoTraceHolds(std::string_view secret) {
    for (const std::string& line : Traces()) {
        if (line.find(secret) != std::string::npos) {
            ADD_FAILURE() << "trace holds a secret: " << line;
            return false;
        }
    }
    return true;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxf03-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// `argv` must hold at least the program name, which is looked up on PATH.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    for (const std::string& extra : env) environment.push_back(extra);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // These pointers refer into `environment`, so it must be complete first: a later push_back
    // could move the strings.
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the start script to exit and then reads the port file, so the script must have written
// it by then. On failure both ports stay 0.
Peer::Peer(std::string script, std::string dir, std::vector<std::string> env)
    : script_(std::move(script)), dir_(std::move(dir)) {
    std::string path = std::string(CORVASSO_PEERS_DIR) + "/" + script_;
    int status = RunCommand({"bash", path, "start", dir_}, env);
    if (status != 0) {
        ADD_FAILURE() << script_ << " did not start (status " << status << ")";
        return;
    }
    std::string name = PortFileOf(script_);
    port_ = ReadNumber(dir_ + "/" + name + ".port");
    if (script_ == "nginx-peer") tls_port_ = ReadNumber(dir_ + "/nginx.tls_port");
}

// The stop script gets the same folder, so that folder must outlive the peer: declare the TempDir
// first.
Peer::~Peer() {
    std::string path = std::string(CORVASSO_PEERS_DIR) + "/" + script_;
    RunCommand({"bash", path, "stop", dir_});
}

std::string Peer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // High half of each byte first: 0xAF becomes "af", and the 32 digest bytes become 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The same seed gives the same bytes, and a shorter result is a prefix of a longer one. A zero
// state would stay zero, hence the + 1: seed 0 starts at x = 1, and the first byte is 0x21.
std::string PatternBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

void WriteFile(const std::string& path, std::string_view data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A missing file reads as an empty string, just like an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string HttpGet(const std::string& url) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps proxy settings in the environment from diverting requests meant for a local server.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

Stream::~Stream() {
    if (handle != nullptr) Reader().destroy(&handle);
}

// The Stream lives on the heap, so the addresses of `record` and `out` passed to create stay the
// same when the pointer is moved.
std::unique_ptr<Stream> Open(const std::string& url, uint64_t start, uint64_t end) {
    auto stream = std::make_unique<Stream>();
    std::memset(&stream->record, 0, sizeof stream->record);
    std::memcpy(reinterpret_cast<char*>(&stream->record) + offsetof(StreamOpenRecord, RangeStart), &start, 8);
    std::memcpy(reinterpret_cast<char*>(&stream->record) + offsetof(StreamOpenRecord, RangeEnd), &end, 8);
    stream->handle = Reader().create(url.c_str(), &stream->record, &stream->out);
    return stream;
}

std::string TextField(const StreamOpenRecord& record, size_t offset, size_t width) {
    const char* field = reinterpret_cast<const char*>(&record) + offset;
    // Stops at the first zero byte or at `width`, so a completely filled field without a
    // terminator is not overrun.
    return std::string(field, strnlen(field, width));
}

// Bytes, title, error and end flag are checked in that order, so data delivered together with an
// error or the end is kept.
Drained Drain(Stream& stream, int max_per_read, double seconds, size_t stop_after_titles) {
    Drained d;
    std::vector<uint8_t> buffer(static_cast<size_t>(max_per_read));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int n = Reader().read(stream.handle, &stream.record, buffer.data(), max_per_read);
        if (n > 0) {
            if (d.ended) d.bytes_after_end = true;
            d.bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
            d.largest_read = std::max(d.largest_read, n);
        }
        if (QXF_FIELD(stream.record, int32_t, NewTitle) != 0) {
            // This read's bytes are already counted: 900 bytes before plus a read of 100 puts the
            // title at 1000.
            d.titles.emplace_back(d.bytes.size(),
                                  TextField(stream.record, offsetof(StreamOpenRecord, Title), sizeof(TagInfo::Title)));
            if (n <= 0) ++d.titles_on_empty_reads;
            // Cleared so that a set flag on the next pass means a further title.
            int32_t zero = 0;
            std::memcpy(reinterpret_cast<char*>(&stream.record) + offsetof(StreamOpenRecord, NewTitle), &zero, 4);
            if (stop_after_titles != 0 && d.titles.size() >= stop_after_titles) break;
        }
        int32_t error = QXF_FIELD(stream.record, int32_t, ReadError);
        if (error != 0) {
            d.error = error;
            break;
        }
        if (QXF_FIELD(stream.record, int32_t, EndOfStream) != 0) {
            if (d.ended) break;  // one more read after the flag: nothing may come
            d.ended = true;
            continue;
        }
        if (n == 0) {
            ++d.empty_reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return d;
}

ListOutcome ReadList(const std::string& text, int mode, int length_in) {
    ListOutcome outcome;
    const Api& api = Reader();
    // Goes in as the caller's value and comes back as whatever the library leaves there.
    outcome.length = length_in;
    outcome.code = api.playlist_create(text.c_str(), mode, &outcome.length, &outcome.kind);
    std::vector<char> item(STREAM_READER_ITEM_SIZE);
    while (api.playlist_next(item.data()) != 0) outcome.items.emplace_back(item.data());
    // These calls take no list handle, so each list is destroyed before the next is created.
    api.playlist_destroy();
    return outcome;
}

}  // namespace qxftest
