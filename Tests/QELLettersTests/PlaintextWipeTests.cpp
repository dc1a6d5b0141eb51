#include "FreedMemory.h"

#include "QELLetters/OrderedPayloadJSON.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// Long enough to live on the heap in any string.
const std::string secret = "plaintext-0b7e1c5d-of-a-letter";
const std::string replyHex = "0123456789abcdef0123456789abcdef";

class CountingRandom final : public LetterRandom {
public:
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = static_cast<std::uint8_t>(next_++);
    }

private:
    unsigned next_ = 0;
};

// Line ends are written escaped, so the text outgrows the writer's first buffer.
std::string textWithSecret() { return secret + std::string(300, '\n') + secret; }

std::string fileDescriptor() {
    return R"({"k":"file","name":")" + secret + R"(","size":5,"sha256":")" + std::string(64, 'a') + R"(","blob":")" +
           std::string(32, 'b') + R"(","key":")" + std::string(64, 'c') + R"(","thumb":")" + secret + R"("})";
}

// Each writer and reader, run while freed memory is watched: what it hands
// out is kept until the watch ends, so any block seen holding the text is
// one the code released without wiping.
TEST(PlaintextWipe, PayloadWritersAndReadersLeaveNoPlaintextBehind) {
    const std::string text = textWithSecret();
    const Bytes textPayload = Payload::textBytes(text, LetterFeatures::classic(), replyHex);
    const Bytes descriptor = bytesOf(fileDescriptor());
    const Bytes profile = bytesOf(R"({"k":"profile","fields":{"name":")" + secret + R"(","about":"  )" + secret +
                                  R"(\n"},"photo":"AAAA"})");
    CountingRandom random;
    std::vector<Bytes> kept;
    std::vector<Payload> read;
    std::vector<std::vector<OrderedPayloadJSON::Member>> members;
    std::optional<Payload::Edit> edit;
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"text writer", [&] { kept.push_back(Payload::textBytes(text, LetterFeatures::classic(), replyHex)); }},
        {"short text writer", [&] { kept.push_back(Payload::textBytes(text, true)); }},
        {"edit writer", [&] { kept.push_back(Payload::editBytes(replyHex, text, LetterFeatures::classic())); }},
        {"file rewriter", [&] { kept.push_back(*Payload::fileBytes(descriptor, LetterFeatures::classic(), replyHex)); }},
        {"padding", [&] { kept.push_back(Payload::padded(textPayload, "alice", random)); }},
        {"order-keeping reader",
         [&] {
             OrderedPayloadJSON reader(textPayload);
             members.push_back(reader.object());
             kept.push_back(OrderedPayloadJSON::encode(members.back()));
         }},
        {"text reader", [&] { read.push_back(Payload::parse(textPayload)); }},
        {"file reader", [&] { read.push_back(Payload::parse(descriptor)); }},
        {"profile reader", [&] { read.push_back(Payload::parse(profile)); }},
        {"edit reader", [&] { edit = Payload::edit(kept.at(2)); }},
        {"feature reader", [&] { (void)Payload::letterFeatures(textPayload); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FreedMemoryWatch watch(secret);
        c.run();
        EXPECT_EQ(watch.stop(), 0u);
    }
    // The results themselves are whole.
    EXPECT_EQ(read.at(0).text, text);
    EXPECT_EQ(read.at(1).file->name, secret);
    EXPECT_EQ(read.at(2).fields.at("name"), secret);
    EXPECT_EQ(edit->text, text);
    EXPECT_EQ(Payload::parse(kept.at(4)).text, text);
}

// The persona is read out of the whole vault: no private key's text out of
// it, nor a long part of one, may be left in a released buffer.
TEST(PlaintextWipe, PersonaReaderLeavesNoKeyTextBehind) {
    const Bytes vault = Persona::newClassicVault("alice", 1'700'000'000);
    const nlohmann::json document = nlohmann::json::parse(vault.begin(), vault.end());
    const struct {
        const char* name;
        std::string text;
    } keys[] = {
        {"signing key", document["persona"]["ecdsa"].get<std::string>()},
        {"signing seed", document["persona"]["mldsa"].get<std::string>()},
        {"x25519", document["enc"][0]["x25519"].get<std::string>()},
        {"ml-kem", document["enc"][0]["mlkem"].get<std::string>()},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        // The second half alone: a reader's buffer reused for a shorter
        // text afterwards still holds the end of the longer one.
        const std::string tail = key.text.substr(key.text.size() / 2);
        testing::FreedMemoryWatch watch(tail);
        {
            Persona persona(vault);
            EXPECT_EQ(persona.login(), "alice");
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
