// Every reader of the vault takes a fresh vault and refuses the same vault
// behind a byte-order mark: one rule for all of them.

#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELLetters/Persona.h"
#include "QELOutgoing/OutgoingPreparation.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

TEST(VaultByteOrderMark, EveryVaultReaderRefusesIt) {
    constexpr std::uint64_t created = 1'700'000'000;
    const Bytes vault = Persona::newClassicVault("alice", created);
    Bytes marked{0xEF, 0xBB, 0xBF};
    marked.insert(marked.end(), vault.begin(), vault.end());
    const struct {
        const char* name;
        std::function<void(ByteView)> read;
    } readers[] = {
        {"persona", [](ByteView v) { Persona(v).wipe(); }},
        {"contacts", [](ByteView v) { (void)VaultContacts::read(v); }},
        {"epoch rotation", [](ByteView v) { (void)ClassicAccount::rotation(v, created + 8 * 86400, true); }},
        {"call identity", [](ByteView v) { (void)VoiceVaultIdentity::make(v, false); }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_NO_THROW(reader.read(vault));
        EXPECT_ANY_THROW(reader.read(marked));
    }
}

}  // namespace
}  // namespace qel
