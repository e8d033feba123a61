// Tasks.
// (Interim: only the calling thread's task object, which no thread has yet.)
#include "v_task.h"

namespace {
thread_local VOS_TaskCtx* t_pSelf = nullptr;
struct TaskUnwinding {};
}  // namespace

VOS_TaskCtx* VOS_TaskSelf() { return t_pSelf; }

void VOS_TaskUnwind() { throw TaskUnwinding{}; }
