// Loading of libraries by name from the program folder.
//
// The system names its run-time libraries the way it always has ("Qxcodec00.dll", "VtLog.dll");
// on this platform such a name means "libQxcodec00.so" in the program folder, the folder that
// holds the running executable. Nothing is ever looked up through the system's search path.
#pragma once

#include <string>
#include <string_view>

namespace loader {

// Folder of the running executable (from /proc/self/exe), without a trailing '/'.
std::string ProgramFolder();

// "Name.dll" (any case of ".dll") or "Name" -> "libName.so"; a name that already reads
// "libName.so" is kept. Folders in the name are dropped: only the file name counts.
std::string LibraryFileName(std::string_view name);

// Loads `name` (mapped as above) from `folder`. Returns the handle, or null with a readable
// reason in *reason when it is given.
void* LoadFrom(const std::string& folder, std::string_view name, std::string* reason = nullptr);

// Loads `name` from the program folder.
void* Load(std::string_view name, std::string* reason = nullptr);

// The address of `symbol` in a loaded library, or null with a reason.
void* Symbol(void* library, const char* symbol, std::string* reason = nullptr);

// Binds `symbol` into a function pointer of type Fn (null when missing).
template <typename Fn>
Fn Bind(void* library, const char* symbol, std::string* reason = nullptr) {
    return reinterpret_cast<Fn>(Symbol(library, symbol, reason));
}

// Unloads a library; null is ignored. Returns true when the library was released.
bool Unload(void* library);

}  // namespace loader
