/*
 * Drives a window message port from two sides: worker threads post or send, while the test body
 * plays the GUI thread. The port's callback puts each message into a queue, and nothing is handled
 * until the test pops it and passes it to Deliver. A Send from another thread blocks meanwhile, so
 * a test must deliver that message, or close the port, before it asks the future for the answer.
 */
#include "WindowMessagePort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "GuiMessages.h"

namespace {

using Message = WindowMessagePort::Message;

// The window's event queue: messages wait here until the test's thread, the GUI thread,
// hands them to Deliver.
class FakeEventQueue {
public:
    void Push(Message message) {
        {
            // The lock ends with this inner block, so a woken waiter does not run straight into a
            // mutex that is still held.
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(message));
        }
        changed_.notify_all();
    }
    Message WaitPop() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a message pushed before the wait began as well as spurious wakeups.
        // There is no timeout: a message that never arrives hangs the test.
        changed_.wait(lock, [&] { return !queue_.empty(); });
        Message m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }
    size_t Size() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> queue_;
};

class WindowMessagePortTest : public ::testing::Test {
protected:
    // Declared before the port because the port's callback pushes into it; members are destroyed
    // in reverse order, so the queue outlives the fixture's hold on the port.
    FakeEventQueue events;
    std::shared_ptr<WindowMessagePort> port = WindowMessagePort::Create([this](Message m) { events.Push(std::move(m)); });
    const std::thread::id gui = std::this_thread::get_id();
};

TEST_F(WindowMessagePortTest, APostFromAnotherThreadRunsItsHandlerLaterOnTheGuiThread) {
    struct Seen {
        std::thread::id thread;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Seen> seen;
    port->SetMessageHandler(UM_PROGRESS_DOWNLOADING, [&](std::uintptr_t w, std::intptr_t l) {
        seen.push_back({std::this_thread::get_id(), w, l});
        return 0L;
    });
    std::thread engine([&] {
        EXPECT_TRUE(port->Post(UM_PROGRESS_DOWNLOADING, 1, 0));
        EXPECT_TRUE(port->Post(UM_PROGRESS_DOWNLOADING, 0, 1));
    });
    // After the join both posts are done, so an empty list shows that Post only queues. The list
    // needs no lock, as the handler is expected to run inside Deliver on this thread.
    engine.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs on the posting thread";
    port->Deliver(events.WaitPop());
    port->Deliver(events.WaitPop());
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].thread, gui);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[0].lParam, 0);
    EXPECT_EQ(seen[1].wParam, 0u);
    EXPECT_EQ(seen[1].lParam, 1);
}

TEST_F(WindowMessagePortTest, ASendFromAnotherThreadWaitsForTheHandlersValue) {
    std::thread::id ranOn;
    port->SetMessageHandler(UM_GET_AUTH_INFO, [&](std::uintptr_t w, std::intptr_t l) {
        ranOn = std::this_thread::get_id();
        return static_cast<long>(w * 10 + static_cast<std::uintptr_t>(l));
    });
    std::atomic<bool> returned{false};
    // The async policy forces a real second thread. A deferred call would run only at get(), and
    // WaitPop would wait for a message nobody had sent.
    auto answer = std::async(std::launch::async, [&] {
        const long value = port->Send(UM_GET_AUTH_INFO, 4, 2);
        // Set only once Send has returned, so a false value after WaitPop shows that the sender is
        // still blocked. With 4 and 2 the handler then answers 4 * 10 + 2 = 42.
        returned = true;
        return value;
    });
    const Message queued = events.WaitPop();  // the sender is now waiting for it
    EXPECT_FALSE(returned) << "the sender waits until the handler has run";
    port->Deliver(queued);
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(ranOn, gui);
}

TEST_F(WindowMessagePortTest, ASendOnTheGuiThreadCallsTheHandlerDirectly) {
    port->SetMessageHandler(UM_ADD_INPUT_FILES, [](std::uintptr_t w, std::intptr_t) { return static_cast<long>(w) + 1; });
    // Nobody delivers here, so a Send that queued its message would never return; the handler must
    // run inside the call and give 1 + 1 = 2.
    EXPECT_EQ(port->Send(UM_ADD_INPUT_FILES, 1, 0), 2);
    EXPECT_EQ(events.Size(), 0u);
}

TEST_F(WindowMessagePortTest, MessagesWithoutAHandlerAnswerZero) {
    port->SetMessageHandler(UM_SHOW_RIPPING, [](std::uintptr_t, std::intptr_t) { return 5L; });
    EXPECT_EQ(port->Send(UM_SHOW_RIPPING, 0, 0), 5);
    port->SetMessageHandler(UM_SHOW_RIPPING, nullptr);  // removed
    EXPECT_EQ(port->Send(UM_SHOW_RIPPING, 0, 0), 0);
    // This message never had a handler, yet its sender still blocks until Deliver has dealt with
    // it.
    auto other = std::async(std::launch::async, [&] { return port->Send(UM_CLOSE_APP, 0, 0); });
    port->Deliver(events.WaitPop());
    EXPECT_EQ(other.get(), 0);
}

TEST_F(WindowMessagePortTest, EachSenderGetsTheValueOfItsOwnMessage) {
    port->SetMessageHandler(UM_GET_AUTH_INFO, [](std::uintptr_t w, std::intptr_t) { return static_cast<long>(w); });
    port->SetMessageHandler(UM_START_TRANS_DOWNLOADING, [](std::uintptr_t w, std::intptr_t) { return -static_cast<long>(w); });
    // The two threads may queue in either order. The answers 7 and -9 differ in size and sign, so
    // swapped replies would show.
    auto first = std::async(std::launch::async, [&] { return port->Send(UM_GET_AUTH_INFO, 7, 0); });
    auto second = std::async(std::launch::async, [&] { return port->Send(UM_START_TRANS_DOWNLOADING, 9, 0); });
    port->Deliver(events.WaitPop());
    port->Deliver(events.WaitPop());
    EXPECT_EQ(first.get(), 7);
    EXPECT_EQ(second.get(), -9);
}

TEST_F(WindowMessagePortTest, AHandlerMaySendAndPostToItsOwnWindow) {
    port->SetMessageHandler(UM_LOAD_DOWNLOAD_FILE_RESULT, [&](std::uintptr_t, std::intptr_t) {
        port->Post(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);  // the next source, later
        // Runs inside Deliver on the GUI thread, so the nested Send calls its handler directly: 3
        // + 1 = 4. Queuing it would block the only thread that delivers.
        return port->Send(UM_START_TRANS_DOWNLOADING, 3, 0) + 1;
    });
    int nextSource = 0;
    port->SetMessageHandler(UM_START_TRANS_DOWNLOADING, [](std::uintptr_t w, std::intptr_t) { return static_cast<long>(w); });
    port->SetMessageHandler(UM_GET_DOWNLOAD_FILE_INFO, [&](std::uintptr_t, std::intptr_t) { return static_cast<long>(++nextSource); });
    auto result = std::async(std::launch::async, [&] { return port->Send(UM_LOAD_DOWNLOAD_FILE_RESULT, 0, 0); });
    port->Deliver(events.WaitPop());
    EXPECT_EQ(result.get(), 4);
    // The post was made before the nested Send but still sits in the queue; it runs only with the
    // next Deliver.
    EXPECT_EQ(nextSource, 0);
    port->Deliver(events.WaitPop());
    EXPECT_EQ(nextSource, 1);
}

TEST_F(WindowMessagePortTest, ClosingAnswersWaitingSendersWithZeroAndDropsWhatComesLater) {
    int runs = 0;
    port->SetMessageHandler(UM_GET_AUTH_INFO, [&](std::uintptr_t, std::intptr_t) { return static_cast<long>(++runs); });
    auto waiting = std::async(std::launch::async, [&] { return port->Send(UM_GET_AUTH_INFO, 0, 0); });
    // Popping the message proves that the sender has queued it before Close is called; the post
    // below stays in the queue across the close.
    const Message queued = events.WaitPop();
    ASSERT_TRUE(port->Post(UM_GET_AUTH_INFO, 0, 0));
    port->Close();
    // Answered before either message is delivered, so it is Close that releases the sender.
    EXPECT_EQ(waiting.get(), 0) << "the program closes: the answer is no";
    port->Deliver(queued);
    port->Deliver(events.WaitPop());
    EXPECT_EQ(runs, 0) << "handlers of messages queued before the close do not run";

    EXPECT_FALSE(port->Post(UM_GET_AUTH_INFO, 0, 0));
    EXPECT_EQ(std::async(std::launch::async, [&] { return port->Send(UM_GET_AUTH_INFO, 0, 0); }).get(), 0);
    EXPECT_EQ(port->Send(UM_GET_AUTH_INFO, 0, 0), 0);
    // A closed port must not even queue: the post, the send from another thread and the direct
    // send left nothing behind.
    EXPECT_EQ(events.Size(), 0u);
    EXPECT_EQ(runs, 0);
}

TEST_F(WindowMessagePortTest, AHandlerThatClosesTheWindowAnswersItsSenderZero) {
    // The handler returns 1 but the sender must get 0: the close inside the handler outranks the
    // handler's own value.
    port->SetMessageHandler(UM_CLOSE_APP, [&](std::uintptr_t, std::intptr_t) {
        port->Close();
        return 1L;
    });
    auto sender = std::async(std::launch::async, [&] { return port->Send(UM_CLOSE_APP, 0, 0); });
    port->Deliver(events.WaitPop());
    EXPECT_EQ(sender.get(), 0);
    EXPECT_TRUE(port->IsClosed());
}

}  // namespace
