#include "WindowMessagePort.h"

#include <algorithm>

std::shared_ptr<WindowMessagePort> WindowMessagePort::Create(Queue queue, std::thread::id guiThread) {
    return std::shared_ptr<WindowMessagePort>(new WindowMessagePort(std::move(queue), guiThread));
}

WindowMessagePort::WindowMessagePort(Queue queue, std::thread::id guiThread)
    : queue_(std::move(queue)), guiThread_(guiThread) {}

WindowMessagePort::~WindowMessagePort() { Close(); }

void WindowMessagePort::SetMessageHandler(unsigned message, Handler handler) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (handler) handlers_[message] = std::make_shared<const Handler>(std::move(handler));
    else handlers_.erase(message);
}

bool WindowMessagePort::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !queue_) return false;
    queue_(Message{message, wParam, lParam, nullptr});
    return true;
}

long WindowMessagePort::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (OnGuiThread()) return IsClosed() ? 0 : Dispatch(message, wParam, lParam);
    const std::shared_ptr<WindowMessagePort> self = shared_from_this();  // alive while this thread waits
    auto reply = std::make_shared<Reply>();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || !queue_) return 0;
        waiting_.push_back(reply);
        queue_(Message{message, wParam, lParam, reply});
    }
    std::unique_lock<std::mutex> wait(reply->mutex);
    reply->done.wait(wait, [&] { return reply->answered; });
    return reply->value;
}

void WindowMessagePort::Deliver(const Message& message) {
    if (IsClosed()) {
        if (message.reply) Answer(*message.reply, 0);
        return;
    }
    const long value = Dispatch(message.message, message.wParam, message.lParam);
    if (message.reply) {
        Forget(message.reply);
        Answer(*message.reply, value);  // a handler that closed the port has already answered 0
    }
}

long WindowMessagePort::Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::shared_ptr<const Handler> handler;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handlers_.find(message);
        if (it != handlers_.end()) handler = it->second;
    }
    // Called without the lock: a handler may post, send or set handlers itself.
    return handler ? (*handler)(wParam, lParam) : 0;
}

void WindowMessagePort::Close() {
    std::vector<std::shared_ptr<Reply>> waiting;
    Queue queue;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        queue.swap(queue_);  // released outside the lock
        waiting.swap(waiting_);
    }
    for (const auto& reply : waiting) Answer(*reply, 0);
}

bool WindowMessagePort::IsClosed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void WindowMessagePort::Answer(Reply& reply, long value) {
    {
        const std::lock_guard<std::mutex> lock(reply.mutex);
        if (reply.answered) return;
        reply.answered = true;
        reply.value = value;
    }
    reply.done.notify_all();
}

void WindowMessagePort::Forget(const std::shared_ptr<Reply>& reply) {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), reply), waiting_.end());
}
