// Servers and proxies that ask for credentials (401, 407): the GUI's callback, asked once per
// host, answers kept for the connections of one download, never sent elsewhere, never traced.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "test_support.h"

namespace {

using namespace qxftest;

// Opens streams through the shared reader against two local peers and checks who was asked for
// credentials, what was read and what was traced. SetUp resets the reader, registers
// AnswerCredentials and restores the right answer, which a test may then replace through Answer
// before it opens anything. The callback notes each host in globals under a mutex, and AskedHosts
// copies that list out for comparison. TearDown searches the traces for the secrets after each
// test, so a leak fails even a test whose own checks pass.
constexpr const char* kUser = "listener";
constexpr const char* kPassword = "s3cret-Pa55";

// Guards the host list and the answer values together, because one test opens streams on four
// threads while the callback may use them.
std::mutex g_mutex;
std::vector<std::string> g_hosts;   // hosts the callback was asked for
std::string g_answer_user = kUser;
std::string g_answer_password = kPassword;
int g_answer_result = 1;

int AnswerCredentials(const char* host, char* user, char* password) {
    // A call with a null pointer returns before the host is noted, so it does not show up in
    // AskedHosts.
    if (host == nullptr || user == nullptr || password == nullptr) return -1;
    std::lock_guard lock(g_mutex);
    g_hosts.emplace_back(host);
    // Both buffers must hold STREAM_READER_AUTH_TEXT_SIZE bytes. A longer answer is cut to fit
    // with its terminating zero.
    std::snprintf(user, STREAM_READER_AUTH_TEXT_SIZE, "%s", g_answer_user.c_str());
    std::snprintf(password, STREAM_READER_AUTH_TEXT_SIZE, "%s", g_answer_password.c_str());
    return g_answer_result;
}

std::vector<std::string> AskedHosts() {
    std::lock_guard lock(g_mutex);
    return g_hosts;
}

void Answer(std::string user, std::string password, int result) {
    std::lock_guard lock(g_mutex);
    // Emptying the list together with the new answer makes AskedHosts count from the latest Answer
    // call.
    g_hosts.clear();
    g_answer_user = std::move(user);
    g_answer_password = std::move(password);
    g_answer_result = result;
}

// Both peers and the temporary directory are started once and shared by the tests in this suite;
// the answer, traces and reader state are renewed per test.
class CredentialsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        file_ = new std::string(PatternBytes(400000, 7));
        WriteFile(*dir_ / "www/song.mp3", *file_);
        // Both peers get the same directory, so the file's bytes in file_ are the reference for
        // either one. This one also receives the user and password it has to accept.
        nginx_ = new Peer("nginx-peer", dir_->path(), {std::string("NGINX_AUTH_USER=") + kUser,
                                                      std::string("NGINX_AUTH_PASSWORD=") + kPassword});
        fake_ = new Peer("fake-peer", dir_->path());
    }
    static void TearDownTestSuite() {
        // The peers are stopped before the directory they work in is deleted.
        delete fake_;
        delete nginx_;
        delete dir_;
        delete file_;
    }
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs against a peer that did not
        // start.
        ASSERT_TRUE(nginx_->ok());
        ASSERT_TRUE(fake_->ok());
        Reader().set_timeouts(5, 5);
        Reader().reset();  // forget answers of earlier tests
        Reader().reg_auth(&AnswerCredentials);
        Answer(kUser, kPassword, 1);
        ClearTraces();
    }
    void TearDown() override {
        EXPECT_TRUE(NoTraceHolds(kPassword));
        // The user name alone may appear in a trace. Followed by a colon it is the start of a
        // user:password pair, which may not.
        EXPECT_TRUE(NoTraceHolds(std::string(kUser) + ":"));
        EXPECT_TRUE(NoTraceHolds("proxypass"));
        EXPECT_TRUE(NoTraceHolds("fakepass"));
    }

    static TempDir* dir_;
    static Peer* nginx_;
    static Peer* fake_;
    static std::string* file_;
};

TempDir* CredentialsTest::dir_ = nullptr;
Peer* CredentialsTest::nginx_ = nullptr;
Peer* CredentialsTest::fake_ = nullptr;
std::string* CredentialsTest::file_ = nullptr;

TEST_F(CredentialsTest, AskedOnceForTheProbeAndAllSegments) {
    std::string url = nginx_->url("/auth/song.mp3");
    {
        auto probe = Open(url);
        ASSERT_NE(probe->handle, nullptr) << probe->out;
        EXPECT_EQ(QXF_FIELD(probe->record, uint32_t, ContentLength), file_->size());
    }
    // Four segments at once, as a segmented download opens them after its probe.
    const uint64_t step = file_->size() / 4;
    std::vector<std::string> parts(4);
    std::vector<std::thread> segments;
    for (uint64_t i = 0; i < 4; ++i) {
        segments.emplace_back([&, i] {
            // The end is exclusive and 0 means up to the end of the file. With 400000 bytes the
            // step is 100000, so segment 1 asks for 100000 to 200000 and segment 3 for 300000
            // onwards.
            uint64_t end = i == 3 ? 0 : (i + 1) * step;
            auto s = Open(url, i * step, end);
            // Each thread writes only its own element of a vector that is already full size, so no
            // lock is needed. A failed open leaves its part empty and the joined comparison fails.
            if (s->handle != nullptr) parts[i] = Drain(*s).bytes;
        });
    }
    for (auto& t : segments) t.join();
    EXPECT_EQ(parts[0] + parts[1] + parts[2] + parts[3], *file_);
    // A redirect to the protected place on the same host uses the same answer.
    auto redirected = Open(nginx_->url("/redirect/auth/song.mp3"));
    ASSERT_NE(redirected->handle, nullptr) << redirected->out;
    EXPECT_EQ(Drain(*redirected).bytes, *file_);
    // One entry covers six opens: the probe, four segments and the redirected one.
    EXPECT_EQ(AskedHosts(), std::vector<std::string>{"127.0.0.1"});
}

TEST_F(CredentialsTest, RefusedAnswerFailsAndIsNotAskedAgainUntilReset) {
    Answer(kUser, "wrong", 1);
    std::string url = nginx_->url("/auth/song.mp3");
    auto first = Open(url);
    EXPECT_EQ(first->handle, nullptr);
    EXPECT_EQ(first->out, STREAM_READER_ERR_AUTH);
    auto second = Open(url);
    EXPECT_EQ(second->handle, nullptr);
    EXPECT_EQ(second->out, STREAM_READER_ERR_AUTH);
    EXPECT_EQ(AskedHosts().size(), 1u);
    EXPECT_TRUE(NoTraceHolds("wrong"));

    Reader().reset();  // a new job asks again
    // This also clears the host list, so the count of one at the end belongs to the third open
    // alone.
    Answer(kUser, kPassword, 1);
    auto third = Open(url);
    ASSERT_NE(third->handle, nullptr);
    EXPECT_EQ(Drain(*third).bytes, *file_);
    EXPECT_EQ(AskedHosts().size(), 1u);
}

TEST_F(CredentialsTest, DeclinedOrMissingAnswerFails) {
    Answer("", "", 0);
    auto declined = Open(nginx_->url("/auth/song.mp3"));
    EXPECT_EQ(declined->handle, nullptr);
    EXPECT_EQ(declined->out, STREAM_READER_ERR_AUTH);

    Reader().reset();
    // With no callback registered the open must fail as a declined one does. SetUp registers it
    // again for the next test.
    Reader().reg_auth(nullptr);
    auto nobody = Open(nginx_->url("/auth/song.mp3"));
    EXPECT_EQ(nobody->handle, nullptr);
    EXPECT_EQ(nobody->out, STREAM_READER_ERR_AUTH);
}

TEST_F(CredentialsTest, UserInformationInTheAddressIsUsedAndNotTraced) {
    std::string url = "http://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                      std::to_string(nginx_->port()) + "/auth/song.mp3";
    auto s = Open(url);
    ASSERT_NE(s->handle, nullptr) << s->out;
    EXPECT_EQ(Drain(*s).bytes, *file_);
    EXPECT_TRUE(AskedHosts().empty());
    bool traced_url = false;
    for (const std::string& line : Traces()) {
        // The searched text begins at the host, so it would also match an address that still had
        // its user information; the checks in TearDown rule that out.
        if (line.find("127.0.0.1:" + std::to_string(nginx_->port()) + "/auth/song.mp3") != std::string::npos)
            traced_url = true;
    }
    EXPECT_TRUE(traced_url);
}

TEST_F(CredentialsTest, AnswerIsNeverSentToARedirectedHost) {
    // 127.0.0.1 asks, then sends the client on to "localhost", another host name.
    std::string target = "http://localhost:" + std::to_string(fake_->port()) + "/echo-auth/song.mp3";
    std::string url = fake_->url("/auth-redirect?to=" + target);
    Answer("fakeuser", "fakepass", 1);
    auto s = Open(url);
    ASSERT_NE(s->handle, nullptr) << s->out;
    EXPECT_EQ(Drain(*s).bytes, *file_);
    // The second host name is absent, so the redirect did not lead to another question either.
    EXPECT_EQ(AskedHosts(), std::vector<std::string>{"127.0.0.1"});
    std::string stats = HttpGet(fake_->url("/stats"));
    // The text before this key lists the requests, the text after it those that carried
    // credentials, so each half is searched separately.
    size_t split = stats.find("\"auth_seen\"");
    ASSERT_NE(split, std::string::npos) << stats;
    EXPECT_NE(stats.substr(0, split).find("/echo-auth/song.mp3"), std::string::npos) << stats;  // fetched ...
    EXPECT_EQ(stats.substr(split).find("/echo-auth/"), std::string::npos) << stats;  // ... without credentials
}

TEST_F(CredentialsTest, ProxyAskingForCredentialsGetsTheAnswerForItsHost) {
    Answer("proxyuser", "proxypass", 1);
    std::string proxy = "http://127.0.0.1:" + std::to_string(fake_->port());
    ASSERT_EQ(setenv("http_proxy", proxy.c_str(), 1), 0);
    // Names under .invalid never resolve, so the bytes can only have come through the proxy.
    auto s = Open("http://media.invalid/file/song.mp3");
    // Removed before the first assertion that could leave the test, otherwise later tests would go
    // through the proxy as well.
    unsetenv("http_proxy");
    ASSERT_NE(s->handle, nullptr) << s->out;
    EXPECT_EQ(Drain(*s).bytes, *file_);
    EXPECT_EQ(AskedHosts(), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
