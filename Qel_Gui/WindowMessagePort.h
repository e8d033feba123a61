// WindowMessagePort: how private window messages (UM_ numbers with a wParam and an lParam)
// reach the handlers of one window that lives on the GUI thread.
//
// Post, from any thread, queues the message; its handler runs later on the GUI thread. Send, from
// another thread, queues it the same way and waits until the GUI thread has run the handler, then
// returns the handler's value; Send on the GUI thread calls the handler directly. Once the port is
// closed (the window is ending), posts are dropped, every waiting Send returns 0 and later Sends
// return 0 at once; handlers of messages still queued are not run.
//
// The window gives the port a queue function that turns one message into a queued event of its
// own and hands it back to Deliver on the GUI thread. Senders keep the port alive while they wait,
// so a port may be shared (std::shared_ptr) with the threads that post to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WindowMessagePort : public std::enable_shared_from_this<WindowMessagePort> {
public:
    using Handler = std::function<long(std::uintptr_t wParam, std::intptr_t lParam)>;

    // The answer a waiting Send gets.
    struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        long value = 0;
    };

    // One queued message; `reply` is set for a Send.
    struct Message {
        unsigned message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::shared_ptr<Reply> reply;
    };

    // Queues a message for Deliver on the GUI thread; called from any thread, never blocks.
    using Queue = std::function<void(Message)>;

    // The GUI thread is the thread that creates the port unless given.
    static std::shared_ptr<WindowMessagePort> Create(Queue queue, std::thread::id guiThread = std::this_thread::get_id());
    ~WindowMessagePort();
    WindowMessagePort(const WindowMessagePort&) = delete;
    WindowMessagePort& operator=(const WindowMessagePort&) = delete;

    // Sets (or with an empty handler removes) the handler of a message number.
    void SetMessageHandler(unsigned message, Handler handler);
    // False when the port is closed (nothing queued).
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // The handler's value; 0 for a message without a handler and for a closed port.
    long Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // GUI thread: runs the handler of a queued message and answers its Send.
    void Deliver(const Message& message);
    // GUI thread: the handler of a message now; 0 without one.
    long Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Ends the port: see above. Safe to call more than once.
    void Close();
    bool IsClosed() const;
    bool OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

private:
    WindowMessagePort(Queue queue, std::thread::id guiThread);
    static void Answer(Reply& reply, long value);
    void Forget(const std::shared_ptr<Reply>& reply);

    mutable std::mutex mutex_;
    Queue queue_;
    std::thread::id guiThread_;
    bool closed_ = false;
    std::map<unsigned, std::shared_ptr<const Handler>> handlers_;
    std::vector<std::shared_ptr<Reply>> waiting_;  // Sends whose handler has not run yet
};
