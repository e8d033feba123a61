/*
 * Finds the engine's index record function in the running process and wraps it in the callback
 * form that the ASF refresh takes.
 */
#include "WmaIndexLookup.h"

#include <dlfcn.h>

Qel_IndexRecordAtFn BindEngineIndexLookup(const std::string& folder) {
    void* symbol = nullptr;
    const std::string path = folder + "/libQxfilter01.so";
    // RTLD_NOLOAD gives a handle only when the library is already loaded.
    if (void* engine = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        symbol = dlsym(engine, "Qel_IndexRecordAt");
        // The extra reference goes back at once: whoever loaded the engine keeps it loaded.
        dlclose(engine);
    }
    if (!symbol) symbol = dlsym(RTLD_DEFAULT, "Qel_IndexRecordAt");
    return reinterpret_cast<Qel_IndexRecordAtFn>(symbol);
}

namespace {
const IndexRecord* Find(void* context, uint32_t handle) {
    // The context is the engine function itself, carried as a plain pointer.
    return reinterpret_cast<Qel_IndexRecordAtFn>(context)(handle);
}
}  // namespace

IndexRecordLookup EngineIndexLookup(Qel_IndexRecordAtFn find) {
    IndexRecordLookup lookup;
    if (find) {
        lookup.find = &Find;
        lookup.context = reinterpret_cast<void*>(find);
    }
    return lookup;
}
