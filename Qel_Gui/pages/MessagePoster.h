// How a dialog reaches the window that opened it with a private window message (GuiMessages.h):
// the opener implements it (the main window queues posted messages and runs sent ones at once).
#pragma once

#include <cstdint>

class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    // Queues the message for the window; returns at once.
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Runs the window's handler of the message and returns its result.
    virtual long Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
