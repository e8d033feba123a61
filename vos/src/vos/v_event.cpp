// Task event flags. The flags of a task live in its task object under the object's mutex; the
// owner waits there for a condition, so a post that comes after a read has timed out only adds
// pending bits and can never wake a later read before its own bits are in.
#include "v_event.h"

#include <chrono>
#include <mutex>

namespace {

// Error numbers (the low byte is the code's; the top bits the class).
constexpr uint16_t kErrNoTask = 0x4001;  // the task is not in use, or the caller is no task
constexpr uint16_t kErrTimeout = 0x8004;  // the wait ran out
constexpr uint16_t kErrNotMet = 0x8005;   // no wait was asked and the condition is not met

}  // namespace

VOS_ErrorCode VOS_EventWrite(VOS_TaskId ulTaskID, uint32_t ulEvents) {
    VOS_LockGuard guard;
    const std::shared_ptr<VOS_TaskCtx> ctx = VOS_TaskCtxOf(ulTaskID);
    if (!ctx) return VOS_FAIL(VOS_MID_EVENT, kErrNoTask);

    std::lock_guard<std::mutex> lock(ctx->mtx);
    ctx->ulPending |= ulEvents;
    if (ctx->ucNotWaiting) return VOS_OK;

    // The newly posted bits the owner awaits move from pending to received.
    const uint32_t awaited = ctx->ulAwaited;
    const uint32_t came = ulEvents & awaited;
    ctx->ulPending &= ~came;
    ctx->ulReceived |= came;
    ctx->ulAwaited &= ~came;
    const bool met = awaited != 0 && ((ctx->ulMode & VOS_EV_ANY) ? came != 0 : ctx->ulAwaited == 0);
    if (met && !ctx->bSignalled) {
        ctx->bSignalled = true;
        ctx->cv.notify_all();
    }
    return VOS_OK;
}

VOS_ErrorCode VOS_EventRead(uint32_t ulEvents, uint32_t ulFlags, uint32_t ulTimeOut, uint32_t* pulRetEvents) {
    VOS_TaskCtx* self = VOS_TaskSelf();
    if (!self) return VOS_FAIL(VOS_MID_EVENT, kErrNoTask);
    if (self->bDeleted) VOS_TaskUnwind();

    const auto give = [pulRetEvents](uint32_t bits) {
        if (pulRetEvents) *pulRetEvents = bits;
    };

    std::unique_lock<std::mutex> lock(self->mtx);
    // Nothing asked, and waiting allowed: everything pending.
    if (ulEvents == 0 && !(ulFlags & VOS_EV_NOWAIT)) {
        give(self->ulPending);
        self->ulPending = 0;
        return VOS_OK;
    }

    const uint32_t present = ulEvents & self->ulPending;
    const bool met = (ulFlags & VOS_EV_ANY) ? present != 0 : present == ulEvents;
    if (met) {
        self->ulPending &= ~present;
        give(present);
        return VOS_OK;
    }
    if (ulFlags & VOS_EV_NOWAIT) {
        // Not met and no wait: the bits found stay pending for a later read, so none is lost.
        give(present);
        lock.unlock();
        return VOS_FAIL(VOS_MID_EVENT, kErrNotMet);
    }

    // Wait for the rest.
    self->ulPending &= ~present;
    self->ulReceived = present;
    self->ulAwaited = ulEvents & ~present;
    self->ulMode = ulFlags & VOS_EV_ANY;
    self->bSignalled = false;
    self->ucNotWaiting = 0;
    const auto ready = [self] { return self->bSignalled || self->bDeleted.load(); };
    if (ulTimeOut == 0) {
        self->cv.wait(lock, ready);
    } else {
        self->cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeOut), ready);
    }
    const bool signalled = self->bSignalled;
    const uint32_t received = self->ulReceived;
    self->ulReceived = 0;
    self->ulAwaited = 0;
    self->ulMode = 0;
    self->bSignalled = false;
    self->ucNotWaiting = 1;
    lock.unlock();

    if (self->bDeleted) VOS_TaskUnwind();
    give(received);
    return signalled ? VOS_OK : VOS_FAIL(VOS_MID_EVENT, kErrTimeout);
}

int VOS_EventIsWaiting(VOS_TaskId ulTaskID) {
    const std::shared_ptr<VOS_TaskCtx> ctx = VOS_TaskCtxOf(ulTaskID);
    if (!ctx) return 0;
    std::lock_guard<std::mutex> lock(ctx->mtx);
    return !ctx->ucNotWaiting && !ctx->bSignalled ? 1 : 0;
}
