// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the epoch rotation reads and rewrites the
// whole vault and leaves none of its keys behind in released buffers.

#include "FreedMemory.h"

#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Vault/VaultDocument.h"
#include "QELLetters/Persona.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

TEST(VaultWipe, RotationLeavesNoKeyTextBehind) {
    const std::uint64_t created = 1'700'000'000;
    const Bytes vault = Persona::newClassicVault("alice", created);
    const nlohmann::json document = nlohmann::json::parse(vault.begin(), vault.end());
    const struct {
        const char* name;
        std::uint64_t now;
    } runs[] = {
        {"checked", created + 604800},
        {"rotated", created + 604800},
        {"rotated long after", created + 3196800 + 604800},
    };
    std::vector<std::optional<Bytes>> kept;
    kept.reserve(std::size(runs) * 2);
    for (const char* key : {"x25519", "mlkem"}) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(key) + " " + run.name);
            const std::string secret = document["enc"][0][key].get<std::string>();
            testing::FreedMemoryWatch watch(secret);
            kept.push_back(ClassicAccount::rotation(vault, run.now, std::string_view(run.name) != "checked"));
            EXPECT_TRUE(kept.back().has_value());
            EXPECT_EQ(watch.stop(), 0u);
        }
    }
}

// A vault that is JSON but no document this device rewrites (here a member
// written twice) is refused as no vault; telling so reads the whole document.
TEST(VaultWipe, AVaultInAnotherFormIsRefusedWithoutLeavingItsKeys) {
    const Bytes fresh = Persona::newClassicVault("alice", 1'700'000'000);
    const nlohmann::json document = nlohmann::json::parse(fresh.begin(), fresh.end());
    const std::string twice = "{\"note\":1,\"note\":2," + document.dump().substr(1);
    const Bytes vault(twice.begin(), twice.end());
    for (const std::string& key : {document["persona"]["ecdsa"].get<std::string>(),
                                   document["enc"][0]["mlkem"].get<std::string>()}) {
        // The second half alone: a reader's buffer reused for a shorter text
        // afterwards still holds the end of the longer one.
        const std::string tail = key.substr(key.size() / 2);
        testing::FreedMemoryWatch watch(tail);
        try {
            (void)VaultDocument::stamped(vault, 2, 1'700'000'100);
            ADD_FAILURE() << "stamped a vault in another form";
        } catch (const ClassicAccountError& e) {
            EXPECT_EQ(e.code(), ClassicAccountError::Code::noVault);
        }
        try {
            (void)ClassicAccount::rotation(vault, 1'700'000'000 + 604800, true);
            ADD_FAILURE() << "rotated a vault in another form";
        } catch (const ClassicAccountError& e) {
            EXPECT_EQ(e.code(), ClassicAccountError::Code::noVault);
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
