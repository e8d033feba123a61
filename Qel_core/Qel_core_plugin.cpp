// The codec and container plug-in tables: loading at engine start, unloading at engine end.
#include "Qel_core_plugin.h"

#include "Qel_core_log.h"
#include "loader.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

// Loads plug-in libraries by numbered name, binds their exported functions into the codec and
// container tables, and releases them again. A codec library chooses its own row through the id
// its version function returns, and paired encoder and decoder ids share one library. Codec
// registration has to run before container registration, because seven container kinds are built
// from functions kept while the codecs were entered. Both tables share one ownership rule: a
// library is held by one loader reference however many rows name it. A separate voice detector is
// loaded alongside and published through an atomic pointer.
CodecTableType CodecTable;
ContainerTableType ContainerTable;

namespace {

// The voice-activity detector: written on the routine task at engine start and end, read by the
// encoder task's division check.
void* g_vadModule = nullptr;
std::atomic<Vad_IsVoiceFn> g_vadIsVoice{nullptr};

// The entry points kept by codec id for the container rows, row for row with the codec table.
CodecFamilyEntries g_familyEntries[QEL_CODEC_ROWS];

// "Qxcodec00.dll" .. "Qxcodec09.dll", "Qxcodec10.dll" .. : at least two digits.
std::string PluginName(const char* prefix, int n) {
    // The longest name built here, such as "Qxcodec12.dll", is 13 characters, well inside the
    // buffer; snprintf would cut a longer one rather than overrun.
    char name[32];
    std::snprintf(name, sizeof name, n < 10 ? "%s0%d.dll" : "%s%d.dll", prefix, n);
    return name;
}

// Searches both tables, since one library may serve a codec row and a container row at once. Null
// is answered first because empty rows store a null module and would otherwise match it.
bool IsHeld(const void* module) {
    if (!module) return false;
    for (const CodecTableRow& row : CodecTable.Rows) {
        if (row.Module == module) return true;
    }
    for (const ContainerTableRow& row : ContainerTable.Rows) {
        if (row.Module == module) return true;
    }
    return false;
}

// A library that was just opened again while the tables hold it already (the same file under a
// second name) carries a second reference; give it back so the tables hold each library once.
void DropExtraReference(void* module, bool heldBefore) {
    // heldBefore must be taken before the new row is written; afterwards the module is in the
    // table and would look held even on its first load.
    if (heldBefore) loader::Unload(module);
}

// Releases a library that a row held before it was overwritten, once no row refers to it.
// Returns true when it was released.
bool ReleaseIfUnheld(void* module) {
    // Call this after the row has been overwritten: while the old row still names the module,
    // IsHeld finds it and nothing is released. The result tells the caller whether to lower its
    // table's Count.
    if (!module || IsHeld(module)) return false;
    loader::Unload(module);
    return true;
}

template <typename Fn>
Fn Bind(void* module, const char* symbol) {
    return loader::Bind<Fn>(module, symbol);
}

// The texts a plug-in wrote into the engine's CodecVersion, always terminated.
void TerminateVersion(CodecVersion* version) {
    // The last byte is overwritten unconditionally, so a text that fills the whole array loses its
    // final character but can be printed with %s.
    version->Name[sizeof version->Name - 1] = '\0';
    version->Version[sizeof version->Version - 1] = '\0';
}

// Looks up the extra entry points that only some codec families are asked for. Ids outside the
// listed cases get a set of null pointers, which later become null entries in container rows.
CodecFamilyEntries BindFamilyEntries(void* module, int id) {
    CodecFamilyEntries e{};
    switch (id) {
    case CODEC_ID_MP3_ENC:
        e.WriteTail = Bind<Codec_WriteTailFn>(module, "Codec_WriteTail");
        break;
    case CODEC_ID_MP3_DEC:
    case CODEC_ID_MP3_DEC2:
    case CODEC_ID_AAC_ICY:
    case CODEC_ID_CDA_ENC:
    case CODEC_ID_CDA_DEC:
    case CODEC_ID_OGG_ENC:
    case CODEC_ID_OGG_DEC:
        e.ReadHead = Bind<Codec_ReadHeadFn>(module, "Codec_ReadHead");
        break;
    // These two families bring container writing as well as reading, so they supply the head and
    // tail writers of the ASF and RealMedia rows.
    case CODEC_ID_WMA_ENC:
    case CODEC_ID_WMA_DEC:
    case CODEC_ID_RM_ENC:
    case CODEC_ID_RM_DEC:
        e.ReadHead = Bind<Codec_ReadHeadFn>(module, "Codec_ReadHead");
        e.CtnWriteTail = Bind<CTN_WriteTailFn>(module, "CTN_WriteTail");
        e.CtnWriteHead = Bind<CTN_WriteHeadFn>(module, "CTN_WriteHead");
        break;
    case CODEC_ID_FLAC_ENC:
    case CODEC_ID_FLAC_DEC:
        e.ReadHead = Bind<Codec_ReadHeadFn>(module, "Codec_ReadHead");
        e.WriteTail = Bind<Codec_WriteTailFn>(module, "Codec_WriteTail");
        break;
    default:
        break;
    }
    return e;
}

// Enters the codec library `module` at row `id` (and its twin row).
void EnterCodec(void* module, int id, const char* name, const CodecVersion& version) {
    // Both tables are asked before any row changes. The answer decides whether this load brought a
    // surplus reference and whether Count grows.
    const bool heldBefore = IsHeld(module);
    const int twin = QelCodecTwinRow(id);
    // Copies, not references: the rows are overwritten below, yet the old module handle and its
    // callback setter are still needed to let the replaced library go.
    const CodecTableRow old = CodecTable.Rows[id];
    const CodecTableRow oldTwin = twin >= 0 ? CodecTable.Rows[twin] : CodecTableRow{};

    // The row is built once in a local and then copied to the twin, so the library's trace and
    // report callbacks are registered a single time even when two rows are filled.
    CodecTableRow row{};
    FillCodecTableRow(module, &row, Bind<Codec_CreateFn>(module, "Codec_Create"),
                      Bind<Codec_OptionFn>(module, "Codec_Option"), Bind<Codec_DestroyFn>(module, "Codec_Destroy"),
                      Bind<Codec_BeforeEncProcessFn>(module, "Codec_BeforeEncProcess"),
                      Bind<Codec_EncodeFn>(module, "Codec_Encode"), Bind<Codec_EncodeEndFn>(module, "Codec_EncodeEnd"),
                      Bind<Codec_DecodeFn>(module, "Codec_Decode"), Bind<Codec_DecodeEndFn>(module, "Codec_DecodeEnd"),
                      Bind<Codec_AfterDecProcessFn>(module, "Codec_AfterDecProcess"),
                      Bind<Codec_ResetFn>(module, "Codec_Reset"), Bind<Codec_VersionFn>(module, "Codec_Version"),
                      Bind<Codec_RegTraceFn>(module, "Codec_RegTrace"),
                      Bind<Codec_RegInfoReportFn>(module, "Codec_RegInfoReport"), QEL_CODEC_ROW_NUMBER,
                      Bind<Codec_ReadInfoFn>(module, "Codec_ReadInfo"));
    CodecTable.Rows[id] = row;
    g_familyEntries[id] = BindFamilyEntries(module, id);
    // The twin is overwritten even if another library filled it earlier. A library answering
    // CODEC_ID_WMA_DEC therefore takes the CODEC_ID_WMA_ENC row too, and the pair stays on one
    // library.
    if (twin >= 0) {
        CodecTable.Rows[twin] = row;
        g_familyEntries[twin] = g_familyEntries[id];
    }
    DropExtraReference(module, heldBefore);
    // Count follows libraries, not rows: a new library filling a row and its twin adds one. If it
    // displaces another from both rows, Count goes from 1 to 2 here and back to 1 in the loop
    // below.
    if (!heldBefore) ++CodecTable.Count;

    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(QelCoreRegCodecTable): %s entered as codec %d (%s %s). %s(%u)",
                name, id, version.Name, version.Version, __FILE_NAME__, __LINE__);

    // The libraries whose rows were overwritten: released once nothing refers to them.
    for (const CodecTableRow* replaced : {&old, &oldTwin}) {
        if (!replaced->Module || replaced->Module == module) continue;
        // When both old rows named the same library, the first pass has already dealt with it; a
        // second pass would unload it twice and lower Count twice.
        if (replaced == &oldTwin && oldTwin.Module == old.Module) continue;
        // The replaced library may still be named by some other row in either table, and then its
        // reference has to stay.
        if (IsHeld(replaced->Module)) continue;
        // The callback is withdrawn while the library is still loaded, because this setter is
        // itself code inside that library.
        if (replaced->RegInfoReport) replaced->RegInfoReport(nullptr);
        loader::Unload(replaced->Module);
        --CodecTable.Count;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                    "Warning(QelCoreRegCodecTable): %s replaces the plug-in of codec %d. %s(%u)", name, id,
                    __FILE_NAME__, __LINE__);
    }
}

// Overwrites container row `kind` whole; a container library the row held is released.
void SetContainerRowFromCodecs(int kind, CTN_WriteHeadFn writeHead, CTN_WriteTailFn writeTail,
                               CTN_ReadHeadFn readHead) {
    void* const old = ContainerTable.Rows[kind].Module;
    // Module stays null because the functions belong to a codec library whose reference the codec
    // table owns. Naming it here would make the container table look like a second holder. The
    // values are matched to fields by position.
    ContainerTable.Rows[kind] = ContainerTableRow{nullptr, nullptr, writeHead, writeTail, readHead, nullptr};
    if (old && ReleaseIfUnheld(old)) {
        --ContainerTable.Count;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                    "Warning(QelCoreRegContainerTable): container row %d is taken from the codec plug-ins; its own "
                    "plug-in is unloaded. %s(%u)",
                    kind, __FILE_NAME__, __LINE__);
    }
}

}  // namespace

// The mapping is symmetric: the twin of a twin is the id itself, so it doesn't matter which half a
// library reports. Ids without a partner, the MP3 ones among them, give -1.
int QelCodecTwinRow(int id) {
    switch (id) {
    case CODEC_ID_WMA_ENC: return CODEC_ID_WMA_DEC;
    case CODEC_ID_WMA_DEC: return CODEC_ID_WMA_ENC;
    case CODEC_ID_RM_ENC: return CODEC_ID_RM_DEC;
    case CODEC_ID_RM_DEC: return CODEC_ID_RM_ENC;
    case CODEC_ID_CDA_ENC: return CODEC_ID_CDA_DEC;
    case CODEC_ID_CDA_DEC: return CODEC_ID_CDA_ENC;
    case CODEC_ID_OGG_ENC: return CODEC_ID_OGG_DEC;
    case CODEC_ID_OGG_DEC: return CODEC_ID_OGG_ENC;
    case CODEC_ID_FLAC_ENC: return CODEC_ID_FLAC_DEC;
    case CODEC_ID_FLAC_DEC: return CODEC_ID_FLAC_ENC;
    default: return -1;
    }
}

// An id out of range yields an empty set instead of reading past the array. The result is a copy,
// so its pointers must not be used after QelCoreUnloadPlugins has released the libraries.
CodecFamilyEntries QelCodecFamilyEntries(int id) {
    if (id < 0 || id >= QEL_CODEC_ROWS) return CodecFamilyEntries{};
    return g_familyEntries[id];
}

// Fills the row by position, so the order of the initializer list must follow the field order of
// CodecTableRow. With a null row nothing happens at all, callbacks included. The callbacks are
// handed over last, and only to a library that exports the matching setter.
void FillCodecTableRow(void* module, CodecTableRow* row, Codec_CreateFn create, Codec_OptionFn option,
                       Codec_DestroyFn destroy, Codec_BeforeEncProcessFn beforeEncProcess, Codec_EncodeFn encode,
                       Codec_EncodeEndFn encodeEnd, Codec_DecodeFn decode, Codec_DecodeEndFn decodeEnd,
                       Codec_AfterDecProcessFn afterDecProcess, Codec_ResetFn reset, Codec_VersionFn version,
                       Codec_RegTraceFn regTrace, Codec_RegInfoReportFn regInfoReport, int32_t number,
                       Codec_ReadInfoFn readInfo) {
    if (!row) return;
    *row = CodecTableRow{module,      create, option,  destroy,  beforeEncProcess, encode,        encodeEnd, decode,
                         decodeEnd, afterDecProcess, reset, version, regTrace, regInfoReport, number, readInfo};
    if (regTrace) regTrace(QelPluginTrace);
    if (regInfoReport) regInfoReport(QelCodeInfoRelay);
}

// Like its codec counterpart, but a container library has only a trace callback to connect; there
// is no information report to withdraw later.
void FillContainerTableRow(void* module, ContainerTableRow* row, CTN_VersionFn version, CTN_WriteHeadFn writeHead,
                           CTN_WriteTailFn writeTail, CTN_ReadHeadFn readHead, CTN_RegTraceFn regTrace) {
    if (!row) return;
    *row = ContainerTableRow{module, version, writeHead, writeTail, readHead, regTrace};
    if (regTrace) regTrace(QelPluginTrace);
}

// The file number only decides what is loaded and in which order; the row comes from the id. If
// two libraries answer the same id, the one with the higher number is entered later and replaces
// the first. A file that fails to load is logged and skipped.
void QelCoreRegCodecTable() {
    for (int n = 0; n < QEL_CODEC_ROWS; ++n) {
        const std::string name = PluginName("Qxcodec", n);
        void* module = loader::Load(name);
        if (!module) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(QelInitRoutineProp): LoadLibrary (%s) failed! %s(%u)",
                        name.c_str(), __FILE_NAME__, __LINE__);
            continue;
        }
        auto versionFn = Bind<Codec_VersionFn>(module, "Codec_Version");
        CodecVersion version{};
        // A library without a version function is treated as answering -1, so it falls into the
        // rejection below. The version texts were zeroed and stay empty in that case.
        const int id = versionFn ? versionFn(&version) : -1;
        TerminateVersion(&version);
        if (id < 0 || id >= QEL_CODEC_ROWS) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(QelCoreRegCodecTable): %s gives no codec id (%d); not entered. %s(%u)", name.c_str(),
                        id, __FILE_NAME__, __LINE__);
            // Gives back this reference only: a library the tables already hold under another name
            // keeps the one they hold.
            loader::Unload(module);
            continue;
        }
        EnterCodec(module, id, name.c_str(), version);
    }
}

// Here the file number itself is the row, and the version result only decides whether the library
// is accepted. Rows shared with codec plug-ins are overwritten at the end, whatever this loop put
// there.
void QelCoreRegContainerTable(int mp3DecoderIndx) {
    for (int n = 0; n < QEL_CONTAINER_ROWS; ++n) {
        const std::string name = PluginName("Qxctn", n);
        void* module = loader::Load(name);
        if (!module) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG,
                        "Debug(QelCoreRegContainerTable): LoadLibrary (%s) failed! %s(%u)", name.c_str(), __FILE_NAME__,
                        __LINE__);
            continue;
        }
        auto versionFn = Bind<CTN_VersionFn>(module, "CTN_Version");
        CodecVersion version{};
        const int result = versionFn ? versionFn(&version) : -1;
        TerminateVersion(&version);
        if (result < 0 || result == QEL_CONTAINER_MP3) {
            // The MP3 container is reached through the MP3 decoder plug-in's Codec_ReadHead.
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(QelCoreRegContainerTable): %s answers %d; not entered. %s(%u)", name.c_str(), result,
                        __FILE_NAME__, __LINE__);
            loader::Unload(module);
            continue;
        }
        // Has to precede the fill, which makes the module held. A library already in the codec
        // table gives true here, so its extra reference is returned and this table's Count stays
        // as it was.
        const bool heldBefore = IsHeld(module);
        void* const old = ContainerTable.Rows[n].Module;
        FillContainerTableRow(module, &ContainerTable.Rows[n], versionFn, Bind<CTN_WriteHeadFn>(module, "CTN_WriteHead"),
                              Bind<CTN_WriteTailFn>(module, "CTN_WriteTail"),
                              Bind<CTN_ReadHeadFn>(module, "CTN_ReadHead"), Bind<CTN_RegTraceFn>(module, "CTN_RegTrace"));
        DropExtraReference(module, heldBefore);
        if (!heldBefore) ++ContainerTable.Count;
        // The old handle is tested only now that its row names the new module. Replacing library A
        // by B takes Count from 1 to 2 and back to 1, unless another row still holds A.
        if (old && old != module && ReleaseIfUnheld(old)) --ContainerTable.Count;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(QelCoreRegContainerTable): %s entered as container %d (%s %s). %s(%u)",
                    name.c_str(), n, version.Name, version.Version, __FILE_NAME__, __LINE__);
    }

    // Rows taken from codec plug-ins.
    const CodecFamilyEntries mp3Dec = g_familyEntries[CODEC_ID_MP3_DEC];
    // Paired families are read from their encoder row alone, which is enough because EnterCodec
    // gives both rows the same entries. The MP3 ids have no twin, so the encoder and the two
    // decoders are read separately.
    const CodecFamilyEntries mp3Dec2 = g_familyEntries[CODEC_ID_MP3_DEC2];
    const CodecFamilyEntries mp3Enc = g_familyEntries[CODEC_ID_MP3_ENC];
    const CodecFamilyEntries wm = g_familyEntries[CODEC_ID_WMA_ENC];
    const CodecFamilyEntries rm = g_familyEntries[CODEC_ID_RM_ENC];
    const CodecFamilyEntries cda = g_familyEntries[CODEC_ID_CDA_ENC];
    const CodecFamilyEntries ogg = g_familyEntries[CODEC_ID_OGG_ENC];
    const CodecFamilyEntries flac = g_familyEntries[CODEC_ID_FLAC_ENC];
    const CodecFamilyEntries aac = g_familyEntries[CODEC_ID_AAC_ICY];

    // The second decoder is used only when index 1 is asked for and it has a head reader; any
    // other index, or a missing reader, falls back to the first decoder, whose reader may itself
    // be null.
    const CTN_ReadHeadFn mp3Reader = (mp3DecoderIndx == 1 && mp3Dec2.ReadHead) ? mp3Dec2.ReadHead : mp3Dec.ReadHead;
    SetContainerRowFromCodecs(QEL_CONTAINER_MP3, nullptr, mp3Enc.WriteTail, mp3Reader);
    SetContainerRowFromCodecs(QEL_CONTAINER_ASF, wm.CtnWriteHead, wm.CtnWriteTail, wm.ReadHead);
    SetContainerRowFromCodecs(QEL_CONTAINER_REALMEDIA, rm.CtnWriteHead, rm.CtnWriteTail, rm.ReadHead);
    SetContainerRowFromCodecs(QEL_CONTAINER_CDA, nullptr, nullptr, cda.ReadHead);
    SetContainerRowFromCodecs(QEL_CONTAINER_OGG, nullptr, nullptr, ogg.ReadHead);
    SetContainerRowFromCodecs(QEL_CONTAINER_FLAC, nullptr, flac.WriteTail, flac.ReadHead);
    SetContainerRowFromCodecs(QEL_CONTAINER_AAC, nullptr, nullptr, aac.ReadHead);
}

void QelCoreUnloadPlugins() {
    // Each library once: its information callback dropped, then released after the rows that
    // point into it are cleared.
    void* modules[QEL_CODEC_ROWS + QEL_CONTAINER_ROWS] = {};
    int count = 0;
    // Returns true only the first time a module is seen, so a library filling two rows has its
    // callback withdrawn once and is unloaded once. The array has a slot for every row of both
    // tables and can't overflow.
    auto collect = [&](void* module) {
        if (!module) return false;
        for (int i = 0; i < count; ++i) {
            if (modules[i] == module) return false;
        }
        modules[count++] = module;
        return true;
    };
    for (const CodecTableRow& row : CodecTable.Rows) {
        if (collect(row.Module) && row.RegInfoReport) row.RegInfoReport(nullptr);
    }
    // Adds libraries that only container rows hold; those already gathered from the codec rows are
    // turned away.
    for (const ContainerTableRow& row : ContainerTable.Rows) collect(row.Module);

    // Zeroing the whole tables also resets both Counts. The family entries are cleared with them
    // since they point into the same libraries.
    std::memset(&CodecTable, 0, sizeof CodecTable);
    std::memset(&ContainerTable, 0, sizeof ContainerTable);
    std::memset(g_familyEntries, 0, sizeof g_familyEntries);

    for (int i = 0; i < count; ++i) loader::Unload(modules[i]);
}

void QelLoadVoiceDetector() {
    // A second call keeps the detector already loaded, so Vad_Init isn't run again and no further
    // reference is taken.
    if (g_vadModule != nullptr) return;
    void* module = loader::Load("Qxfilter02.dll");
    if (module == nullptr) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(QelInitRoutineProp): LoadLibrary (%s) failed! %s(%u)", "Qxfilter02.dll",
                    __FILE_NAME__, __LINE__);
        return;
    }
    auto init = Bind<Vad_InitFn>(module, "Vad_Init");
    auto isVoice = Bind<Vad_IsVoiceFn>(module, "Vad_IsVoice");
    // The order of the tests matters: init runs only once both symbols are known to exist, and any
    // nonzero result rejects the library.
    if (init == nullptr || isVoice == nullptr || init() != 0) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Warning(QelLoadVoiceDetector): Qxfilter02.dll is no voice detector. %s(%u)",
                    __FILE_NAME__, __LINE__);
        loader::Unload(module);
        return;
    }
    g_vadModule = module;
    // Published last, after initialisation has succeeded, so a reader on another task sees either
    // null or a detector that is ready to use.
    g_vadIsVoice.store(isVoice);
}

void QelUnloadVoiceDetector() {
    // The pointer is withdrawn before the library goes, so later readers get null. A pointer
    // fetched earlier is not called back and must not be used past this point.
    g_vadIsVoice.store(nullptr);
    if (g_vadModule != nullptr) loader::Unload(g_vadModule);
    g_vadModule = nullptr;
}

// May be null when no detector was loaded, so callers have to test the result.
Vad_IsVoiceFn QelVoiceDetector() { return g_vadIsVoice.load(); }

// Replaces only the function pointer and leaves the loaded module alone. Unloading clears whatever
// was set here, and a first successful load overwrites it.
void QelSetVoiceDetector(Vad_IsVoiceFn isVoice) { g_vadIsVoice.store(isVoice); }
