/*
 * Replaces a whole file by way of a hidden temporary in the same folder. The constructor creates
 * that temporary and gives it its final mode, Write fills it, and Commit syncs, closes and renames
 * it. The members fd_ and temp_ carry the state between the calls: a non-negative fd_ means
 * writing is possible, and a non-empty temp_ means a file has still to be unlinked. Write errors
 * go through Fail to Abort, so later calls find fd_ at -1 and return false.
 */
#include "atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvasso {
namespace {

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t CurrentUmask() {
    // umask can only be read by setting it; set it straight back.
    mode_t old = ::umask(0);
    ::umask(old);
    return old;
}

// A symbolic link as target is resolved, so the link stays and the file it names is replaced.
std::string ResolveTarget(const std::string& target) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(target.c_str(), buf) != nullptr) return buf;
    }
    return target;
}

}  // namespace

AtomicFile::AtomicFile(std::string target, std::optional<mode_t> mode)
    : target_(ResolveTarget(target)) {
    mode_t finalMode;
    struct stat st{};
    if (mode) {
        finalMode = *mode;
    } else if (::stat(target_.c_str(), &st) == 0) {
        // The mask drops the file-type bits and keeps the permissions with the set-id and sticky
        // bits.
        finalMode = st.st_mode & 07777;
    } else {
        // With a umask of 027 this gives 0666 & ~027 = 0640.
        finalMode = 0666 & ~CurrentUmask();
    }
    std::string base = target_.substr(target_.find_last_of('/') + 1);
    std::string dir = DirectoryOf(target_);
    // The temporary must share the target's folder, because rename cannot cross file systems.
    // "/etc/a.conf" gives "/etc/.a.conf.XXXXXX", and "/a" gives "/.a.XXXXXX" without a doubled
    // slash.
    std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    std::string buf = pattern;
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    fd_ = fd;
    temp_ = buf;
    // mkostemp creates the file with mode 0600, and fchmod sets the wanted one without the umask
    // being applied.
    if (::fchmod(fd_, finalMode) != 0) Fail(errno);
}

AtomicFile::~AtomicFile() { Abort(); }

void AtomicFile::Fail(int err) {
    // The first error is kept, and a zero becomes EIO so that a failure cannot read as success.
    if (error_ == 0) error_ = err == 0 ? EIO : err;
    Abort();
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return false;
        }
        // A write may take fewer bytes than asked, so the loop goes on with the remainder.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    // The data must be on the disk before the rename, or a crash could leave the new name with
    // missing contents.
    if (::fsync(fd_) != 0) {
        Fail(errno);
        return false;
    }
    // fd_ is cleared first, so that Abort, reached through Fail, does not close the same
    // descriptor twice.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        Fail(errno);
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        // Saved before unlink can change errno.
        int err = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        if (error_ == 0) error_ = err;
        return false;
    }
    // The temporary's name no longer exists; clearing it keeps the destructor from unlinking it.
    temp_.clear();
    int dirfd = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);  // best effort: the rename itself has been done
        ::close(dirfd);
    }
    return true;
}

void AtomicFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view data, std::optional<mode_t> mode,
                         int* error) {
    AtomicFile file(path, mode);
    bool ok = file.IsOpen() && file.Write(data) && file.Commit();
    if (error) *error = ok ? 0 : file.Error();
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string* out, size_t limit, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > limit) {
            if (error) *error = EFBIG;
            ::close(fd);
            return false;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    if (error) *error = 0;
    return true;
}

bool MakeDirectories(const std::string& dir, mode_t mode) {
    if (dir.empty()) return false;
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!MakeDirectories(dir.substr(0, slash), mode)) return false;
    }
    if (::mkdir(dir.c_str(), mode) == 0) return true;
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace corvasso
