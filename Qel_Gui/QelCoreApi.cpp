// The program's table of engine entry points.
#include "QelCoreApi.h"

QelCoreApi g_QelApi{};
