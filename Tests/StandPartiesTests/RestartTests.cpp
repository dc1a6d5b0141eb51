/*
 * Fills a stand process with an account, a vault, a key bundle and letters, kills it, then starts
 * another on the same state directory and checks what it still knows. The device ids gathered in
 * the first block are tried in the second, so the blocks depend on their order. All clients run on
 * one io_context, which is settled after each block, once that block's clients and stand are gone.
 */
#include "PartiesClient.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace qel {
namespace {

using testing::bundleOf;
using testing::filled;
using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::registration;
using testing::resumeOf;
using testing::settle;
using testing::signIn;
using testing::StandProcess;

TEST(RestartTest, AccountsDevicesVaultsBundlesAndLettersSurviveAKill) {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string, and the path
    // is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-parties-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path state = pattern;
    asio::io_context io;
    std::string revoked;
    std::string current;
    {
        // The stand outlives the inner block, so the clients are already destroyed when the
        // process is killed.
        auto stand = std::make_unique<StandProcess>(std::vector<std::string>{"--test-mode"}, "127.0.0.1", state);
        {
            PartiesClient first(io, *stand);
            revoked = member(first.ask("register", registration("kim", 0x21)).fields, "device");
            first.ask("vault_put", {{"rev", CanonicalValue(1)}}, Bytes(300, 'v'));
            first.ask("keys_put", {}, bundleOf("kim"));
            PartiesClient second(io, *stand);
            // This login makes a second device for kim and revokes the one from registration,
            // which is why only current can resume after the restart.
            current = member(second.ask("login", signIn("kim", 0x21)).fields, "device");

            PartiesClient leo(io, *stand);
            leo.sessionAs("leo");
            leo.ask("send", {{"to", CanonicalValue("kim")}, {"id", CanonicalValue(filled(1, 16))}}, bytesOf("first"));
            leo.ask("send", {{"to", CanonicalValue("kim")}, {"id", CanonicalValue(filled(2, 16))}}, bytesOf("second"));
            EXPECT_EQ(number(second.event()->fields, "seq"), 1);
            // Only letter 1 is acknowledged. Letter 2 stays pending, and leo is owed one delivery
            // notice, for the id filled(1, 16).
            second.ask("ack", {{"seq", CanonicalValue(1)}});
        }
        // No chance to finish anything: every reply above was committed first.
        // The process stays a zombie until the destructor reaps it.
        ASSERT_EQ(kill(stand->pid(), SIGKILL), 0);
    }
    settle(io);

    {
        StandProcess stand({"--test-mode"}, "127.0.0.1", state);
        PartiesClient kim(io, stand);
        EXPECT_EQ(kim.refusal("register", registration("kim", 0x21)), "taken");
        EXPECT_EQ(kim.refusal("resume", resumeOf("kim", revoked)), "denied");
        kim.ask("resume", resumeOf("kim", current));
        const Reply vault = kim.ask("vault_get");
        EXPECT_EQ(number(vault.fields, "rev"), 1);
        EXPECT_EQ(vault.body, Bytes(300, 'v'));
        EXPECT_EQ(kim.ask("keys_get", {{"login", CanonicalValue("kim")}}).body, bundleOf("kim"));

        // The unacknowledged letter comes again; the delivery notice waits for
        // its sender; a new letter takes a number never used before.
        const auto kept = kim.event();
        ASSERT_TRUE(kept);
        EXPECT_EQ(number(kept->fields, "seq"), 2);
        EXPECT_EQ(kept->body, bytesOf("second"));
        PartiesClient leo(io, stand);
        leo.sessionAs("leo");
        const auto notice = leo.event();
        ASSERT_TRUE(notice);
        EXPECT_EQ(member(notice->fields, "kind"), "system");
        EXPECT_EQ(notice->body, bytesOf("{\"id\":\"" + filled(1, 16) + "\",\"to\":\"kim\",\"what\":\"delivered\"}"));
        leo.ask("send", {{"to", CanonicalValue("kim")}, {"id", CanonicalValue(filled(3, 16))}}, bytesOf("third"));
        // Number 1 was acknowledged and 2 is still kept, so the third letter must get 3 even
        // though the counter's process was killed.
        EXPECT_EQ(number(kim.event()->fields, "seq"), 3);

        // The password still signs in, and revokes the device that was current.
        PartiesClient again(io, stand);
        EXPECT_EQ(member(again.ask("login", signIn("kim", 0x21)).fields, "wrap_pw"), filled(0x24, 60));
        EXPECT_EQ(again.refusal("resume", resumeOf("kim", current)), "denied");
    }
    settle(io);
    std::filesystem::remove_all(state);
}

}  // namespace
}  // namespace qel
