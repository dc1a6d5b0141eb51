// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own. Follows the mesh's secrets through the
// paths that handle them: the node's state saved and read back (the
// device's private keys, every contact's header, tag, chain and skipped
// message keys), the hybrid agreement a stranger's hello starts, and the
// comparison code of a pairing.

#include "FreedMemory.h"
#include "MeshTestSupport.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshHybridOffer.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairExchange.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::FreedMemoryWatch;

// A named secret in one spelling.
struct Known {
    std::string name;
    std::string text;
};

std::vector<std::string> textsOf(const std::vector<Known>& secrets) {
    std::vector<std::string> out;
    for (const Known& s : secrets) out.push_back(s.text);
    return out;
}

// A key as the store holds it in memory and as it writes it.
void addKey(std::vector<Known>& out, const std::string& name, ByteView key) {
    out.push_back({name + " raw", std::string(textOf(key))});
    out.push_back({name + " base64", Base64::encode(key)});
}

Secret freshKey() {
    Bytes b = MeshBytes::random(32);
    return Secret::consume(b);
}

// A contact's record with fresh keys and two skipped message keys, each
// added to `known`.
MeshPairRecord recordFor(const std::string& who, std::vector<Known>& known) {
    MeshPairRecord r;
    r.fingerprint = MeshBytes::random(32);
    r.legacyID = std::string(64, 'a');
    r.name = who;
    r.generation = 2;
    for (auto [name, key] : {std::pair{"header", &r.header}, std::pair{"outgoing tag", &r.outgoingTag},
                             std::pair{"incoming tag", &r.incomingTag}, std::pair{"outgoing chain", &r.outgoingChain},
                             std::pair{"incoming chain", &r.incomingChain}}) {
        *key = freshKey();
        addKey(known, who + " " + name, key->view());
    }
    r.outCounter = 5;
    r.inCounter = 9;
    for (std::uint32_t counter : {3u, 7u}) {
        MeshSkipKey skip{freshKey(), 1'800'000'000};
        addKey(known, who + " skipped " + std::to_string(counter), skip.key.view());
        r.skipped.emplace(counter, std::move(skip));
    }
    r.seenPrefixes.push_back(Bytes(8, 1));
    return r;
}

// Expects that no block freed while `watch` watched held any of `watched`.
void expectNoneLeft(FreedMemoryWatch& watch, const std::vector<Known>& watched) {
    const std::vector<std::size_t> counts = watch.stopEach();
    for (std::size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(counts[i], 0u) << watched[i].name << " left in freed memory";
    }
}

class MeshStateWipe : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-mesh-wipe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        setting_ = {root_ / "QELMesh", keychain_, "net.qel.test"};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    std::shared_ptr<test::MarkedKeychain> keychain_ = std::make_shared<test::MarkedKeychain>();
    MeshNodeStoreSetting setting_;
};

TEST_F(MeshStateWipe, SavingAndLoadingLeaveNoKeyInFreedMemory) {
    MeshNodeStore store("scope-wipe", setting_);
    const MeshNodeState first = store.load();

    std::vector<Known> known;
    MeshNodeState state;
    state.identity = first.identity.copy();
    addKey(known, "device scalar", state.identity.scalar.view());
    addKey(known, "device seed", state.identity.seed.view());
    state.pairs.emplace("peer-1", recordFor("Борис", known));
    state.earlier["peer-2"].push_back({recordFor("Вера", known), 1'800'000'100});
    MeshNodeMessage message;
    message.wireID = Bytes(16, 4);
    message.peerID = "peer-1";
    message.text = "привет";
    state.messages.push_back(message);
    state.replayIDs["seen"] = 12.5;
    const std::vector<std::string> texts = textsOf(known);

    {
        SCOPED_TRACE("save");
        FreedMemoryWatch watch(texts);
        store.save(state);
        expectNoneLeft(watch, known);
    }
    {
        SCOPED_TRACE("load");
        FreedMemoryWatch watch(texts);
        const MeshNodeState back = store.load();
        expectNoneLeft(watch, known);
        // What was read is what was written.
        ASSERT_EQ(back.pairs.count("peer-1"), 1u);
        const MeshPairRecord& record = back.pairs.at("peer-1");
        EXPECT_TRUE(MeshBytes::same(record.header.view(), state.pairs.at("peer-1").header.view()));
        EXPECT_TRUE(MeshBytes::same(record.skipped.at(7).key.view(), state.pairs.at("peer-1").skipped.at(7).key.view()));
        EXPECT_TRUE(MeshBytes::same(back.identity.scalar.view(), state.identity.scalar.view()));
        ASSERT_EQ(back.earlier.at("peer-2").size(), 1u);
        EXPECT_TRUE(MeshBytes::same(back.earlier.at("peer-2")[0].record.incomingChain.view(),
                                    state.earlier.at("peer-2")[0].record.incomingChain.view()));
    }
}

// A store that opens but does not read as a state (here one member is
// missing) is refused without leaving what it decrypted to.
TEST_F(MeshStateWipe, ARefusedStateLeavesNoKeyInFreedMemory) {
    MeshNodeStore store("scope-wipe", setting_);
    store.load();
    ASSERT_EQ(keychain_->items.size(), 1u);
    const Bytes storeKey = keychain_->items.begin()->second.data;

    std::vector<Known> known;
    const Secret scalar = freshKey();
    addKey(known, "device scalar", scalar.view());
    const std::string document = R"({"identity":{"scalar":")" + Base64::encode(scalar.view()) +
                                 R"(","seed":"AA==","spki":"AA==","pq":"AA=="},"pairs":{},"earlier":{},"messages":[]})";
    Bytes file = MeshBytes::random(12);
    const Bytes sealed =
        MeshBytes::encrypt(bytesOf(document), storeKey, file, bytesOf("QEL-mesh-store-v1/" + store.accountID()));
    file.insert(file.end(), sealed.begin(), sealed.end());
    std::ofstream(store.file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const std::vector<std::string> texts = textsOf(known);
    FreedMemoryWatch watch(texts);
    try {
        store.load();
        ADD_FAILURE() << "the state was read";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::storage);
    }
    expectNoneLeft(watch, known);
}

// The agreement's secret is made while it runs: the blocks it gives back
// are held and looked into for both shares afterwards.
TEST(MeshHybridOfferWipe, JoiningTheSharesLeavesNeitherBehind) {
    const MeshHybridOffer offer = MeshHybridOffer::make();
    const std::vector<std::string> none{"no block holds this text: it only starts the watch"};
    FreedMemoryWatch watch(none, true);
    const MeshHybridOffer::Answer answer = MeshHybridOffer::answer(offer.x(), offer.kem());
    const Secret finished = offer.finish(answer.x, answer.ciphertext);
    watch.stopEach();
    ASSERT_TRUE(watch.heldAll());
    ASSERT_EQ(answer.secret.count(), 64u);
    ASSERT_TRUE(MeshBytes::same(answer.secret.view(), finished.view()));
    const std::string secret(textOf(answer.secret.view()));
    EXPECT_EQ(watch.heldWith(secret.substr(0, 32)), 0u) << "X25519 share left in freed memory";
    EXPECT_EQ(watch.heldWith(secret.substr(32)), 0u) << "ML-KEM share left in freed memory";
}

// Each side confirms the code typed with a space in it, then lets the
// exchange go.
TEST(MeshPairCodeWipe, ConfirmingAndDroppingLeaveNoCode) {
    struct Side {
        std::set<Bytes> used;
        MeshPairExchange::Lookup lookup() {
            return [](const std::string&) -> const MeshPairRecord* { return nullptr; };
        }
        MeshPairExchange::Seen seen() {
            return [this](ByteView pid) { return used.count(Bytes(pid.begin(), pid.end())) != 0; };
        }
        MeshPairExchange::MarkSeen markSeen() {
            return [this](ByteView pid) { used.insert(Bytes(pid.begin(), pid.end())); };
        }
    } sa, sb;
    auto a = std::make_unique<MeshPairExchange>(true, test::sharedIdentity(0).copy(), "Аня");
    auto b = std::make_unique<MeshPairExchange>(false, test::sharedIdentity(1).copy(), "Борис");
    const MeshPairExchange::Messages offer = a->start();
    ASSERT_EQ(offer.size(), 1u);
    const MeshPairExchange::Messages answer =
        b->receive(offer[0].kind, offer[0].body, sb.lookup(), sb.seen(), sb.markSeen());
    ASSERT_EQ(answer.size(), 1u);
    const MeshPairExchange::Messages reveal =
        a->receive(answer[0].kind, answer[0].body, sa.lookup(), sa.seen(), sa.markSeen());
    ASSERT_EQ(reveal.size(), 1u);
    b->receive(reveal[0].kind, reveal[0].body, sb.lookup(), sb.seen(), sb.markSeen());
    ASSERT_TRUE(a->sas() && b->sas());
    ASSERT_EQ(a->sas()->view(), b->sas()->view());

    const std::string code(a->sas()->view());
    const std::string typed = code.substr(0, 4) + " " + code.substr(4);
    std::u32string wide;
    for (char c : typed) wide.push_back(static_cast<char32_t>(c));
    const std::vector<Known> known{
        {"code", code},
        {"typed code as scalars", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char32_t))},
    };
    const std::vector<std::string> texts = textsOf(known);
    FreedMemoryWatch watch(texts);
    // Neither has heard the other's confirmation: each sends its own first.
    EXPECT_EQ(a->confirm(typed, sa.lookup()).at(0).kind, 21);
    EXPECT_EQ(b->confirm(typed, sb.lookup()).at(0).kind, 21);
    a.reset();
    b.reset();
    expectNoneLeft(watch, known);
}

}  // namespace
}  // namespace qel
