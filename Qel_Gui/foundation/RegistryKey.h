// CRegistryKey: the GUI's one way into the settings store.
//
// One object per key, opened (and created when missing) by the constructor and closed by the
// destructor. Reads never fail loudly: a value that is missing, of another type or of the wrong
// size leaves the caller's variable as it was, so callers set their defaults first and read over
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry.h"

// A caller-owned binary value: a byte count followed by the bytes. N is the capacity, and it
// travels with the type, so a read can never copy more than the record holds.
template <std::size_t N>
struct RegBinaryValue {
    static constexpr std::size_t kCapacity = N;
    std::uint32_t count = 0;
    std::uint8_t bytes[N] = {};
};

class CRegistryKey {
public:
    // Access: 1 read, 2 write; the program passes 3.
    CRegistryKey(HKEY root, const std::string& path, int access);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    long WriteDword(const std::string& name, std::uint32_t value);
    // Stored with its terminating NUL: the byte count is the length plus one.
    long WriteString(const std::string& name, const std::string& value);
    // Stores count bytes (never more than the capacity N).
    template <std::size_t N>
    long WriteBinary(const std::string& name, const RegBinaryValue<N>* value) {
        if (value == nullptr) return corvasso::registry::kInvalidParameter;
        return WriteBinaryBytes(name, value->bytes, value->count < N ? value->count : static_cast<std::uint32_t>(N));
    }
    long WriteBinaryBytes(const std::string& name, const void* bytes, std::uint32_t count);

    // 0 with *out set from a 4-byte DWORD value; 4 (and *out unchanged) when the value is missing
    // or of another type; 13 (unchanged) for a DWORD value whose size is not 4 bytes.
    long ReadDword(const std::string& name, std::uint32_t* out) const;
    // As ReadDword, keeping the low byte.
    long ReadByte(const std::string& name, std::uint8_t* out) const;
    // Sets out only from an SZ value: its text up to the first NUL.
    void ReadString(const std::string& name, std::string& out) const;
    // Fills out only from a BINARY value that fits its capacity; a longer value is refused and
    // leaves out unchanged. A value of 0 bytes sets the count to 0.
    template <std::size_t N>
    void ReadBinary(const std::string& name, RegBinaryValue<N>* out) const {
        if (out == nullptr) return;
        ReadBinaryBytes(name, out->bytes, static_cast<std::uint32_t>(N), &out->count);
    }
    // The same with an explicit capacity; *count is set only when the value was taken.
    bool ReadBinaryBytes(const std::string& name, void* bytes, std::uint32_t capacity, std::uint32_t* count) const;

    HKEY GetRoot() const { return m_root; }
    const std::string& GetPath() const { return m_path; }
    int GetAccess() const { return m_access; }
    bool IsOpen() const { return m_key != nullptr; }
    // The result of opening the key.
    long GetOpenResult() const { return m_openResult; }

private:
    HKEY m_root;
    std::string m_path;
    std::unique_ptr<corvasso::registry::Key> m_key;
    int m_access;
    long m_openResult;
};

// The column-width record of a list: a 32-bit count followed by that many 32-bit widths.
std::string PackColumnWidths(const std::vector<std::int32_t>& widths);
// True with the widths when the record is exactly 4 + 4 x count bytes long and its count equals
// presentColumns (a list whose columns changed keeps its widths); false otherwise.
bool UnpackColumnWidths(const std::string& record, int presentColumns, std::vector<std::int32_t>* widths);
