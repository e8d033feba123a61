// Link-time stand-ins for the plug-in tables and the engine helpers' id source, for the engine's
// tests while those units are not part of the engine library.
#include "Qel_core_plugin.h"

#include <atomic>
#include <cstdint>

CodecTableType CodecTable;
ContainerTableType ContainerTable;

void QelCoreRegCodecTable() {}
void QelCoreRegContainerTable() {}
void QelCoreUnloadPlugins() {}

uint32_t QelRandom32() {
    static std::atomic<uint32_t> next{0x2545F491u};
    return next.fetch_add(0x9E3779B9u);
}
