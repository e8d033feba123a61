// The network transcoder: jobs, their failures and channel changes, and UDP relayed between two
// loopback sockets of the test through the raw pass-through codec.
#include "Qel_core_app_nettranscoder.h"
#include "Qel_core_dec.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// Present once the decoder core can make sessions; a job cannot run without them.
DecSession* Qel_CreateOneDecSession(const uint8_t name[4], uint32_t attrWord, Entity* entity, CoreCB* cb, uint8_t* outCode,
                                    uint16_t intervalMs) __attribute__((weak));

namespace {

// A loopback datagram socket on a port of its own, closed at the end.
class Udp {
public:
    Udp() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof addr_;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
        timeval wait{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Udp() { close(fd_); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    const sockaddr_in& Address() const { return addr_; }
    void SendTo(const sockaddr_in& to, const std::string& bytes) const {
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Waits for datagrams until `count` bytes arrived (empty when the wait ends first).
    std::string Receive(size_t count) const {
        std::string got;
        std::vector<char> buf(65536);
        while (got.size() < count) {
            const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) return {};
            got.append(buf.data(), static_cast<size_t>(n));
        }
        return got;
    }
    // A datagram waits now.
    bool Pending() const {
        char byte;
        return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    }

private:
    int fd_ = -1;
    sockaddr_in addr_{};
};

// The bytes arrived as sent; a difference is told by its place, not by kilobytes of text.
::testing::AssertionResult Arrived(const std::string& got, const std::string& sent) {
    if (got == sent) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < sent.size() && got[at] == sent[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes arrived of " << sent.size() << ", first difference at "
                                         << at;
}

// A port nothing listens on: taken and given back.
sockaddr_in FreePort() {
    Udp probe;
    return probe.Address();
}

ChannelSet Channel(int32_t channelId, int32_t settingId, const sockaddr_in& address) {
    ChannelSet c{};
    c.Set.SettingId = settingId;
    c.Set.CodecId = CODEC_ID_RAW;
    c.Set.SampleRate = 8000;
    c.Set.BitsPerSample = 16;
    c.Set.ChannelMode = 0;
    c.Set.CheckMode = 1;
    c.ChannelId = channelId;
    std::memcpy(c.Address, &address, sizeof address);
    return c;
}

class NetTranscoderTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::StartEngineOnce(); }
    void TearDown() override {
        EXPECT_EQ(Qel_ResetNettrans(), 0);
        EXPECT_EQ(QelNetTranscoderCount(), 0);
    }
};

TEST_F(NetTranscoderTest, RefusedArgumentsAndUnknownJobs) {
    const ChannelSet c = Channel(1, 1, FreePort());
    struct Case {
        const char* name;
        uint8_t got;
        uint8_t expected;
    };
    const Case cases[] = {
        {"start with job id 0", Qel_StartNettrans(0, &c, &c), 252},
        {"start without sources", Qel_StartNettrans(5, nullptr, &c), 252},
        {"start without destinations", Qel_StartNettrans(5, &c, nullptr), 252},
        {"stop of id 0", Qel_StopNettrans(0), 252},
        {"stop of an unknown job", Qel_StopNettrans(77), 176},
        {"pause of id 0", Qel_PauseNettrans(0, 1), 252},
        {"pause of an unknown job", Qel_PauseNettrans(77, 2), 176},
        {"add source without a channel", Qel_AddSourceNettrans(77, nullptr), 252},
        {"add source to an unknown job", Qel_AddSourceNettrans(77, &c), 176},
        {"delete source of channel 0", Qel_DelSourceNettrans(77, 0), 252},
        {"delete source of an unknown job", Qel_DelSourceNettrans(77, 1), 176},
        {"add destination to an unknown job", Qel_AddDestNettrans(77, &c), 176},
        {"delete destination of an unknown job", Qel_DelDestNettrans(77, 1), 176},
        {"status callback", Qel_SetNettransStatCallBack(nullptr), 0},
        {"result callback", Qel_SetNettransResultCallback(nullptr), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.expected);
    }
    EXPECT_EQ(QelNetTranscoderCount(), 0);
}

TEST_F(NetTranscoderTest, AFailedStartKeepsTheJobUntilAReset) {
    // The source port is taken, so the source's UDP entry cannot bind it.
    Udp taken;
    Udp receiver;
    const ChannelSet source = Channel(1, 10, taken.Address());
    const ChannelSet dest = Channel(2, 20, receiver.Address());
    EXPECT_EQ(Qel_StartNettrans(3, &source, &dest), 234);  // the entry's bind failure
    EXPECT_EQ(QelNetTranscoderState(3), 4);
    EXPECT_EQ(QelNetTranscoderCount(), 1);

    const struct {
        const char* name;
        uint8_t got;
        uint8_t expected;
    } cases[] = {
        {"stop of a failed job", Qel_StopNettrans(3), 255},
        {"a second start", Qel_StartNettrans(3, &source, &dest), 255},
        {"pause with status 3", Qel_PauseNettrans(3, 3), 255},
        {"pause without sessions", Qel_PauseNettrans(3, 1), 255},
        {"add source without sessions", Qel_AddSourceNettrans(3, &source), 255},
        {"add destination without sessions", Qel_AddDestNettrans(3, &dest), 255},
        {"delete of a destination that has no exit", Qel_DelDestNettrans(3, 2), 0},
        {"delete source", Qel_DelSourceNettrans(3, 1), 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.expected);
        EXPECT_EQ(QelNetTranscoderState(3), 4);
    }
    // What the start made was undone: the destination's and the queue's nodes are gone, and a
    // second job can use the ports.
    EXPECT_EQ(Qel_ResetNettrans(), 0);
    EXPECT_EQ(QelNetTranscoderState(3), -1);
    EXPECT_EQ(QelNetTranscoderCount(), 0);
}

TEST_F(NetTranscoderTest, AFailedStartUndoesTheSourcesItMade) {
    // The first source's entry is made, the second's port is taken: the first is undone, so its
    // port is free again.
    Udp taken;
    Udp receiver;
    const sockaddr_in first = FreePort();
    ChannelSet sources[2] = {Channel(1, 10, first), Channel(2, 11, taken.Address())};
    sources[0].Next = &sources[1];
    const ChannelSet dest = Channel(3, 20, receiver.Address());
    EXPECT_EQ(Qel_StartNettrans(6, sources, &dest), 234);
    EXPECT_EQ(QelNetTranscoderState(6), 4);
    const int again = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(bind(again, reinterpret_cast<const sockaddr*>(&first), sizeof first), 0);
    close(again);
}

TEST_F(NetTranscoderTest, RelaysDatagramsToEveryDestination) {
    Udp sender;
    Udp a;
    Udp b;
    const sockaddr_in in = FreePort();
    // A source list whose channel id repeats is not refused.
    ChannelSet sources[2] = {Channel(1, 10, in), Channel(1, 11, FreePort())};
    sources[0].Next = &sources[1];
    // Two addresses of one setting id: one encoder with two exits.
    ChannelSet dests[2] = {Channel(2, 20, a.Address()), Channel(3, 20, b.Address())};
    dests[0].Next = &dests[1];
    ASSERT_EQ(Qel_StartNettrans(4, sources, dests), 0);
    int dec = 0;
    int enc = 0;
    EXPECT_EQ(QelNetTranscoderState(4, &dec, &enc), 1);
    EXPECT_EQ(dec, 2);
    EXPECT_EQ(enc, 1);

    // Datagrams may be joined on the way; the bytes arrive whole and in order at each address.
    std::string three;
    for (const std::string& datagram : {std::string(400, 'a'), std::string("second datagram"), std::string(1000, 'z')}) {
        sender.SendTo(in, datagram);
        three += datagram;
    }
    EXPECT_TRUE(Arrived(a.Receive(three.size()), three));
    EXPECT_TRUE(Arrived(b.Receive(three.size()), three));

    // A burst sent back to back, faster than the steps take them.
    std::string burst;
    for (int i = 0; i < 20; ++i) {
        std::string datagram(1400, static_cast<char>('A' + i));
        datagram.replace(0, std::to_string(i).size(), std::to_string(i));
        sender.SendTo(in, datagram);
        burst += datagram;
    }
    EXPECT_TRUE(Arrived(a.Receive(burst.size()), burst));
    EXPECT_TRUE(Arrived(b.Receive(burst.size()), burst));

    // A third address for the same setting id is one more exit; a new setting id a new encoder,
    // which reads the same queue.
    Udp c;
    Udp d;
    const ChannelSet sameSetting = Channel(5, 20, c.Address());
    const ChannelSet newSetting = Channel(6, 21, d.Address());
    ASSERT_EQ(Qel_AddDestNettrans(4, &sameSetting), 0);
    EXPECT_EQ(Qel_AddDestNettrans(4, &sameSetting), 175);  // that channel id is on the list
    ASSERT_EQ(Qel_AddDestNettrans(4, &newSetting), 0);
    EXPECT_EQ(QelNetTranscoderState(4, &dec, &enc), 1);
    EXPECT_EQ(enc, 2);
    sender.SendTo(in, "to all four");
    for (const Udp* to : {&a, &b, &c, &d}) EXPECT_TRUE(Arrived(to->Receive(11), "to all four"));

    // Removing a destination stops its traffic; the others go on. What the encoder sends it sends
    // to all its exits in one step, so once b and c have the datagram, a would have it too.
    EXPECT_EQ(Qel_DelDestNettrans(4, 2), 0);
    EXPECT_EQ(QelNetTranscoderState(4, &dec, &enc), 1);
    EXPECT_EQ(enc, 2);
    sender.SendTo(in, "after removal");
    EXPECT_TRUE(Arrived(b.Receive(13), "after removal"));
    EXPECT_TRUE(Arrived(c.Receive(13), "after removal"));
    EXPECT_TRUE(Arrived(d.Receive(13), "after removal"));
    EXPECT_FALSE(a.Pending());

    // Removing an encoder's destinations one by one removes it with the last.
    EXPECT_EQ(Qel_DelDestNettrans(4, 3), 0);
    EXPECT_EQ(QelNetTranscoderState(4, &dec, &enc), 1);
    EXPECT_EQ(enc, 2);
    EXPECT_EQ(Qel_DelDestNettrans(4, 5), 0);
    EXPECT_EQ(QelNetTranscoderState(4, &dec, &enc), 1);
    EXPECT_EQ(enc, 1);
    sender.SendTo(in, "only d");
    EXPECT_TRUE(Arrived(d.Receive(6), "only d"));
    EXPECT_FALSE(b.Pending());
    EXPECT_FALSE(c.Pending());

    EXPECT_EQ(Qel_PauseNettrans(4, 2), 0);
    EXPECT_EQ(QelNetTranscoderState(4), 2);
    EXPECT_EQ(Qel_StopNettrans(4), 0);
    EXPECT_EQ(QelNetTranscoderState(4), -1);
}

}  // namespace
