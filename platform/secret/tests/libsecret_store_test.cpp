/*
 * Runs LibsecretStore against a real Secret Service on a private bus, and then against a bus
 * address where nobody listens. The fixture shares one keyring among its tests and skips them when
 * the daemons cannot run. The second test needs no daemon, so it runs either way.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "private_keyring.h"
#include "secret_store.h"
#include "temp_folder.h"

using corvasso::secret::LibsecretStore;
using corvasso::secret::SecretResult;
using corvasso::secret::testing::PrivateKeyring;

namespace {

class LibsecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keyring_ = new PrivateKeyring;
        // On failure the null pointer tells SetUp to skip, and reason_ keeps the explanation.
        // Deleting the object also cleans up whatever Start had already created.
        if (!keyring_->Start(&reason_)) {
            delete keyring_;
            keyring_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete keyring_;
        keyring_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the body can rely on a working
        // service.
        if (keyring_ == nullptr) GTEST_SKIP() << "no private Secret Service for this test: " << reason_;
    }

    static PrivateKeyring* keyring_;
    static std::string reason_;
};

PrivateKeyring* LibsecretStoreTest::keyring_ = nullptr;
std::string LibsecretStoreTest::reason_;

}  // namespace

TEST_F(LibsecretStoreTest, StoresLooksUpReplacesAndRemovesInARealSecretService) {
    LibsecretStore store;
    // A marker value: a lookup that finds nothing must leave it as it is.
    std::string secret = "unchanged";
    EXPECT_EQ(store.Lookup("XMPassword", &secret), SecretResult::kNotFound);
    EXPECT_EQ(secret, "unchanged");

    // The bytes C3 A4 are one UTF-8 letter; with the space they check that text beyond plain ASCII
    // words comes back byte for byte.
    ASSERT_EQ(store.Store("XMPassword", "Corvasso test", "p\xC3\xA4ss w0rd"), SecretResult::kOk) << store.LastError();
    ASSERT_EQ(store.Lookup("XMPassword", &secret), SecretResult::kOk) << store.LastError();
    EXPECT_EQ(secret, "p\xC3\xA4ss w0rd");

    ASSERT_EQ(store.Store("XMPassword", "Corvasso test", "second"), SecretResult::kOk);
    ASSERT_EQ(store.Lookup("XMPassword", &secret), SecretResult::kOk);
    EXPECT_EQ(secret, "second");
    // The item name takes part in the match, so another name must not find the stored secret.
    EXPECT_EQ(store.Lookup("OtherItem", &secret), SecretResult::kNotFound);

    EXPECT_EQ(store.Remove("XMPassword"), SecretResult::kOk);
    EXPECT_EQ(store.Lookup("XMPassword", &secret), SecretResult::kNotFound);
    EXPECT_EQ(store.Remove("XMPassword"), SecretResult::kOk);
}

TEST(LibsecretStoreWithoutService, EveryCallSaysUnavailable) {
    corvasso::testing::TempFolder dir;
    // The folder is new and empty, so no socket exists at this path and connecting fails.
    // ScopedEnv puts the former address back at the end of the test.
    corvasso::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-bus"));
    ::unsetenv("DISPLAY");
    LibsecretStore store;
    std::string secret = "unchanged";
    EXPECT_EQ(store.Store("XMPassword", "label", "pw"), SecretResult::kUnavailable);
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_EQ(store.Lookup("XMPassword", &secret), SecretResult::kUnavailable);
    EXPECT_EQ(secret, "unchanged");
    EXPECT_EQ(store.Remove("XMPassword"), SecretResult::kUnavailable);
}
