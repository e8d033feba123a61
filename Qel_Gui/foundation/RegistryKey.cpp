/*
 * Reads and writes typed values under one registry key, and packs column widths into a byte
 * record. The constructor opens the key once and keeps it only on success, so every access first
 * checks m_key. Numbers are built byte by byte, lowest first, which makes the stored form
 * independent of the machine's byte order. Reads store a result only after type and size have
 * passed.
 */
#include "RegistryKey.h"

#include <cstring>

namespace reg = corvasso::registry;

namespace {
constexpr long kWrongType = 4;     // what a read of a missing or mistyped DWORD returns
constexpr long kInvalidData = 13;  // a DWORD value that is not 4 bytes long
}  // namespace

// Bit 1 of access asks for reading and bit 2 for writing. After a failed open the root, path and
// access are reset, but m_openResult keeps the reason.
CRegistryKey::CRegistryKey(HKEY root, const std::string& path, int access)
    : m_root(root), m_path(path), m_access(access), m_openResult(reg::kInvalidHandle) {
    unsigned flags = 0;
    if (access & 1) flags |= reg::kRead;
    if (access & 2) flags |= reg::kWrite;
    auto key = std::make_unique<reg::Key>(root, path, flags);
    m_openResult = key->Result();
    if (key->IsOpen()) {
        m_key = std::move(key);
    } else {
        m_root = HKEY_NONE;
        m_path.clear();
        m_access = 0;
    }
}

CRegistryKey::~CRegistryKey() = default;

long CRegistryKey::WriteDword(const std::string& name, std::uint32_t value) {
    if (!m_key) return reg::kInvalidHandle;
    char bytes[4];
    // 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return m_key->SetValue(name, reg::kTypeDword, std::string_view(bytes, 4));
}

long CRegistryKey::WriteString(const std::string& name, const std::string& value) {
    if (!m_key) return reg::kInvalidHandle;
    // The text ends at its first NUL, and the NUL is stored.
    std::string data(value.c_str());
    data.push_back('\0');
    return m_key->SetValue(name, reg::kTypeSz, data);
}

long CRegistryKey::WriteBinaryBytes(const std::string& name, const void* bytes, std::uint32_t count) {
    if (!m_key) return reg::kInvalidHandle;
    // A null pointer is accepted with a count of 0, which writes an empty value.
    if (bytes == nullptr && count > 0) return reg::kInvalidParameter;
    return m_key->SetValue(name, reg::kTypeBinary, std::string_view(static_cast<const char*>(bytes), count));
}

long CRegistryKey::ReadDword(const std::string& name, std::uint32_t* out) const {
    if (out == nullptr) return reg::kInvalidParameter;
    if (!m_key) return kWrongType;
    reg::ValueType type = reg::kTypeNone;
    std::string data;
    if (m_key->QueryValue(name, &type, &data) != reg::kSuccess || type != reg::kTypeDword) return kWrongType;
    if (data.size() != 4) return kInvalidData;
    std::uint32_t v = 0;
    // Starts from the highest byte, undoing WriteDword. The unsigned cast stops bytes from 0x80 up
    // from being sign-extended over the others.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    *out = v;
    return reg::kSuccess;
}

long CRegistryKey::ReadByte(const std::string& name, std::uint8_t* out) const {
    if (out == nullptr) return reg::kInvalidParameter;
    std::uint32_t v = 0;
    long result = ReadDword(name, &v);
    // Only the low byte is kept, so a stored 0x1FF reads as 0xFF and still counts as success.
    if (result == reg::kSuccess) *out = static_cast<std::uint8_t>(v & 0xFF);
    return result;
}

// On failure out is left alone, so a default the caller put there beforehand survives.
void CRegistryKey::ReadString(const std::string& name, std::string& out) const {
    if (!m_key) return;
    reg::ValueType type = reg::kTypeNone;
    std::string data;
    if (m_key->QueryValue(name, &type, &data) != reg::kSuccess || type != reg::kTypeSz) return;
    // Up to the first NUL, never beyond the bytes stored; an empty value is an empty text.
    size_t nul = data.find('\0');
    out.assign(data, 0, nul == std::string::npos ? data.size() : nul);
}

bool CRegistryKey::ReadBinaryBytes(const std::string& name, void* bytes, std::uint32_t capacity,
                                   std::uint32_t* count) const {
    if (!m_key || count == nullptr) return false;
    reg::ValueType type = reg::kTypeNone;
    std::string data;
    if (m_key->QueryValue(name, &type, &data) != reg::kSuccess || type != reg::kTypeBinary) return false;
    // A value that does not fit is refused whole, and count stays unset, so the caller does not
    // learn the needed size.
    if (data.size() > capacity) return false;
    if (!data.empty()) {
        if (bytes == nullptr) return false;
        std::memcpy(bytes, data.data(), data.size());
    }
    *count = static_cast<std::uint32_t>(data.size());
    return true;
}

// Writes the count and then each width, four bytes apiece: {100, -1} gives 12 bytes.
std::string PackColumnWidths(const std::vector<std::int32_t>& widths) {
    std::string out;
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(static_cast<std::uint32_t>(widths.size()));
    for (std::int32_t w : widths) put(static_cast<std::uint32_t>(w));
    return out;
}

bool UnpackColumnWidths(const std::string& record, int presentColumns, std::vector<std::int32_t>* widths) {
    if (widths == nullptr || record.size() < 4 || presentColumns < 0) return false;
    auto get = [&record](size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(record[at + static_cast<size_t>(i)]);
        return v;
    };
    std::uint32_t count = get(0);
    // Dividing the size, rather than multiplying the stored count, keeps a huge count from
    // wrapping around and passing. It also guarantees that the reads below stay inside the record.
    if ((record.size() - 4) / 4 != count || (record.size() - 4) % 4 != 0) return false;
    // Widths saved for another number of columns are rejected, not partly applied.
    if (count != static_cast<std::uint32_t>(presentColumns)) return false;
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(static_cast<std::int32_t>(get(4 + 4 * i)));
    *widths = std::move(out);
    return true;
}
