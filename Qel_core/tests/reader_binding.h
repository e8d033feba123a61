// The stream reader's entry points bound by name from a library the test loaded itself, for a
// CoreStartRecord of an engine loaded by name.
#pragma once

#include "QelExports.h"
#include "loader.h"

// Missing entry points stay null; the engine then finds the reader incomplete.
inline void BindStreamReader(void* module, StreamReaderApi& api) {
    api.Module = module;
    if (!module) return;
    api.PlaylistCreate = loader::Bind<Playlist_CreateFn>(module, "Playlist_Create");
    api.PlaylistDestroy = loader::Bind<Playlist_DestroyFn>(module, "Playlist_Destroy");
    api.PlaylistFindNextItem = loader::Bind<Playlist_FindNextItemFn>(module, "Playlist_FindNextItem");
    api.PlaylistRegTrace = loader::Bind<Playlist_RegTraceFn>(module, "Playlist_RegTrace");
    api.FilterCreate = loader::Bind<Filter_CreateFn>(module, "Filter_Create");
    api.FilterRead = loader::Bind<Filter_ReadFn>(module, "Filter_Read");
    api.FilterDelete = loader::Bind<Filter_DeleteFn>(module, "Filter_Delete");
    api.FilterReset = loader::Bind<Filter_ResetFn>(module, "Filter_Reset");
    api.FilterRegGetAuthInfo = loader::Bind<Filter_RegGetAuthInfoFn>(module, "Filter_RegGetAuthInfo");
    api.FilterRegGetVADInfo = loader::Bind<Filter_RegGetVADInfoFn>(module, "Filter_RegGetVADInfo");
}
