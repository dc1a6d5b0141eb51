// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: reading the contacts out of the vault
// leaves none of the vault's keys behind in released buffers.

#include "FreedMemory.h"

#include "QELLetters/Persona.h"
#include "QELOutgoing/OutgoingPreparation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace qel {
namespace {

TEST(VaultReadWipe, ContactsReaderLeavesNoKeyTextBehind) {
    nlohmann::json document = [] {
        const Bytes fresh = Persona::newClassicVault("alice", 1'700'000'000);
        return nlohmann::json::parse(fresh.begin(), fresh.end());
    }();
    document["contacts"]["bob"] = {{"fp", std::string(64, 'e')}, {"contact", true}};
    const std::string text = document.dump();
    const Bytes vault(text.begin(), text.end());
    for (const char* key : {"ecdsa", "mldsa"}) {
        SCOPED_TRACE(key);
        // The second half alone: a reader's buffer reused for a shorter text
        // afterwards still holds the end of the longer one.
        const std::string keyText = document["persona"][key].get<std::string>();
        const std::string tail = keyText.substr(keyText.size() / 2);
        testing::FreedMemoryWatch watch(tail);
        {
            const VaultContacts read = VaultContacts::read(vault);
            EXPECT_EQ(read.contacts.at("bob").fp, std::string(64, 'e'));
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
