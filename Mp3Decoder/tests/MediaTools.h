// Test helpers: running the media tools that make fixtures (with an argument vector, never a
// shell), a fixture cache shared by the test processes of one folder, file helpers, and buffers
// whose end touches an unreadable page (a read past them faults).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The value of a field of a packed record. gtest's assertions take their arguments by reference,
// and a reference to a packed field may be misaligned.
#define VALUE_OF(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace media_tools {

// Runs argv[0] (found on PATH) and waits. Standard output goes to *out when given, standard
// error to *err when given; otherwise both are dropped. Returns the exit status, -1 when the
// program could not be run.
inline int Run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return -1;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return -1;
    }
    // Drain both pipes (standard error first would block a chatty program on its output).
    std::string o, e;
    char buf[65536];
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        fd_set set;
        FD_ZERO(&set);
        if (outOpen) FD_SET(outPipe[0], &set);
        if (errOpen) FD_SET(errPipe[0], &set);
        if (select(std::max(outPipe[0], errPipe[0]) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
        if (outOpen && FD_ISSET(outPipe[0], &set)) {
            const ssize_t n = read(outPipe[0], buf, sizeof buf);
            if (n <= 0) outOpen = false; else o.append(buf, size_t(n));
        }
        if (errOpen && FD_ISSET(errPipe[0], &set)) {
            const ssize_t n = read(errPipe[0], buf, sizeof buf);
            if (n <= 0) errOpen = false; else e.append(buf, size_t(n));
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (out) *out = o;
    if (err) *err = e;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a tool that must succeed; throws with its error output otherwise.
inline std::string Must(const std::vector<std::string>& argv) {
    std::string out, err;
    const int rc = Run(argv, &out, &err);
    if (rc != 0) throw std::runtime_error(argv[0] + " failed (" + std::to_string(rc) + "): " + err);
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fixture made once per build folder: `make` writes the file into the folder it is given (a
// private work folder) under `name`; the result is moved into place atomically, so test
// processes running side by side may all ask for it.
inline std::filesystem::path Fixture(const std::string& name,
                                     const std::function<void(const std::filesystem::path& dir)>& make) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::current_path() / "fixtures";
    const fs::path target = folder / name;
    if (fs::exists(target)) return target;
    fs::create_directories(folder);
    const fs::path work = folder / (name + ".work." + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    make(work);
    fs::rename(work / name, target);
    fs::remove_all(work);
    return target;
}

// The PCM samples of a 16-bit WAV file (the data chunk's bytes) and its channel count.
struct Wave {
    int channels = 0;
    int sampleRate = 0;
    std::vector<uint8_t> data;
};

inline Wave ReadWave(const std::filesystem::path& path) {
    const std::vector<uint8_t> f = ReadFile(path);
    Wave w;
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &f[at], 4); return v; };
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, &f[at], 2); return v; };
    size_t pos = 12;
    while (pos + 8 <= f.size()) {
        const uint32_t size = u32(pos + 4);
        if (std::memcmp(&f[pos], "fmt ", 4) == 0) {
            w.channels = u16(pos + 10);
            w.sampleRate = int(u32(pos + 12));
        } else if (std::memcmp(&f[pos], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, f.size() - pos - 8);
            w.data.assign(f.begin() + long(pos + 8), f.begin() + long(pos + 8 + n));
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return w;
}

// Bytes whose last one sits at the end of a readable page with an unreadable page behind it.
class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        pages_ = (size_ + page - 1) / page * page + page;
        void* p = mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_ + pages_ - page, page, PROT_NONE);
        data_ = base_ + pages_ - page - size_;
        if (size_) std::memcpy(data_, bytes.data(), size_);
    }
    ~GuardedBuffer() { munmap(base_, pages_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t pages_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace media_tools
