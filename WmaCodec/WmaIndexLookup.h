// The engine's index records, looked up by their 32-bit handles for the ASF index refresh. The
// engine library exports the lookup (Qel_IndexRecordAt); the plug-in binds it from the engine
// library already loaded in the process, never loading it itself.
#pragma once

#include "AsfHeader.h"
#include "QelExports.h"

#include <string>

// The engine's lookup: from libQxfilter01.so in `folder` when that library is loaded, else from
// the process's global symbols (an engine linked into the program); null when neither has it.
Qel_IndexRecordAtFn BindEngineIndexLookup(const std::string& folder);

// The lookup WriteWmHeadInfo takes, over the bound engine function (no lookup when null).
IndexRecordLookup EngineIndexLookup(Qel_IndexRecordAtFn find);
