// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the call identity leaves no decoded key
// or seed behind, nor their text out of the vault, whether the operation succeeds or fails.

#include "../Wire/WireTestSupport.h"

#include "FreedMemory.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qel {
namespace {

using testing::FreedMemoryWatch;
using testing::TestPersona;

std::string_view view(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

VoiceTranscript sampleTranscript() {
    VoiceTranscript t;
    t.serverNonce = Bytes(32, 1);
    t.clientNonce = Bytes(32, 2);
    t.serverCert = Bytes(100, 3);
    t.clientCert = Bytes(100, 4);
    t.serverPQ = Bytes(2592, 5);
    t.clientPQ = Bytes(2592, 6);
    t.finished = Bytes(48, 7);
    return t;
}

TEST(VoiceIdentityWipe, NoDecodedKeyOrSeedIsFreedUnwiped) {
    const TestPersona persona = TestPersona::fresh("wipe");
    const nlohmann::json vault = nlohmann::json::parse(persona.vault.begin(), persona.vault.end());
    const Bytes key = Base64::decode(vault["persona"]["ecdsa"].get<std::string>());
    const Bytes seed = Base64::decode(vault["persona"]["mldsa"].get<std::string>());
    // A key the engine refuses (not PKCS#8), beside the good seed.
    Bytes badKey(67);
    for (std::size_t i = 0; i < badKey.size(); ++i) badKey[i] = static_cast<std::uint8_t>(0x91 + 13 * i);
    nlohmann::json broken = vault;
    broken["persona"]["ecdsa"] = Base64::encode(badKey);
    const std::string brokenText = broken.dump();
    const Bytes brokenVault(brokenText.begin(), brokenText.end());
    // The keys as the vault spells them, which its reader must not leave
    // behind either.
    const std::string keyText = vault["persona"]["ecdsa"].get<std::string>();
    const std::string seedText = vault["persona"]["mldsa"].get<std::string>();
    const std::string badKeyText = Base64::encode(badKey);

    struct Run {
        const char* name;
        std::function<void()> body;
    };
    const std::vector<Run> runs = {
        {"make", [&] { (void)VoiceVaultIdentity::make(persona.vault, true); }},
        {"sign", [&] { (void)VoiceVaultIdentity::sign(persona.vault, sampleTranscript(), false); }},
        {"failed make", [&] { EXPECT_ANY_THROW((void)VoiceVaultIdentity::make(brokenVault, true)); }},
        {"failed sign", [&] { EXPECT_ANY_THROW((void)VoiceVaultIdentity::sign(brokenVault, sampleTranscript(), true)); }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        for (const std::string_view secret : {view(key), view(seed), view(badKey), std::string_view(keyText),
                                              std::string_view(seedText), std::string_view(badKeyText)}) {
            FreedMemoryWatch watch(secret);
            run.body();
            EXPECT_EQ(watch.stop(), 0u);
        }
    }
}

}  // namespace
}  // namespace qel
