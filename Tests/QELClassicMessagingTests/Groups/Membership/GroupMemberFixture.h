/*
 * Builds a mailbox with a real group store on top of the base test's account and channel, and
 * makes the seats, letters and server answers that group tests feed into it. Rosters, seats, key
 * letters and group letters draw on the same people and the same secret per epoch, so they fit
 * together when a test uses matching roles and epochs. Results are read back from the account
 * document, the stored chat files and the requests the channel has seen. The probe runs mailbox
 * steps through ClassicGroupProbe::on, except for a few accessors that read fields directly.
 */
#pragma once

// A mailbox over substitutes with a group store in its test folder whose
// file writes can be made to fail, the steps of the member's side reached
// on the mailbox's strand, and the seats and letters the tests start from.

#include "../../MailboxFixture.h"
#include "../../../Support/MemoryKeychain.h"
#include "GroupProbe.h"

#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Membership/ClassicGroupViews.h"
#include "QELClassicMessaging/Groups/Store/GroupFiles.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELWire/Binary.h"

#include <stdexcept>

namespace qel {

// The disk, with writes that fail on request.
class FlakyGroupFiles final : public GroupFiles {
public:
    // Stays in force until the test clears it. Reads, listings and folder operations keep working
    // meanwhile.
    bool failWrites = false;
    // Counts attempts, not successes: it goes up before the failure check, so a test can see that
    // a failed write was tried.
    int writes = 0;
    bool exists(const std::filesystem::path& item) override { return disk.exists(item); }
    Bytes read(const std::filesystem::path& file) override { return disk.read(file); }
    void write(const std::filesystem::path& file, ByteView bytes) override {
        ++writes;
        // Thrown before the disk is touched, so a file already there keeps its former content.
        if (failWrites) throw std::runtime_error("disk full");
        disk.write(file, bytes);
    }
    void createDirectories(const std::filesystem::path& folder) override { disk.createDirectories(folder); }
    void protect(const std::filesystem::path& folder, ChatFileProtection protection) override {
        disk.protect(folder, protection);
    }
    void excludeFromBackup(const std::filesystem::path& folder) override { disk.excludeFromBackup(folder); }
    std::vector<std::string> list(const std::filesystem::path& folder) override { return disk.list(folder); }

private:
    DiskGroupFiles disk;
};

// The member-side steps of the mailbox, each on its strand.
struct ClassicGroupMemberProbe {
    // Single way onto the strand for the steps below. Their lambdas capture by copy, because the
    // body may run after the caller's arguments are gone.
    template <class T, class Body>
    static asio::awaitable<T> on(ClassicMailbox& m, Body body) {
        return ClassicGroupProbe::on<T>(m, std::move(body));
    }
    static asio::awaitable<void> send(ClassicMailbox& m, std::string group, std::string id) {
        return on<void>(m, [group, id](ClassicMailbox& self) { return self.sendGroupLetterLocked(group, id); });
    }
    static asio::awaitable<void> quiet(ClassicMailbox& m, std::string group, std::string payload) {
        return on<void>(m, [group, payload](ClassicMailbox& self) {
            return self.postQuietLocked(group, GroupJSON::parse(payload));
        });
    }
    static asio::awaitable<GroupLetterStep> received(ClassicMailbox& m, std::string group,
                                                     std::optional<std::string> sender, Bytes body) {
        return on<GroupLetterStep>(m, [group, sender, body](ClassicMailbox& self) {
            return self.groupLetterReceived(group, sender, body);
        });
    }
    static asio::awaitable<bool> secret(ClassicMailbox& m, Bytes payload, std::string sender, std::string fp) {
        return on<bool>(m, [payload, sender, fp](ClassicMailbox& self) {
            // The bytes are copied into a PlainBytes inside the body, so tests can pass ordinary
            // Bytes.
            return self.receiveGroupSecret(PlainBytes(payload.begin(), payload.end()), sender, fp);
        });
    }
    static asio::awaitable<void> pin(ClassicMailbox& m, std::string login, VerifiedBundle bundle) {
        return on<void>(m, [login, bundle](ClassicMailbox& self) { return self.pinGroupSender(login, bundle); });
    }
    static asio::awaitable<void> work(ClassicMailbox& m) {
        // Returns once the work has been scheduled, not once it is done; working() tells whether
        // it is still running.
        return on<void>(m, [](ClassicMailbox& self) -> asio::awaitable<void> {
            self.scheduleGroupWork();
            co_return;
        });
    }
    // A hold of the mailbox lock for the test.
    static asio::awaitable<FifoHold> hold(ClassicMailbox& m) {
        // The test must keep the returned hold for as long as it wants the lock taken, and let it
        // go before waiting for a step that needs the lock.
        return on<FifoHold>(m, [](ClassicMailbox& self) { return self.enter(); });
    }
    static std::optional<std::string> notice(ClassicMailbox& m) { return m.groupNoticeText_; }
    static std::size_t sealed(ClassicMailbox& m) { return m.groupLedger_.size(); }
    static bool working(ClassicMailbox& m) { return m.groupWork_.running(); }
    // Returns a copy, as asked() does, so a set taken earlier does not follow later changes in the
    // mailbox.
    static std::set<std::string> askQueue(ClassicMailbox& m) { return m.groupAskQueue_; }
    static std::map<std::string, std::int64_t> asked(ClassicMailbox& m) { return m.groupAsked_; }
};

namespace test {

// The group secret of an epoch as the seats of these tests hold it.
inline std::string groupSecretHex(std::int64_t epoch) {
    // Repeats the epoch's last digit 64 times: epoch 2 gives 64 twos. Epochs ten apart, such as 2
    // and 12, share a secret, and a negative epoch would not give a hex digit.
    return std::string(64, static_cast<char>('0' + static_cast<int>(epoch % 10)));
}

// The signed roster of `owner` and the members with their roles.
inline GroupRosterState ownedRoster(const std::string& group, const Person& owner,
                                    const std::vector<std::pair<const Person*, std::string>>& members,
                                    std::int64_t seq = 1) {
    GroupRosterState state;
    state.owner = owner.login;
    state.ownerFP = owner.bundle.fingerprint;
    state.charter = {1, "owner", std::nullopt, std::nullopt};
    // The owner's record is put in first; the loop below adds the others. The first number is
    // fixed at 1 while seq is the caller's.
    GroupRosterSnapshot snapshot{1, seq, {{owner.login, {"owner", owner.bundle.fingerprint}}}};
    for (const auto& [member, role] : members) {
        // A login given twice keeps its last role, and a member with the owner's login would
        // replace the owner's record.
        snapshot.members.insert_or_assign(member->login, GroupRosterRecord{role, member->bundle.fingerprint});
    }
    // The digest covers the snapshot, so it is computed after the loop has added the members.
    // Changing a member or role afterwards would leave it out of step with the roster.
    state.roster = {snapshot.oseq, snapshot.seq, snapshot.members, owner.login,
                    GroupRoster::digest(group, snapshot, owner.login)};
    // Refers to the same numbers and digest as the roster above, so the state agrees with itself.
    state.own = GroupRosterOwn::reference(snapshot.oseq, snapshot.seq, state.roster.digest);
    return state;
}

// The owner's member seat of the group under that roster, with the secrets
// given by epoch (none: the epoch's own).
inline nlohmann::json ownerSeat(const std::string& group, const Person& owner,
                                const std::vector<std::pair<const Person*, std::string>>& members,
                                std::int64_t epoch = 1, std::map<std::int64_t, std::string> secrets = {}) {
    // Without secrets the seat holds the one for its current epoch. A map given by the caller is
    // taken as it is: epoch 2 with a secret for epoch 1 alone makes a seat that lacks its current
    // key.
    if (secrets.empty()) secrets[epoch] = groupSecretHex(epoch);
    // The roster state in its vault form is the base, and the seat's own fields are added to the
    // same object.
    nlohmann::json seat =
        nlohmann::json::parse(ownedRoster(group, owner, members).json().text(GroupJSON::vaultForm));
    seat["title"] = "Проект";
    seat["role"] = "owner";
    seat["epoch"] = epoch;
    seat["state"] = "member";
    seat["by"] = owner.login;
    seat["features"] = {"group-roster-1"};
    seat["secrets"] = nlohmann::json::object();
    // JSON object keys are strings, so epoch 2 is stored under "2".
    for (const auto& [number, secret] : secrets) seat["secrets"][std::to_string(number)] = secret;
    return seat;
}

// Base for tests of one group with alice as the mailbox's user. Store, files and keychain are
// shared with the test, which can therefore prepare or inspect them beside the mailbox.
class GroupMemberTest : public MailboxTest {
protected:
    void SetUp() override {
        MailboxTest::SetUp();
        // The base class has already started a mailbox without this group store. It is stopped and
        // released before its replacement is built over the same account and channel.
        run(mailbox->stop());
        mailbox.reset();
        keychain = std::make_shared<MemoryKeychain>();
        files = std::make_shared<FlakyGroupFiles>();
        groups = std::make_shared<GroupStore>(folder / "groups", alice.login, keychain, files);
        rebuild();
    }
    // Puts a new mailbox over the same account, channel and stores, so what was saved is still
    // there while state held in the old mailbox is gone. It does not stop the mailbox it replaces;
    // SetUp does that itself for the first one.
    void rebuild() {
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        // A local copy lets the lambda own a share of the store. It returns this store whatever
        // name it is asked for.
        std::shared_ptr<GroupStore> opened = groups;
        settings.groupFiles = [opened](const std::string&) { return opened; };
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }

    // The signed roster of alice (owner), bob and carol.
    GroupRosterState rosterState(std::int64_t seq = 1, std::string bobRole = "member") const {
        return ownedRoster(group, alice, {{&bob, bobRole}, {&carol, "member"}}, seq);
    }
    // Alice's member seat of the group with the secrets given by epoch.
    nlohmann::json seatJSON(std::int64_t epoch = 1, std::map<std::int64_t, std::string> secrets = {},
                            std::string bobRole = "member") const {
        return ownerSeat(group, alice, {{&bob, bobRole}, {&carol, "member"}}, epoch, std::move(secrets));
    }
    // Replaces the group's whole seat and leaves the rest of the document as it was.
    void putSeat(const nlohmann::json& seat) {
        nlohmann::json document = account->document();
        document["groups"][group] = seat;
        account->setDocument(document);
    }
    nlohmann::json seatNow() const { return account->document()["groups"][group]; }
    static std::string secretHex(std::int64_t epoch) { return groupSecretHex(epoch); }

    // A group letter from `from` sealed under the epoch's secret.
    Bytes groupLetter(const Person& from, const std::string& payload, std::uint32_t epoch = 1,
                      Bytes messageID = Bytes(16, 0x42), std::int64_t at = startMS - 1000) const {
        Persona persona(from.vault);
        // The filler is a fixed letter, which keeps the padding predictable. The length is clamped
        // at zero because a negative one would turn into a huge size in the string constructor.
        const PlainBytes padded = GroupPayload::padded(GroupJSON::parse(payload), from.login,
                                                  [](std::int64_t n) { return std::string(std::max<std::int64_t>(n, 0), 'p'); });
        // Group and secret are hex text in the fixture and go in as 16 and 32 raw bytes. Letters
        // made with the default messageID share it, so a test that needs two distinct letters must
        // pass its own.
        return GroupLetter::seal(from.login, Hex::decode(group, 16), epoch, Hex::decode(secretHex(epoch), 32), padded,
                                 static_cast<std::uint64_t>(at), messageID,
                                 [&persona](ByteView m) { return persona.signatureHalves(m); });
    }

    // A server letter of the group kind.
    ServerEvent groupEvent(std::int64_t seq, std::optional<std::string> from, Bytes body) const {
        ClassicFrameLine::Letter letter;
        letter.seq = seq;
        letter.kind = "group";
        letter.from = std::move(from);
        letter.group = group;
        letter.at = startMS;
        // The size is taken here, before the body is moved into the event further down.
        letter.blob = static_cast<std::int64_t>(body.size());
        ServerEvent event;
        event.name = "letter";
        event.line = ClassicFrameLine::write(letter);
        // Parsed from the finished line, so the fields and the raw bytes cannot disagree.
        event.fields = StrictJSON::object(event.line, 32);
        event.body = std::move(body);
        return event;
    }
    // A direct key letter from `from` for the epoch, bound to the roster.
    ServerEvent keyLetter(std::int64_t seq, const Person& from, std::int64_t epoch, std::string bobRole = "admin") const {
        // Bob defaults to "admin" here but to "member" in seatJSON and rosterState. Roles are part
        // of the digested snapshot, so a letter meant to match the seat's roster needs the same
        // bobRole on both sides.
        const GroupRosterState state = rosterState(1, bobRole);
        nlohmann::json payload = {{"k", "group-key"},
                                  {"group", group},
                                  {"epoch", epoch},
                                  {"secret", secretHex(epoch)},
                                  {"roster", {{"oseq", 1}, {"seq", 1}, {"digest", state.roster.digest}}}};
        const auto sealed = from.seal(alice, bytesOf(payload.dump()));
        return letterEvent(seq, "direct", from.login, sealed.second);
    }

    // Opens a letter alice posted with the epoch's secret and her own keys.
    GroupLetterOpened openOwn(const Bytes& blob, std::uint32_t epoch = 1) const {
        // Holds one epoch's secret, so the epoch passed must be the one the letter was sealed
        // under.
        GroupEpochSecrets secrets;
        secrets.emplace(epoch, Secret(Hex::decode(secretHex(epoch), 32)));
        Persona persona(alice.vault);
        const auto [spki, mldsa] = persona.signingKeys();
        // Answers with alice's keys whatever login is asked for, which is why this suits letters
        // she posted herself.
        return GroupLetter::open(blob, secrets, [&](const std::string&) -> std::optional<GroupLetterKeys> {
            return GroupLetterKeys{alice.login, spki, mldsa};
        });
    }

    // The group's chat file as stored.
    std::optional<GroupChatFile> chat() { return groups->chat(group); }
    std::vector<GroupParkedLetter> parked() { return groups->parked(); }
    // Adds an own record to the group's chat file.
    void queueRecord(const std::string& id, ClassicGroupRecord::Status status = ClassicGroupRecord::Status::queued,
                     std::int64_t at = startMS) {
        // Writes straight to the store without the mailbox, and creates the chat file if there is
        // none yet. With failWrites set this write is affected too.
        groups->update(group, "Проект", [&](GroupChatFile& file) {
            file.add(ClassicGroupRecord(id, alice.login, true, "text", "привет", std::nullopt, at, status));
        });
    }
    // Nullopt stands for both a missing chat file and an unknown id.
    std::optional<ClassicGroupRecord> record(const std::string& id) {
        const std::optional<GroupChatFile> file = chat();
        if (!file) return std::nullopt;
        for (const ClassicGroupRecord& r : file->records) {
            if (r.id == id) return r;
        }
        return std::nullopt;
    }
    // Keeps the order in which the channel saw the requests, so the last element is the latest
    // post.
    std::vector<SeenRequest> posts() const {
        std::vector<SeenRequest> out;
        for (const SeenRequest& r : channel->seen) {
            if (r.op == "group_post") out.push_back(r);
        }
        return out;
    }
    // Sets the group_info answer and replaces an earlier one, so a test can move the server to
    // another epoch midway. By default all three people are joined and bob is a plain member, even
    // if the seat has him as admin.
    void answerInfo(std::int64_t epoch, std::string members = "") {
        if (members.empty()) {
            members = R"({"members":[{"login":"alice","role":"owner","state":"member"},)"
                      R"({"login":"bob","role":"member","state":"member"},)"
                      R"({"login":"carol","role":"member","state":"member"}]})";
        }
        // Captured by copy because the handler outlives this call.
        channel->handlers["group_info"] = [epoch, members](const ChannelRequest&, const std::optional<Bytes>&) {
            Reply out;
            out.line = bytesOf(R"({"owner":"alice","epoch":)" + std::to_string(epoch) + "}");
            out.fields = StrictJSON::object(out.line, 32);
            out.body = bytesOf(members);
            return out;
        };
    }

    // 30 letters and "01" make 32 hex digits, the 16 bytes that groupLetter decodes.
    const std::string group = std::string(30, 'a') + "01";
    const std::string recordID = std::string(31, '0') + "1";
    std::shared_ptr<MemoryKeychain> keychain;
    // The store holds the same object, so setting failWrites here takes effect on a mailbox
    // already running.
    std::shared_ptr<FlakyGroupFiles> files;
    std::shared_ptr<GroupStore> groups;
};

}  // namespace test
}  // namespace qel
