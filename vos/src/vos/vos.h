// The OS abstraction layer: everything the engine uses of it.
#pragma once

#include "v_base.h"
#include "v_abstm.h"
#include "v_event.h"
#include "v_fs.h"
#include "v_memory.h"
#include "v_module.h"
#include "v_msg.h"
#include "v_mt.h"
#include "v_queue.h"
#include "v_relatm.h"
#include "v_sm.h"
#include "v_task.h"
#include "v_timer.h"
