// Counting semaphores (maximum count 1024).
#pragma once

#include "v_base.h"

// The semaphore's handle; 0 is no semaphore.
using VOS_SmId = uintptr_t;

VOS_ErrorCode VOS_SmCreate(const char* Sm_Name, uint32_t Sm_Init, uint32_t Flags, VOS_SmId* Sm_ID);
VOS_ErrorCode VOS_SmP(VOS_SmId Sm_ID, uint32_t ulTimeOutInMillSec);  // 0 = no limit
VOS_ErrorCode VOS_Sm_AsyP(VOS_SmId Sm_ID);
VOS_ErrorCode VOS_SmV(VOS_SmId Sm_ID);
VOS_ErrorCode VOS_SmDelete(VOS_SmId Sm_ID);

// ---------------------------------------------------------------- layer-internal

// Start step 7: the semaphore table.
VOS_ErrorCode VOS_SmTableInit();
