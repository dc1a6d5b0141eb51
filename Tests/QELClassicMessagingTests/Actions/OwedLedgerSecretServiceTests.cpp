// Runs against a real Secret Service: started by the keyring script with a
// private session bus and a fresh, unlocked keyring.
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteOffLedger.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

// Every item these tests write sits under this service name, and it is also what SetUp deletes by,
// so a test that used another name would leave its items behind.
const std::string service = "org.qel.test.delete-off";

class OwedLedgerSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        // No account is named, so the delete covers the items of all owners under the service. A
        // keyring with nothing to delete counts as a clean start; any other status is fatal and
        // the test body does not run.
        KeychainQuery all{{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                          {std::string(Keychain::attrService), service}};
        const std::int32_t status = keychain->deleteMatching(all);
        ASSERT_TRUE(status == Keychain::success || status == Keychain::itemNotFound) << status;
    }

    std::optional<std::string> item(const std::string& owner) {
        // The query starts from the same identity the ledger's own keychain copy uses, so the
        // lookup cannot drift from the stored layout. Nothing means there is no item; an empty
        // string means an item without data, or a failed read that has already been reported.
        const ClassicDeleteOffKeychain copy(service, keychain);
        KeychainQuery query = copy.identity(owner);
        query.emplace(std::string(Keychain::returnData), true);
        query.emplace(std::string(Keychain::matchLimit), std::string(Keychain::matchLimitOne));
        const auto [status, data] = keychain->copyData(query);
        if (status == Keychain::itemNotFound) return std::nullopt;
        EXPECT_EQ(status, Keychain::success);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    std::shared_ptr<SystemKeychain> keychain = std::make_shared<SystemKeychain>();
    asio::io_context io;
};

TEST_F(OwedLedgerSecretService, KeptAcrossARestartThenHandedOver) {
    {
        // The inner scope destroys this ledger before the second one is built, so the second can
        // learn the names only from the keyring.
        ClassicDeleteOffLedger ledger(ClassicDeleteOffKeychain(service, keychain));
        auto first = ledger.switchOff("carl", "amy", nullptr, [] { return false; });
        EXPECT_FALSE(testing::runAll(io, std::move(first)));
        auto second = ledger.switchOff("bob", "amy", nullptr, [] { return false; });
        EXPECT_FALSE(testing::runAll(io, std::move(second)));
        auto other = ledger.switchOff("bob", "zed", nullptr, [] { return false; });
        EXPECT_FALSE(testing::runAll(io, std::move(other)));
    }
    // Carl was switched off first, yet the stored array is sorted.
    EXPECT_EQ(item("amy"), R"(["bob","carl"])");
    EXPECT_EQ(item("zed"), R"(["bob"])");

    // A new process reads what the old one owed.
    ClassicDeleteOffLedger ledger(ClassicDeleteOffKeychain(service, keychain));
    EXPECT_EQ(ledger.merged("amy"), (std::set<std::string>{"bob", "carl"}));
    std::vector<std::string> handed;
    // Bob's hand-over ends normally and settles his entry. Carl's ends in a disconnect, so he
    // stays owed, and apply still answers true because his name is held in the item.
    auto action = [&handed](std::string peer) -> asio::awaitable<void> {
        handed.push_back(peer);
        if (peer == "carl") throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        co_return;
    };
    EXPECT_TRUE(testing::runAll(io, ledger.apply("amy", action)));
    EXPECT_EQ(handed, (std::vector<std::string>{"bob", "carl"}));
    EXPECT_EQ(item("amy"), R"(["carl"])");

    ledger.forget("carl", "amy");
    // With its last peer gone the item itself is removed, not rewritten as an empty array; the
    // other owner's item is untouched.
    EXPECT_EQ(item("amy"), std::nullopt);
    EXPECT_EQ(item("zed"), R"(["bob"])");
}

}  // namespace
}  // namespace qel
