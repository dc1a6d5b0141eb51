// The group record queue: the user's own group records are sealed under the
// group's epoch, posted with "group_post" and moved to sent, waiting or
// failed; service letters go out as quiet posts without a record.
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"

#include <limits>

namespace qel {

namespace {

// Five minutes: how long a record waits for a key when no offer for it is known.
constexpr std::int64_t keyWaitMS = 300'000;
// Seven days: 7 × 86400000 ms.
constexpr std::int64_t offerWaitMS = 604'800'000;
// Rounds within one call of the sender. It bounds the loop if the server keeps naming newer
// epochs.
constexpr int mostPosts = 3;
constexpr std::string_view defaultTitle = "Группа";

// What sealing handed back: the letter, its epoch, whether it was made now
// and the borrow it was sealed under.
struct Sealed {
    Bytes blob;
    std::uint32_t epoch = 0;
    bool fresh = false;
    PlainBytes payload;
    std::shared_ptr<VaultBorrow> permit;
};

// Maps the codes that fail a record for good to the text shown with it. Any other code gives
// nullopt, and the record then stays open for a later attempt.
std::optional<std::string_view> refusalText(const std::string& code) {
    if (code == "forbidden") return ClassicGroupCopy::notMember;
    if (code == "too_large") return ClassicGroupCopy::tooLarge;
    if (code == "full") return ClassicGroupCopy::full;
    if (code == "unknown") return ClassicGroupLeadCopy::noLogin;
    return std::nullopt;
}

GroupPostGate::Pins pinsIn(const GroupJSON& root) {
    // The result refers to root and must be used while root is alive, as both sealing closures do.
    return [&root](const std::string& login) { return GroupPin::fromJSON(root.member("contacts")[login]); };
}

// The 32-byte secret the seat holds for the epoch; GroupNotNow without one.
Secret seatSecret(const GroupJSON* seat, std::uint32_t epoch) {
    // Secrets are stored under the epoch in decimal, so epoch 7 is looked up as "7". The text must
    // have 64 characters, two hex digits for each of 32 bytes.
    const GroupJSON* text = seat ? seat->member("secrets")[std::to_string(epoch)] : nullptr;
    const std::string* spelled = text ? text->stringValue() : nullptr;
    if (!spelled || spelled->size() != 64) throw GroupNotNow();
    PlainString lower(*spelled);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    try {
        Bytes bytes = Hex::decode(lower, 32);
        return Secret::consume(bytes);
    } catch (...) {
        // A secret that can't be decoded is treated like a missing one, so the sender leaves the
        // record for later and doesn't fail it.
        throw GroupNotNow();
    }
}

// The epoch limit of a record waiting for `need`: a week while an offer for
// that epoch or a newer one is kept, else five minutes.
std::int64_t keyWait(const GroupJSON* seat, std::uint32_t need) {
    if (!seat) return keyWaitMS;
    for (const GroupJSONField& offer : seat->fields("offers")) {
        std::int64_t epoch = 0;
        // The length limit keeps stoll within range, as 11 characters always fit in 64 bits. A key
        // that isn't an integer counts as epoch 0. For need 5, an offer "6" with a sender gives
        // the week, while "4" or a "6" without senders leaves five minutes.
        if (GroupJSON::isIntegerSpelling(offer.key) && offer.key.size() < 12) epoch = std::stoll(offer.key);
        const GroupJSON::Fields* senders = offer.value.objectFields();
        if (epoch >= need && senders && !senders->empty()) return offerWaitMS;
    }
    return keyWaitMS;
}

}  // namespace

// False means the record may not be on disk. That matters before a newly sealed letter is posted;
// elsewhere a lost status only makes a later attempt repeat the step.
bool ClassicMailbox::keepGroupRecord(const std::string& group, const ClassicGroupRecord& record) {
    try {
        const std::shared_ptr<GroupStore> files = groupStore();
        return files->update(group, std::string(defaultTitle), [&](GroupChatFile& file) { return file.replace(record); });
    } catch (...) {
        return false;
    }
}

// Takes one stored record as far as it can go: wait for a key, seal, store the sealed bytes, post,
// note the outcome. Only a stale epoch with a newer one known starts another round. Many exits are
// silent and leave the record as it was, so a later call can resume from the file.
asio::awaitable<void> ClassicMailbox::sendGroupLetterLocked(std::string group, std::string id) {
    std::shared_ptr<GroupStore> files;
    try {
        files = groupStore();
    } catch (...) {
        co_return;
    }
    for (int attempt = 1;; ++attempt) {
        // Checked in each round, because the mailbox may stop or the connection may end while the
        // previous round was suspended.
        if (stopped_ || connectionEnded_) co_return;
        bool live = true;
        try {
            co_await current();
        } catch (...) {
            live = false;
        }
        if (!live) co_return;

        std::optional<ClassicGroupRecord> found;
        try {
            // The file is read anew each time, since the round before may have stored a need or a
            // new status there.
            const std::optional<GroupChatFile> file = files->chat(group);
            if (!file) co_return;
            for (const ClassicGroupRecord& record : file->records) {
                if (record.id == id) {
                    found = record;
                    break;
                }
            }
        } catch (...) {
            co_return;
        }
        if (!found || !found->outgoing) co_return;
        ClassicGroupRecord record = std::move(*found);
        // A sent or failed record is final here, which makes it harmless to call the sender again
        // with the same id.
        if (record.status != ClassicGroupRecord::Status::queued &&
            record.status != ClassicGroupRecord::Status::waiting) {
            co_return;
        }
        Bytes groupID;
        Bytes messageID;
        try {
            groupID = Hex::decode(group, 16);
            messageID = Hex::decode(id, 16);
        } catch (...) {
            co_return;
        }
        const std::int64_t now = nowMS();

        // A need is set after the server called the epoch stale: the record can't go out until the
        // seat holds a key for that epoch or a newer one.
        if (record.need) {
            std::optional<std::int64_t> newest;
            std::int64_t limit = keyWaitMS;
            try {
                auto read = groupVault();
                const GroupJSON root = co_await std::move(read);
                const GroupJSON* seat = GroupVault::seat(root, group);
                newest = GroupVault::newest(seat, *record.need);
                limit = keyWait(seat, *record.need);
            } catch (...) {
                co_return;
            }
            // The key has arrived, so the record moves to the newest epoch. The old blob must go
            // with it, because it was sealed under the stale epoch and would be reused below.
            if (newest && *newest >= 0 && *newest <= std::numeric_limits<std::uint32_t>::max()) {
                record.epoch = static_cast<std::uint32_t>(*newest);
                record.blob.reset();
                record.need.reset();
                record.needAt.reset();
            } else {
                // A missing needAt counts as no waiting yet. With needAt 1000000 and a limit of
                // 300000, the record still waits at 1300000 and fails at 1300001.
                const std::int64_t waited = now - record.needAt.value_or(now);
                if (waited > limit) {
                    record.status = ClassicGroupRecord::Status::failed;
                    record.failure = std::string(ClassicGroupCopy::noEpoch);
                } else {
                    record.status = ClassicGroupRecord::Status::waiting;
                }
                keepGroupRecord(group, record);
                co_return;
            }
        }

        const std::string login = session_.login;
        const PlainBytes payload = record.payload ? *record.payload : GroupPosting::payload(record.text, login);
        // The letter carries the time the record was made, not the time of this attempt, so a text
        // sent late keeps its original time.
        const std::uint64_t timeMS = record.at < 0 ? 0 : static_cast<std::uint64_t>(record.at);
        auto sealing = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
            const GroupJSON root = GroupJSON::parse(vault, 64);
            if (!root.isObject()) throw GroupJSONError();
            const GroupJSON* seat = GroupVault::seat(root, group);
            const auto gate = GroupPostGate::check(seat, login, false, pinsIn(root));
            // A noKey refusal is let through because a record that is already sealed needs no key
            // to be posted. An unsealed one then stops in seatSecret if the secret is missing, and
            // stays open instead of failing.
            if (const auto* refusal = std::get_if<ClassicGroupRefusal>(&gate);
                refusal && refusal->message() != ClassicGroupCopy::noKey) {
                throw *refusal;
            }
            // Bytes sealed earlier are posted again as they are; fresh is false, so they aren't
            // stored a second time.
            if (record.blob) return Sealed{*record.blob, record.epoch.value_or(0), false, payload, borrow};
            std::uint32_t epoch = 0;
            // An epoch already fixed in the record wins over the seat's current one. A seat number
            // that is missing or out of range leaves epoch 0.
            if (record.epoch) {
                epoch = *record.epoch;
            } else if (const GroupJSON* number = seat ? (*seat)["epoch"] : nullptr) {
                const std::optional<std::int64_t> value = number->integerValue();
                if (value && *value >= 0 && *value <= std::numeric_limits<std::uint32_t>::max()) {
                    epoch = static_cast<std::uint32_t>(*value);
                }
            }
            const Secret secret = seatSecret(seat, epoch);
            Persona persona(vault);
            // Declared after persona, so its destructor runs first and wipes the keys on every way
            // out of the closure, including a throw.
            struct Wipe {
                Persona& persona;
                ~Wipe() { persona.wipe(); }
            } wipe{persona};
            // The vault must belong to the login of this session; otherwise the letter would be
            // signed for another user.
            if (persona.login() != login) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
            // A letter sealed earlier in this session whose record could not
            // be stored is the one to send: the same bytes, its own payload.
            std::optional<PlainBytes> kept =
                GroupPosting::keptPayload(groupID, epoch, secret.view(), messageID, persona, groupLedger_);
            const PlainBytes& toSeal = kept ? *kept : payload;
            Bytes blob = GroupPosting::seal(groupID, epoch, secret.view(), toSeal, timeMS, messageID, persona,
                                            groupLedger_);
            return Sealed{std::move(blob), epoch, true, toSeal, borrow};
        };
        std::optional<Sealed> sealed;
        try {
            auto op = overVault<Sealed>(std::move(sealing));
            sealed = co_await std::move(op);
        } catch (const ClassicGroupRefusal& refusal) {
            // A refusal by the gate is an answer for the user and ends the record. The handler for
            // other errors changes nothing, so a missing key or an unreadable vault only postpones
            // it.
            record.status = ClassicGroupRecord::Status::failed;
            record.failure = refusal.message();
            keepGroupRecord(group, record);
            co_return;
        } catch (...) {
            co_return;
        }

        if (sealed->fresh) {
            record.status = ClassicGroupRecord::Status::queued;
            record.blob = sealed->blob;
            record.epoch = sealed->epoch;
            record.payload = sealed->payload;
            // The letter leaves only once its bytes are kept: a later attempt
            // must post these very bytes, never a second seal under the
            // same epoch and message id.
            if (!keepGroupRecord(group, record)) co_return;
        }

        std::optional<std::string> code;
        bool answered = false;
        try {
            CanonicalValue::Object fields{{"group", CanonicalValue(group)},
                                          {"epoch", CanonicalValue(static_cast<std::int64_t>(sealed->epoch))},
                                          {"id", CanonicalValue(id)}};
            auto post = groupRequest("group_post", std::move(fields), sealed->blob, 0, sealed->permit,
                                     ChannelPriority::letters);
            co_await std::move(post);
            answered = true;
        } catch (const GroupServerRefused& refusal) {
            code = refusal.code();
        } catch (...) {
        }
        if (answered) {
            record.status = ClassicGroupRecord::Status::sent;
            record.failure.reset();
            keepGroupRecord(group, record);
            co_return;
        }
        // No code means the request broke without an answer, and the letter may have arrived or
        // not. The stored record keeps its blob and id, so the next attempt posts the identical
        // letter.
        if (!code) co_return;
        if (const std::optional<std::string_view> text = refusalText(*code)) {
            record.status = ClassicGroupRecord::Status::failed;
            record.failure = std::string(*text);
            keepGroupRecord(group, record);
            co_return;
        }
        if (*code != "stale") co_return;
        // The server considers the epoch out of date, so it is asked for the current one.
        auto ask = groupInfo(group);
        const GroupInfoAnswer answer = co_await std::move(ask);
        const GroupServerInfo* info = answer.info();
        // Only a newer epoch that fits 32 bits is accepted. If the letter was sealed under 7 and
        // the server is at 8, need becomes 8, and the next round seals again if the seat has that
        // key or else sets the record to waiting.
        if (info && info->epoch > static_cast<std::int64_t>(sealed->epoch) &&
            info->epoch <= std::numeric_limits<std::uint32_t>::max()) {
            record.need = static_cast<std::uint32_t>(info->epoch);
            record.needAt = now;
            keepGroupRecord(group, record);
            // The need is already stored here, so stopping after the last round loses nothing; a
            // later call goes on from it.
            if (attempt >= mostPosts || stopped_) co_return;
            if (connectionEnded_) co_return;
            continue;
        }
        // The server gave no newer epoch to wait for, so the record keeps its blob and waits
        // without a need.
        record.status = ClassicGroupRecord::Status::waiting;
        keepGroupRecord(group, record);
        co_return;
    }
}

// Makes a single attempt and keeps no record. Each failure ends it silently, so callers can't tell
// whether the letter went out and must not rely on it.
asio::awaitable<void> ClassicMailbox::postQuietLocked(std::string group, GroupJSON payload) {
    Bytes groupID;
    try {
        groupID = Hex::decode(group, 16);
    } catch (...) {
        co_return;
    }
    const std::string login = session_.login;
    const std::int64_t now = nowMS();
    std::optional<Sealed> sealed;
    Bytes messageID;
    try {
        messageID = channelMessageID();
        auto sealing = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
            const GroupJSON root = GroupJSON::parse(vault, 64);
            if (!root.isObject()) throw GroupJSONError();
            const GroupJSON* seat = GroupVault::seat(root, group);
            auto gate = GroupPostGate::check(seat, login, true, pinsIn(root));
            // Here any refusal stops the post, a missing key included, because a quiet letter has
            // no earlier sealed bytes to fall back on. Epoch and secret both come from the gate's
            // key, so they belong together.
            GroupPostKey* key = std::get_if<GroupPostKey>(&gate);
            if (!key) throw GroupNotNow();
            Persona persona(vault);
            struct Wipe {
                Persona& persona;
                ~Wipe() { persona.wipe(); }
            } wipe{persona};
            if (persona.login() != login) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
            // Random padding is added before sealing, so the sealed size doesn't follow the
            // payload's exact length.
            const PlainBytes padded = GroupPayload::padded(payload, login, [](std::int64_t count) { return GroupPayload::randomPad(count); });
            Bytes blob = GroupPosting::seal(groupID, key->epoch, key->secret.view(), padded,
                                            now < 0 ? 0 : static_cast<std::uint64_t>(now), messageID, persona,
                                            groupLedger_);
            return Sealed{std::move(blob), key->epoch, true, padded, borrow};
        };
        auto op = overVault<Sealed>(std::move(sealing));
        sealed = co_await std::move(op);
    } catch (...) {
        co_return;
    }
    try {
        CanonicalValue::Object fields{{"group", CanonicalValue(group)},
                                      {"epoch", CanonicalValue(static_cast<std::int64_t>(sealed->epoch))},
                                      {"id", CanonicalValue(Hex::encode(messageID))}};
        auto post = groupRequest("group_post", std::move(fields), sealed->blob, 0, sealed->permit,
                                 ChannelPriority::letters);
        // The answer is ignored, a stale epoch included: the letter isn't sealed again under a
        // newer one.
        co_await std::move(post);
    } catch (...) {
    }
}

}  // namespace qel
