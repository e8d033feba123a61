// Whole-file rewrites that a crash can never leave half done.
//
// The new contents go to a temporary file beside the target; Commit() flushes it to the disk and
// renames it over the target, so a reader (or the next start after a crash) sees either the old
// file or the new one. A file that is dropped without Commit() leaves the target untouched.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvasso {

class AtomicFile {
public:
    // Opens a temporary beside `target`. With `mode` the new file gets exactly that mode; without
    // it, the mode of an existing target is kept, or 0666 less the umask for a new one. A target
    // that is a symbolic link is written through: the file it names is replaced.
    explicit AtomicFile(std::string target, std::optional<mode_t> mode = std::nullopt);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends bytes; false (and the file is spoilt) on any write error.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Flushes, renames over the target and flushes the folder. False on any failure, in which
    // case the target is unchanged and the temporary is gone.
    bool Commit();
    // Drops the temporary; the target stays as it was.
    void Abort();
    // errno of the first failure, 0 when none.
    int Error() const { return error_; }
    const std::string& Target() const { return target_; }

private:
    void Fail(int err);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Writes `data` as the whole new contents of `path`. False when it could not be done; the old
// file then stays.
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         std::optional<mode_t> mode = std::nullopt, int* error = nullptr);

// Reads a whole file. False (with errno in *error) when it cannot be opened or read, or when it
// is larger than `limit` bytes (EFBIG).
bool ReadWholeFile(const std::string& path, std::string* out, size_t limit, int* error = nullptr);

// Creates `dir` and its missing parents with `mode`; true when the folder exists afterwards.
bool MakeDirectories(const std::string& dir, mode_t mode);

}  // namespace corvasso
