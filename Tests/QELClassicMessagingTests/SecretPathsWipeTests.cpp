// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own. Real accounts and mailboxes against a
// real stand go through registration, sign-in, a restore, a group
// invitation from a stranger, a group the user leads (made, a member
// invited, a role changed, a member removed and the key renewed, a file
// sent and fetched), a channel subscription, an epoch rotation and a file
// sent and received, while the watch looks in every block given back
// for every secret the test knows: the password and its proof, the recovery
// words and their proof (raw, in hex and in Base64), the device token, the
// persona's and the epochs' private keys raw, in hex and in Base64, the
// group secrets and the file keys raw and in hex. Secrets made during a
// step (the persona at registration, a new epoch, a group secret, a file
// key) are looked for in the blocks that step gave back, held until the
// test has learnt them.
//
// A call's relay secret is followed on its own, from the server's ring and
// grant to the line that pairs with the relay (a call through the stand
// needs the call network's sockets, which this program does not drive).
//
// The My data cloud gate is driven without its desk, against a stand with
// storage nodes: a code made and its secret derived, the code entered as
// someone may type it, checked against the server's key tag, its secret
// kept in the real account, read back and marked checked, a copy sealed
// under the code, uploaded, downloaded and opened through the real cloud
// client, and the gate opened again from the kept secret; the watch looks
// for the code as offered, as typed and in the form it is read into, and
// for the secret raw, in hex and in Base64. The desk itself needs Qt, which
// this program does not link, and what Qt frees passes by `operator delete`
// unseen here: its copies of the code and secret are held in wiping types
// and followed by the Horizon desk's own watch test.

#include "Groups/GroupStandFixture.h"

#include "FreedMemory.h"

#include "QELAccountKeys/ClassicPassword.h"
#include "QELAccountKeys/Phrase.h"
#include "QELAccountKeys/Vault.h"
#include "QELClassicAccount/Calls/Meeting/VoiceMeetingLines.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "QELPrivateCloud/Archive/CloudR1Archive.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELPrivateCloud/Requests/CloudR1Client.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Longer than any string keeps inside itself.
const std::string password = "a watched password, 41 characters in all";

// A named secret in one spelling.
struct Known {
    std::string name;
    std::string text;
};

void addSpellings(std::vector<Known>& out, const std::string& name, ByteView raw) {
    out.push_back({name + " raw", std::string(textOf(raw))});
    out.push_back({name + " hex", Hex::encode(raw)});
    out.push_back({name + " base64", Base64::encode(raw)});
}

// The recovery proof of `words`, which does not depend on the account key.
Bytes recoveryProof(const std::string& login, const std::vector<std::string>& words) {
    const PlainBytes proof = ClassicPhrase::registration(login, words, AccountKey::generate()).proof;
    return Bytes(proof.begin(), proof.end());
}

// The persona's and the epochs' private keys of a vault.
std::vector<Known> vaultSecrets(ByteView vault) {
    const nlohmann::json document = nlohmann::json::parse(textOf(vault));
    std::vector<Known> out;
    for (const char* key : {"ecdsa", "mldsa"}) {
        addSpellings(out, std::string("persona ") + key, Base64::decode(document["persona"][key].get<std::string>()));
    }
    for (const nlohmann::json& epoch : document["enc"]) {
        const std::string number = std::to_string(epoch["epoch"].get<std::uint64_t>());
        for (const char* key : {"x25519", "mlkem"}) {
            addSpellings(out, "epoch " + number + " " + key, Base64::decode(epoch[key].get<std::string>()));
        }
    }
    for (const auto& [group, seat] : document["groups"].items()) {
        if (!seat.is_object() || !seat.contains("secrets")) continue;
        for (const auto& [epoch, secret] : seat["secrets"].items()) {
            if (secret.is_string()) out.push_back({"group " + group + " secret " + epoch, secret.get<std::string>()});
        }
    }
    return out;
}

std::vector<Known> vaultSecrets(asio::io_context& io, ClassicAccount& account, const UUID& session) {
    for (int tries = 0;; ++tries) {
        try {
            return runToEnd(io, account.withVault(session, [](ByteView vault) { return vaultSecrets(vault); }));
        } catch (const ClassicAccountError& error) {
            if (error.code() != ClassicAccountError::Code::locked || tries == 100) throw;
        }
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> textsOf(const std::vector<Known>& secrets) {
    std::vector<std::string> out;
    for (const Known& s : secrets) out.push_back(s.text);
    return out;
}

// Expects that no block freed while `watch` watched held any of `watched`
// (the counts it stopped with) or of `later` (looked for in what it held).
void expectNoneLeft(FreedMemoryWatch& watch, const std::vector<Known>& watched, const std::vector<Known>& later = {}) {
    const std::vector<std::size_t> counts = watch.stopEach();
    for (std::size_t i = 0; i < watched.size(); ++i) {
        EXPECT_EQ(counts[i], 0u) << watched[i].name << " left in freed memory";
    }
    EXPECT_TRUE(watch.heldAll());
    for (const Known& s : later) EXPECT_EQ(watch.heldWith(s.text), 0u) << s.name << " left in freed memory";
}

// Everything in `b` not already in `a`.
std::vector<Known> added(const std::vector<Known>& a, const std::vector<Known>& b) {
    std::vector<Known> out;
    for (const Known& s : b) {
        if (std::none_of(a.begin(), a.end(), [&](const Known& k) { return k.text == s.text; })) out.push_back(s);
    }
    return out;
}

std::vector<Known> both(std::vector<Known> a, const std::vector<Known>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// alice's device, account session and mailbox, made step by step so that
// each step can be watched.
struct Watched {
    Watched(asio::io_context& io, const LiveStand& stand) : device(io, stand) {}

    void open(asio::io_context& io) {
        session = std::make_unique<ClassicSession>(runToEnd(io, device.account->session()));
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<AccountTime>(device.clock);
        settings.fileFolder = device.account->local().root();
        if (!groups) groups = std::make_shared<GroupStore>(device.dir.path() / "groups", "alice", device.keychain);
        settings.groupFiles = [store = groups](const std::string&) { return store; };
        mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(device.account),
                                         *session, settings);
        runToEnd(io, mailbox->start());
    }
    void close(asio::io_context& io) {
        runToEnd(io, mailbox->stop());
        mailbox.reset();
        runToEnd(io, device.account->lock());
    }

    LiveDevice device;
    std::unique_ptr<ClassicSession> session;
    std::shared_ptr<ClassicMailbox> mailbox;
    std::shared_ptr<GroupStore> groups;
};

// A file record's key, from the descriptor the store keeps.
std::optional<std::string> fileKey(const StoredMessage& row) {
    if (!row.content || !row.content->payload) return std::nullopt;
    const nlohmann::json descriptor = nlohmann::json::parse(textOf(*row.content->payload), nullptr, false);
    if (!descriptor.is_object() || !descriptor.contains("key") || !descriptor["key"].is_string()) return std::nullopt;
    return descriptor["key"].get<std::string>();
}

std::vector<StoredMessage> filesWith(asio::io_context& io, ChatStore& store, const std::string& peer,
                                     RecordDirection direction) {
    std::vector<StoredMessage> out;
    if (!runToEnd(io, store.chatExists(peer))) return out;
    const ChatID chat = runToEnd(io, store.chatID(peer));
    for (const StoredMessage& m : runToEnd(io, store.chatPage(chat, std::nullopt)).records) {
        if (m.direction == direction && m.content && m.content->kind == "file") out.push_back(m);
    }
    return out;
}

// The group secrets of a vault, raw and in hex, each named by its group
// and epoch.
std::vector<Known> groupSecretsIn(const std::vector<Known>& vault) {
    std::vector<Known> out;
    for (const Known& s : vault) {
        if (!s.name.starts_with("group ")) continue;
        out.push_back({s.name + " hex", s.text});
        out.push_back({s.name + " raw", std::string(textOf(Hex::decode(s.text, 32)))});
    }
    return out;
}

// Makes `member` and alice confirmed contacts of each other.
void befriendAlice(asio::io_context& io, Watched& alice, StandMailboxClient& member) {
    runToEnd(io, alice.mailbox->addContact(member.login));
    runToEnd(io, member.mailbox->addContact("alice"));
    runToEnd(io, alice.mailbox->confirm(member.login, member.session->fingerprint));
    runToEnd(io, member.mailbox->confirm("alice", alice.session->fingerprint));
}

// Waits for the member's invitation to `group` and joins.
void joinOnceInvited(asio::io_context& io, StandMailboxClient& member, const std::string& group) {
    std::vector<ClassicGroupInvitation> waiting;
    ASSERT_TRUE(until(io, [&] {
        waiting = runToEnd(io, member.mailbox->groupInvitations());
        return std::any_of(waiting.begin(), waiting.end(),
                           [&](const ClassicGroupInvitation& i) { return i.group == group; });
    })) << member.login;
    for (const ClassicGroupInvitation& invitation : waiting) {
        if (invitation.group == group) runToEnd(io, member.mailbox->joinGroup(invitation));
    }
}

// The group secrets `client`'s vault holds.
std::vector<Known> groupSecretsOf(asio::io_context& io, StandMailboxClient& client) {
    return groupSecretsIn(vaultSecrets(io, *client.device.account, client.session->id));
}

TEST(SecretPathsWipe, NoSecretIsLeftInFreedMemoryAlongItsWholePath) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    const std::string login = "alice";
    Watched alice(io, stand);

    // Registration: the password, its proof, the words and their proof;
    // the persona and the first epoch are made inside and looked for after.
    std::vector<Known> typed{{"password", password},
                             {"password proof", std::string(std::string_view(ClassicPassword(login, password).proof()))}};
    std::vector<std::string> words;
    // The list is read before the watch: its file holds every word.
    ASSERT_EQ(PhraseWords::words().words.size(), 1024u);
    {
        SCOPED_TRACE("recovery words");
        const std::vector<std::string> patterns = textsOf(typed);
        FreedMemoryWatch watch(patterns, true);
        words = runToEnd(io, alice.device.account->registrationWords(login, password)).value();
        const std::vector<std::size_t> counts = watch.stopEach();
        for (std::size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(counts[i], 0u) << typed[i].name << " left in freed memory";
        // Every word is at least four letters, eight bytes: rare enough by
        // chance in what a registration frees.
        for (const std::string& word : words) EXPECT_EQ(watch.heldWith(word), 0u) << "word " << word << " left in freed memory";
        EXPECT_TRUE(watch.heldAll());
    }
    for (const std::string& word : words) typed.push_back({"word " + word, word});
    addSpellings(typed, "recovery proof", recoveryProof(login, words));
    std::vector<Known> persona;
    {
        SCOPED_TRACE("registration");
        const std::vector<std::string> patterns = textsOf(typed);
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, alice.device.account->registerAccount(login, password, words, std::nullopt));
        const std::vector<std::size_t> counts = watch.stopEach();
        for (std::size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(counts[i], 0u) << typed[i].name << " left in freed memory";
        alice.open(io);
        persona = vaultSecrets(io, *alice.device.account, alice.session->id);
        ASSERT_FALSE(persona.empty());
        expectNoneLeft(watch, {}, persona);
    }

    // Sign-in: the password, its proof and everything the vault holds.
    alice.close(io);
    {
        SCOPED_TRACE("sign-in");
        const std::vector<Known> watched = both(typed, persona);
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, alice.device.account->signIn(login, password));
        expectNoneLeft(watch, watched);
    }
    const std::vector<Known> token{{"device token", Hex::encode(alice.device.token())}};

    // A restore on a new actor: the device token and the vault.
    {
        SCOPED_TRACE("restore");
        alice.device.restart(stand);
        const std::vector<Known> watched = both(token, persona);
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        EXPECT_TRUE(runToEnd(io, alice.device.account->restore()));
        expectNoneLeft(watch, watched);
    }
    alice.open(io);

    // A group invitation from a stranger: carol knows alice, alice does not
    // know carol. The group's secret is carol's, looked for afterwards.
    {
        SCOPED_TRACE("group invitation from a stranger");
        StandMailboxClient carol(io, stand, "carol", ownGroupStore());
        runToEnd(io, carol.mailbox->addContact(login));
        runToEnd(io, carol.mailbox->confirm(login, alice.session->fingerprint));
        const std::vector<Known> watched = both(token, persona);
        std::vector<ClassicGroupInvitation> waiting;
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        const std::string group = runToEnd(io, carol.mailbox->createGroup("Проект", {login}));
        ASSERT_TRUE(until(io, [&] {
            waiting = runToEnd(io, alice.mailbox->groupInvitations());
            return !waiting.empty();
        }));
        const std::vector<std::size_t> counts = watch.stopEach();
        for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(counts[i], 0u) << watched[i].name;
        EXPECT_EQ(waiting[0].group, group);
        const std::vector<Known> groupSecrets =
            added(persona, vaultSecrets(io, *carol.device.account, carol.session->id));
        ASSERT_FALSE(groupSecrets.empty());
        for (const Known& s : groupSecrets) EXPECT_EQ(watch.heldWith(s.text), 0u) << s.name << " left in freed memory";
        EXPECT_TRUE(watch.heldAll());
        runToEnd(io, carol.mailbox->stop());
    }

    // A group alice leads: made with frank, grace invited, frank made an
    // admin, grace removed so that a fresh epoch secret goes to frank, and a
    // file sent by alice and fetched by frank. Both sides of each step run
    // under the watch; a secret made during a step is looked for after it.
    {
        StandMailboxClient frank(io, stand, "frank", ownGroupStore());
        StandMailboxClient grace(io, stand, "grace", ownGroupStore());
        befriendAlice(io, alice, frank);
        befriendAlice(io, alice, grace);
        const std::vector<Known> before = groupSecretsIn(vaultSecrets(io, *alice.device.account, alice.session->id));
        std::vector<Known> groupKeys;
        std::string group;
        {
            SCOPED_TRACE("group made by its leader");
            const std::vector<Known> watched = both(token, persona);
            const std::vector<std::string> patterns = textsOf(watched);
            FreedMemoryWatch watch(patterns, true);
            group = runToEnd(io, alice.mailbox->createGroup("Смета", {"frank"}));
            joinOnceInvited(io, frank, group);
            watch.stopEach();
            groupKeys = added(before, groupSecretsIn(vaultSecrets(io, *alice.device.account, alice.session->id)));
            ASSERT_FALSE(groupKeys.empty());
            expectNoneLeft(watch, watched, groupKeys);
        }
        {
            SCOPED_TRACE("member invited, role changed");
            const std::vector<Known> watched = both(both(token, persona), groupKeys);
            const std::vector<std::string> patterns = textsOf(watched);
            FreedMemoryWatch watch(patterns, true);
            EXPECT_EQ(runToEnd(io, alice.mailbox->inviteToGroup(group, "grace")), std::nullopt);
            joinOnceInvited(io, grace, group);
            runToEnd(io, alice.mailbox->setGroupRole(group, "frank", true));
            runToEnd(io, alice.mailbox->setGroupRole(group, "frank", false));
            expectNoneLeft(watch, watched);
            const std::vector<Known> graces = groupSecretsOf(io, grace);
            EXPECT_FALSE(graces.empty());
            EXPECT_TRUE(added(groupKeys, graces).empty());
        }
        {
            SCOPED_TRACE("member removed, fresh epoch secret");
            const std::vector<Known> watched = both(both(token, persona), groupKeys);
            const std::vector<std::string> patterns = textsOf(watched);
            FreedMemoryWatch watch(patterns, true);
            runToEnd(io, alice.mailbox->removeFromGroup(group, "grace"));
            alice.device.clock->seconds += 10;
            // Read through the mailbox while the watch runs: the test's own
            // reader of the vault leaves copies of what it reads.
            const auto epochsHeld = [&](StandMailboxClient& client) {
                const GroupJSON vault = runToEnd(io, ClassicGroupLeadProbe::vault(*client.mailbox));
                const GroupJSON* seat = GroupVault::seat(vault, group);
                return seat == nullptr ? std::size_t{0} : seat->fields("secrets").size();
            };
            const std::size_t held = epochsHeld(frank);
            ASSERT_TRUE(until(io, [&] {
                runToEnd(io, ClassicGroupLeadProbe::renew(*alice.mailbox));
                return epochsHeld(frank) > held;
            }));
            const std::vector<std::size_t> counts = watch.stopEach();
            for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(counts[i], 0u) << watched[i].name;
            const std::vector<Known> fresh =
                added(groupKeys, groupSecretsIn(vaultSecrets(io, *alice.device.account, alice.session->id)));
            ASSERT_FALSE(fresh.empty());
            EXPECT_TRUE(added(both(groupKeys, fresh), groupSecretsOf(io, frank)).empty());
            for (const Known& s : fresh) EXPECT_EQ(watch.heldWith(s.text), 0u) << s.name << " left in freed memory";
            EXPECT_TRUE(watch.heldAll());
            groupKeys = both(groupKeys, fresh);
        }
        {
            SCOPED_TRACE("group file");
            const std::vector<Known> watched = both(both(token, persona), groupKeys);
            const std::vector<std::string> patterns = textsOf(watched);
            Bytes photo(50'000);
            for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
            FreedMemoryWatch watch(patterns, true);
            const ClassicGroupFeed sent = runToEnd(io, alice.mailbox->sendGroupFile(group, photo, "смета.jpg", "file"));
            ASSERT_FALSE(sent.records.empty());
            const std::string id = sent.records.back().id;
            std::optional<Bytes> fetched;
            ASSERT_TRUE(until(io, [&] {
                for (const ClassicGroupRecord& r : runToEnd(io, frank.mailbox->groupFeedNow(group)).records) {
                    if (r.id == id) fetched = runToEnd(io, frank.mailbox->groupFileBytes(group, id));
                }
                return fetched.has_value();
            }));
            const std::vector<std::size_t> counts = watch.stopEach();
            for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(counts[i], 0u) << watched[i].name;
            EXPECT_EQ(*fetched, photo);
            std::optional<std::string> hex;
            if (const std::optional<GroupChatFile> file = alice.groups->chat(group)) {
                for (const ClassicGroupRecord& r : file->records) {
                    if (r.id == id && r.fileKey) hex = std::string(r.fileKey->data(), r.fileKey->size());
                }
            }
            ASSERT_TRUE(hex);
            EXPECT_EQ(watch.heldWith(textOf(Hex::decode(*hex, 32))), 0u) << "group file key raw left in freed memory";
            EXPECT_EQ(watch.heldWith(*hex), 0u) << "group file key hex left in freed memory";
            EXPECT_TRUE(watch.heldAll());
        }
        runToEnd(io, frank.mailbox->stop());
        runToEnd(io, grace.mailbox->stop());
    }

    // A channel vault edit: subscribing writes the channel's entry.
    {
        SCOPED_TRACE("channel vault edit");
        const ClassicLink probe = stand.probe(io);
        ASSERT_TRUE(ask(io, probe, "test_channel",
                        {{"name", CanonicalValue("news")}, {"owner", CanonicalValue("carol")},
                         {"title", CanonicalValue("News")}, {"about", CanonicalValue("All of it")}})
                        .reply);
        probe.channel->close();
        const std::vector<Known> watched = both(token, persona);
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, alice.mailbox->subscribeChannel("news"));
        runToEnd(io, alice.mailbox->unsubscribeChannel("news"));
        expectNoneLeft(watch, watched);
    }

    // An epoch rotation, eight days on: the new epoch's keys are made
    // inside and looked for after.
    {
        SCOPED_TRACE("epoch rotation");
        alice.device.clock->seconds += 8 * 86400;
        const std::vector<Known> before = vaultSecrets(io, *alice.device.account, alice.session->id);
        const std::vector<Known> watched = both(token, before);
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, alice.device.account->maintainIdentity(alice.session->id));
        watch.stopEach();
        const std::vector<Known> fresh = added(before, vaultSecrets(io, *alice.device.account, alice.session->id));
        ASSERT_FALSE(fresh.empty());
        expectNoneLeft(watch, watched, fresh);
        persona = both(before, fresh);
    }

    // A file sent to bob and received by him: its key is made inside and
    // looked for after.
    {
        SCOPED_TRACE("file");
        StandMailboxClient bob(io, stand, "bob", [](ClassicMailboxSettings& settings, StandMailboxClient& client) {
            settings.fileFolder = client.device.account->local().root();
        });
        runToEnd(io, alice.mailbox->addContact("bob"));
        runToEnd(io, bob.mailbox->addContact(login));
        const Bytes photo(40'000, 0x5A);
        const std::vector<Known> watched = both(token, persona);
        const std::vector<std::string> patterns = textsOf(watched);
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, alice.mailbox->sendAttachment(PlainBytes(photo.begin(), photo.end()), "photo.jpg", "file", std::nullopt, "bob", std::nullopt));
        std::optional<Bytes> received;
        ASSERT_TRUE(until(io, [&] {
            for (const StoredMessage& row : filesWith(io, *bob.store, login, RecordDirection::incoming)) {
                try {
                    received = runToEnd(io, bob.mailbox->attachmentBytes(row));
                } catch (...) {
                    runToEnd(io, bob.mailbox->downloadAttachment(row));
                }
            }
            return received.has_value();
        }));
        const std::vector<std::size_t> counts = watch.stopEach();
        for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(counts[i], 0u) << watched[i].name;
        EXPECT_EQ(*received, photo);
        std::vector<std::string> hex;
        for (const StoredMessage& row : filesWith(io, *alice.session->store, "bob", RecordDirection::outgoing)) {
            if (const auto key = fileKey(row)) hex.push_back(*key);
        }
        ASSERT_EQ(hex.size(), 1u);
        // The key raw, as the file's own layer holds it, and in hex, as the
        // descriptor the chat store keeps and the file letter's payload
        // carry it through the sending and the receiving paths.
        EXPECT_EQ(watch.heldWith(textOf(Hex::decode(hex[0], 32))), 0u) << "file key raw left in freed memory";
        EXPECT_EQ(watch.heldWith(hex[0]), 0u) << "file key hex left in freed memory";
        EXPECT_TRUE(watch.heldAll());
        runToEnd(io, bob.mailbox->stop());
    }
    alice.close(io);
}

// The relay's pairing secret, from the ring of an incoming call and the
// grant of an outgoing one, copied as the call's runner copies it and
// written into the line that pairs with the relay. The server's frames
// themselves (the event and the reply) are the channel's and outlive the
// watch here; the line is wiped by the session's writer once written.
TEST(SecretPathsWipe, ACallsRelaySecretLeavesNoFreedCopy) {
    Bytes raw(32);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 53 + 7);
    const std::string secret = Hex::encode(raw);
    const std::string pair(64, 'e');
    const std::vector<Known> known{{"relay secret hex", secret}, {"relay secret raw", std::string(textOf(raw))}};
    const std::vector<std::string> patterns = textsOf(known);

    ServerEvent event;
    event.name = "call";
    const std::string eventText = R"({"from":"bob","pair":")" + pair + R"(","secret":")" + secret + "\"}";
    event.line = Bytes(eventText.begin(), eventText.end());
    event.fields = StrictJSON::object(event.line, 32);
    const std::string replyText = R"({"pair":")" + pair + R"(","secret":")" + secret + "\"}";
    const Bytes replyLine(replyText.begin(), replyText.end());
    const StrictJSONObject reply = StrictJSON::object(replyLine, 32);
    const std::string expected = R"({"id":")" + pair + R"(","op":"wait","token":")" + secret + "\",\"v\":2}\n";
    const std::string expectedConnect =
        R"({"id":")" + pair + R"(","op":"connect","token":")" + secret + "\",\"v\":2}\n";

    FreedMemoryWatch watch(patterns);
    bool ringsRight = false;
    bool linesRight = false;
    {
        const std::optional<ClassicVoiceSignals::Ring> ring = ClassicVoiceSignals::ring(event, "alice");
        const std::optional<ClassicVoiceSignals::Ring> granted = ClassicVoiceSignals::ticket(reply);
        ringsRight = ring && granted && ring->secret == PlainString(secret.data(), secret.size()) &&
                     granted->secret == ring->secret;
        if (ring && granted) {
            for (const ClassicVoiceSignals::Ring* side : {&*ring, &*granted}) {
                const bool server = side == &*ring;
                PlainString kept;
                kept = side->secret;  // the runner's own copy
                std::string handed(kept.data(), kept.size());  // the meeting's, wiped once the line is made
                Bytes line = VoiceMeetingLines::phoneLine(pair, handed, server);
                Secret::wipe(handed);
                linesRight = textOf(line) == std::string_view(server ? expected : expectedConnect);
                Secret::wipe(line);
                if (!linesRight) break;
            }
        }
    }
    expectNoneLeft(watch, known);
    EXPECT_TRUE(ringsRight);
    EXPECT_TRUE(linesRight);
}

// A registration the server carried out but whose answer was lost: the next
// start finds the login taken and takes it back with the recovery proof
// ("recover_start") before it signs in. The password, its proof, the words
// and the recovery proof are watched through that second start.
TEST(SecretPathsWipe, ARegistrationTakenBackByItsWordsLeavesNoFreedCopy) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    const std::string login = "dave";
    LiveDevice device(io, stand);
    const std::vector<std::string> words = runToEnd(io, device.account->registrationWords(login, password)).value();
    script(io, stand, "test_drop", "register");
    EXPECT_ANY_THROW(runToEnd(io, device.account->registerAccount(login, password, words, std::nullopt)));

    std::vector<Known> typed{{"password", password},
                             {"password proof", std::string(std::string_view(ClassicPassword(login, password).proof()))}};
    addSpellings(typed, "recovery proof", recoveryProof(login, words));
    for (const std::string& word : words) typed.push_back({"word " + word, word});
    device.restart(stand);
    device.sent->clear();
    const std::vector<std::string> patterns = textsOf(typed);
    {
        FreedMemoryWatch watch(patterns, true);
        runToEnd(io, device.account->registerAccount(login, password, std::nullopt, std::nullopt));
        expectNoneLeft(watch, typed);
    }
    EXPECT_EQ(device.sent->count("recover_start"), 1u);
    EXPECT_EQ(runToEnd(io, device.account->session()).login, login);
}

// The My data cloud gate through the real account and cloud client against
// a stand with storage nodes, step by step as its desk goes: a code made
// and its secret derived, the code entered (its secret derived again,
// checked against the server's key tag, kept in the account, read back and
// marked checked), a copy sealed under the code and uploaded, the tag the
// server then reports checked, the copy downloaded and opened, and the gate
// opened again from the kept secret. The code is looked for as offered, as
// typed (lower case, grouped) and as its upper-case body without the
// prefix, the form every reading of a code passes through; the secret raw,
// in hex and in Base64.
TEST(SecretPathsWipe, TheCloudCodeAndSecretLeaveNoFreedCopy) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"});
    const std::string login = "erin";
    LiveDevice device(io, stand);
    const std::vector<std::string> words = runToEnd(io, device.account->registrationWords(login, password)).value();
    runToEnd(io, device.account->registerAccount(login, password, words, std::nullopt));
    // The cloud's access comes with a sign-in.
    runToEnd(io, device.account->lock());
    runToEnd(io, device.account->signIn(login, password));
    const ClassicSession session = runToEnd(io, device.account->session());
    const std::shared_ptr<CloudR1Client> client = runToEnd(io, device.account->cloudClient(session.id));
    ASSERT_TRUE(client->canUpload());
    const CloudR1Info unbound = runToEnd(io, client->info());
    ASSERT_FALSE(unbound.keyTag);
    const auto same = [](ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };

    // A fresh code, as offered, and the secret it spells: both made inside
    // and looked for after.
    std::optional<Secret> code;
    std::optional<Secret> secret;
    std::vector<Known> cloud;
    {
        SCOPED_TRACE("cloud code made");
        const std::vector<Known> typed{{"password", password}};
        const std::vector<std::string> patterns = textsOf(typed);
        FreedMemoryWatch watch(patterns, true);
        code.emplace(CloudR1Archive::newRecoveryCode());
        secret.emplace(CloudR1Archive::secret(textOf(code->view())));
        const Secret spelt = CloudR1Archive::code(secret->view());
        const bool roundTrip = same(spelt.view(), code->view());
        watch.stopEach();
        EXPECT_TRUE(roundTrip);
        ASSERT_EQ(secret->view().size(), 32u);
        cloud.push_back({"cloud code", std::string(textOf(code->view()))});
        // Read codes are brought to this form inside: upper case, ungrouped.
        cloud.push_back({"cloud code's body", cloud.back().text.substr(CloudRecoveryCode::prefix.size())});
        addSpellings(cloud, "cloud secret", secret->view());
        expectNoneLeft(watch, typed, cloud);
    }
    // The same code as someone may type it: in lower case, grouped by dashes.
    std::string grouped;
    {
        const std::string_view offered = textOf(code->view());
        const std::size_t body = CloudRecoveryCode::prefix.size();
        for (std::size_t i = 0; i < offered.size(); ++i) {
            if (i > body && (i - body) % 4 == 0) grouped.push_back('-');
            grouped.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(offered[i]))));
        }
    }
    ASSERT_NE(grouped, textOf(code->view()));
    cloud.push_back({"cloud code typed in groups", grouped});

    {
        SCOPED_TRACE("cloud code entered");
        const std::vector<std::string> patterns = textsOf(cloud);
        FreedMemoryWatch watch(patterns, true);
        const SecretText typed(grouped);
        const Secret entered = CloudR1Archive::secret(typed.view());
        const CloudR1Info info = runToEnd(io, client->info());
        const bool opens = !info.keyTag || CloudR1Archive::opens(typed.view(), info.scope, *info.keyTag);
        runToEnd(io, device.account->keepCloudSecret(entered.copy(), session.id));
        std::optional<Bytes> back = runToEnd(io, device.account->cloudSecret(session.id));
        const bool kept = back && same(*back, entered.view());
        if (back) Secret::wipe(*back);
        runToEnd(io, device.account->markCloudChecked(session.id));
        const bool checked = runToEnd(io, device.account->cloudChecked(session.id));
        expectNoneLeft(watch, cloud);
        EXPECT_TRUE(same(entered.view(), secret->view()));
        EXPECT_TRUE(opens);
        EXPECT_TRUE(kept);
        EXPECT_TRUE(checked);
    }

    CloudR1Selection selection;
    selection.messages.push_back({"dm:bob", "m1", "out", 1'700'000'000, "Сохранить это", {"f1"}});
    selection.files.push_back({"f1", "смета.pdf", PlainBytes(20'000, 0x3C)});
    std::optional<CloudR1Item> item;
    std::string scope;
    {
        SCOPED_TRACE("copy sealed and uploaded, the server's tag checked");
        const std::vector<std::string> patterns = textsOf(cloud);
        FreedMemoryWatch watch(patterns, true);
        const CloudR1Info info = runToEnd(io, client->info());
        scope = info.scope;
        CloudR1Archive archive = CloudR1Archive::make(selection, info.scope, textOf(code->view()), info.maxObject);
        const std::string tag = archive.keyTag;
        item = runToEnd(io, client->upload(std::move(archive), CloudR1Kind::permanent));
        const CloudR1Info bound = runToEnd(io, client->info());
        const bool tagged = bound.keyTag == tag;
        const bool opens = bound.keyTag && CloudR1Archive::opens(textOf(code->view()), bound.scope, *bound.keyTag);
        expectNoneLeft(watch, cloud);
        EXPECT_TRUE(tagged);
        EXPECT_TRUE(opens);
    }
    ASSERT_TRUE(item);
    {
        SCOPED_TRACE("copy downloaded and opened");
        const std::vector<std::string> patterns = textsOf(cloud);
        FreedMemoryWatch watch(patterns, true);
        const CloudR1Archive back = runToEnd(io, client->download(*item, scope, SecretText(textOf(code->view()))));
        const bool opened = back.open(textOf(code->view())) == selection;
        expectNoneLeft(watch, cloud);
        EXPECT_TRUE(opened);
    }
    {
        // The gate opened again: the kept secret read, spelt as a code and
        // checked against the server's tag.
        SCOPED_TRACE("gate opened from the kept secret");
        const std::vector<std::string> patterns = textsOf(cloud);
        FreedMemoryWatch watch(patterns, true);
        const CloudR1Info info = runToEnd(io, client->info());
        std::optional<Bytes> stored = runToEnd(io, device.account->cloudSecret(session.id));
        bool opens = false;
        if (stored) {
            WipeOnExit wipe{*stored};
            const Secret spelt = CloudR1Archive::code(*stored);
            opens = info.keyTag && CloudR1Archive::opens(textOf(spelt.view()), info.scope, *info.keyTag);
            const Secret held(*stored);
            opens = opens && same(held.view(), secret->view());
        }
        expectNoneLeft(watch, cloud);
        EXPECT_TRUE(opens);
    }
    runToEnd(io, device.account->lock());
}

}  // namespace
}  // namespace qel::testing
