// Receiving group letters: each one is shown as a record, applied as a meta
// letter, parked until its key or roster arrives, left on the server for a
// later delivery, or dropped as not authentic. Key offers that a letter
// proves right are confirmed on the way.
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/Binary.h"

#include <limits>

namespace qel {

namespace {

// The limit on repeated passes in groupRules. Passes are counted from 0 to 15, so at most sixteen
// lookups are made for one judgement of a letter.
constexpr int mostReruns = 15;

// A missing value and one of another type both read as "". Where that difference from an empty
// string matters, optionalString is used instead.
std::string stringOf(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::optional<std::string> optionalString(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

bool isMemberSeat(const GroupJSON* seat) {
    if (!seat || !seat->isObject()) return false;
    const GroupJSON* state = (*seat)["state"];
    return state && state->stringValue() && *state->stringValue() == "member";
}

// A fresh random identifier in the standard text form.
std::string parkedID() {
    UUID id;
    const Bytes random = ClassicMailbox::channelMessageID();
    std::copy(random.begin(), random.end(), id.bytes.begin());
    // These two lines set the version and variant bits of a random UUID. A byte 6 of AB becomes
    // 4B, and a byte 8 of FF becomes BF; the remaining bits stay random.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id.text();
}

ClassicGroupRecord recordOf(const GroupShownRecord& shown) {
    // The letter's time is unsigned and the record's is signed. A value of 2^63 or more is held at
    // the largest signed number, since a plain cast would turn it negative.
    const std::int64_t at = shown.timeMS > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                ? std::numeric_limits<std::int64_t>::max()
                                : static_cast<std::int64_t>(shown.timeMS);
    // The record starts as "unsupported", so a body of an unknown kind, or one that is no object,
    // still appears with its identifier, author and time.
    ClassicGroupRecord record(shown.id, shown.author, false, "unsupported", "", std::nullopt, at,
                              ClassicGroupRecord::Status::received);
    const GroupJSON& body = shown.body;
    const std::string kind = body.isObject() ? stringOf(body, "k") : std::string();
    if (kind == "text") {
        record.kind = "text";
        record.text = stringOf(body, "text");
    } else if (kind == "file") {
        // The file's name is kept in the text field. The blob, key, digest and kind stay unset
        // when the body lacks them or holds something other than a string.
        record.kind = "file";
        record.text = stringOf(body, "name");
        if (const GroupJSON* size = body["size"]) record.size = size->integerValue();
        record.fileBlob = optionalString(body, "blob");
        if (const GroupJSON* key = body["key"]; key && key->stringValue()) record.fileKey.emplace(*key->stringValue());
        record.fileSHA = optionalString(body, "sha256");
        record.fileKind = optionalString(body, "kind");
    }
    return record;
}

}  // namespace

asio::awaitable<ClassicDisposition> ClassicMailbox::groupLetterArrived(const ClassicEnvelope::Group& letter) {
    auto op = groupLetterReceived(letter.group, letter.from, letter.body);
    const GroupLetterStep step = co_await std::move(op);
    // A wait is reported by throwing, so no disposition is returned and the letter is not
    // acknowledged. A parked letter arrives here as done, because groupLetterReceived has already
    // stored it.
    switch (step.kind) {
        case GroupLetterStep::Kind::rejected:
            co_return ClassicDisposition::rejected(letter.sequence);
        case GroupLetterStep::Kind::wait:
            throw GroupNotNow();
        default:
            co_return ClassicDisposition::taken(letter.sequence);
    }
}

// Leaves the decision to groupLetter and carries out only the parking. The sender check also
// guards the dereference below, as a parked entry needs a name.
asio::awaitable<GroupLetterStep> ClassicMailbox::groupLetterReceived(std::string group,
                                                                     std::optional<std::string> sender, Bytes body) {
    auto decide = groupLetter(group, sender, body);
    GroupLetterStep step = co_await std::move(decide);
    if (step.kind != GroupLetterStep::Kind::park || !sender) co_return step;

    GroupParkedLetter parked;
    parked.id = parkedID();
    parked.group = group;
    parked.sender = *sender;
    parked.body = body;
    parked.why = step.why;
    parked.digest = step.digest;
    // A header whose epoch cannot be read is filed under epoch 0.
    parked.epoch = GroupLetterHeader::epoch(body).value_or(0);
    parked.at = nowMS();
    // Both values are copied out now because the entry is moved into the list below and must not
    // be read afterwards.
    const std::uint32_t epoch = parked.epoch;
    const std::string why = parked.why;
    const std::shared_ptr<GroupStore> files = groupStore();
    const GroupParking::Result result = files->updateParked(
        [&](std::vector<GroupParkedLetter>& list) { return GroupParking::park(std::move(parked), list); });
    // The user is told both when this letter found no room and when older ones had to make way for
    // it.
    if (!result.kept || result.dropped > 0) groupNoticeText_ = std::string(ClassicGroupCopy::crowded);
    // A key is asked for only when the letter belongs to the epoch the seat is in now. With the
    // seat at 5, a letter of epoch 5 starts a request, while one of epoch 6 just stays parked. The
    // letter is already stored, so a vault that cannot be read only cancels the request.
    if (result.kept && why == "key") {
        std::optional<std::int64_t> seatEpoch;
        try {
            auto read = groupVault();
            const GroupJSON root = co_await std::move(read);
            const GroupJSON* seat = GroupVault::seat(root, group);
            if (const GroupJSON* number = seat ? (*seat)["epoch"] : nullptr) seatEpoch = number->integerValue();
        } catch (...) {
        }
        if (seatEpoch && *seatEpoch == static_cast<std::int64_t>(epoch)) requestGroupAsk(group);
    }
    // From here on the parked list stands in for the server's copy, which is why the list is
    // updated before the letter is reported as done.
    co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
}

// Decides in four steps: letters that do not concern a joined group, letters whose key is still to
// come, the rules with the keys held, and last the rules with each offered key. Nothing is stored
// before groupOutcome is reached.
asio::awaitable<GroupLetterStep> ClassicMailbox::groupLetter(std::string group, std::optional<std::string> sender,
                                                             Bytes body) {
    auto read = groupVault();
    const GroupJSON root = co_await std::move(read);
    const GroupJSON* found = GroupVault::seat(root, group);
    // A letter for a group the user has not joined, or without a sender, is settled silently. It
    // is not called a forgery, because nothing was checked.
    if (!GroupStore::isGroupID(group) || !isMemberSeat(found) || !sender) {
        co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
    }
    const GroupJSON seat = found->copy();
    const std::optional<GroupRosterState> state = GroupReceiving::isSigned(&seat) ? GroupReceiving::state(&seat)
                                                                                  : std::nullopt;
    // The user is a member here but has no signed roster to judge the sender by, so the letter is
    // refused.
    if (!state) co_return GroupLetterStep::of(GroupLetterStep::Kind::rejected);

    const std::int64_t clock = nowMS();
    // A clock set before 1970 counts as 0; cast directly, it would become a time far in the
    // future.
    const std::uint64_t now = clock < 0 ? 0 : static_cast<std::uint64_t>(clock);
    const GroupEpochSecrets secrets = GroupReceiving::secrets(seat);
    const std::optional<std::uint32_t> epoch = GroupLetterHeader::epoch(body);

    // A letter of an epoch newer than every key held waits for its key
    // while the server counts the sender among the members.
    if (epoch && GroupLetterHeader::group(body) == group && !secrets.contains(*epoch) &&
        GroupVault::offers(seat, *epoch).empty()) {
        // The last entry is the highest epoch held. With keys for 3 and 5, a letter of epoch 6 is
        // newer and may wait, while one of epoch 4 goes on to the rules. With no keys at all,
        // every epoch but 0 is newer.
        const bool newer = secrets.empty() ? *epoch != 0 : *epoch > secrets.rbegin()->first;
        if (newer) {
            auto ask = groupPlace(group, *sender);
            const std::optional<GroupPlace> place = co_await std::move(ask);
            // No answer about the sender is not taken as a no: the letter stays on the server. A
            // sender known to be something other than a member is refused.
            if (!place) co_return GroupLetterStep::of(GroupLetterStep::Kind::wait);
            if (place->state == "member") co_return GroupLetterStep::park("key", state->roster.digest);
            co_return GroupLetterStep::of(GroupLetterStep::Kind::rejected);
        }
    }

    auto judge = groupRules(group, *sender, body, seat, now);
    GroupLetterOutcome outcome = co_await std::move(judge);
    // Any verdict but a rejection is final, and no offer is passed on because the held keys were
    // enough.
    if (outcome.kind != GroupLetterOutcome::Kind::rejected) {
        auto act = groupOutcome(group, *sender, std::move(outcome), seat, *state, std::nullopt);
        co_return co_await std::move(act);
    }

    // Rejected with the held secret: perhaps an offered key opens it.
    if (!epoch) co_return GroupLetterStep::of(GroupLetterStep::Kind::rejected);
    // The held secret is brought to lower case to match the spelling of the encoded offers, so AB
    // and ab compare equal. An offer equal to it is skipped, since that key has just failed.
    std::optional<PlainString> current;
    if (const GroupJSON* held = seat.member("secrets")[std::to_string(*epoch)]; held && held->stringValue()) {
        current.emplace(*held->stringValue());
        for (char& c : *current) {
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Each offer is tried on a copy of the seat whose "secrets" holds that one key, so a wrong
    // offer leaves no trace in the vault. The first one that is not rejected decides, even if the
    // verdict is to wait or park. The real seat, not the trial copy, goes on to groupOutcome.
    for (const auto& [offerer, secret] : GroupVault::offers(seat, *epoch)) {
        const PlainString spelled = Hex::encodePlain(secret.view());
        if (current && spelled == *current) continue;
        GroupJSON::Fields only;
        only.push_back({std::to_string(*epoch), GroupJSON::string(std::string(spelled))});
        const GroupJSON trial = seat.setting("secrets", GroupJSON::object(std::move(only)));
        auto again = groupRules(group, *sender, body, trial, now);
        GroupLetterOutcome retried = co_await std::move(again);
        if (retried.kind == GroupLetterOutcome::Kind::rejected) continue;
        auto act = groupOutcome(group, *sender, std::move(retried), seat, *state, GroupOffer{*epoch, offerer});
        co_return co_await std::move(act);
    }
    co_return GroupLetterStep::of(GroupLetterStep::Kind::rejected);
}

// The rules run without suspending, but may need facts from the server. A pass therefore notes the
// first fact it lacks, which is fetched before the rules start over. If ann's keys are missing in
// pass 0 and her place in pass 1, pass 2 has both and its verdict counts. The body and seat are
// references and must outlive the await, as they do in groupLetter's frame.
asio::awaitable<GroupLetterOutcome> ClassicMailbox::groupRules(std::string group, std::string sender,
                                                               const Bytes& body, const GroupJSON& seat,
                                                               std::uint64_t nowMS) {
    std::map<std::string, GroupServerKeys> keys;
    std::map<std::string, std::optional<GroupPlace>> places;
    for (int reruns = 0;; ++reruns) {
        std::optional<std::pair<bool, std::string>> pending;  // (keys, login)
        const GroupReceiving::Keys keysOf = [&](const std::string& login) {
            if (const auto known = keys.find(login); known != keys.end()) return known->second;
            if (!pending) pending.emplace(true, login);
            return GroupServerKeys::of(GroupServerKeys::Kind::wait);
        };
        const GroupReceiving::Place placeOf = [&](const std::string& login) -> std::optional<GroupPlace> {
            // A place that was fetched and found empty is stored too, so it counts as known and is
            // not requested again in the next pass.
            if (const auto known = places.find(login); known != places.end()) return known->second;
            if (!pending) pending.emplace(false, login);
            return std::nullopt;
        };
        GroupLetterOutcome outcome = GroupLetterOutcome::of(GroupLetterOutcome::Kind::rejected);
        try {
            outcome = GroupReceiving::receive(group, sender, body, &seat, nowMS, keysOf, placeOf);
        } catch (...) {
            // An exception from the rules counts as a rejection, but only if no fact was missing;
            // otherwise the check below discards the verdict and the pass is repeated.
            outcome = GroupLetterOutcome::of(GroupLetterOutcome::Kind::rejected);
        }
        if (!pending) co_return outcome;
        const std::string login = pending->second;
        if (pending->first) {
            auto fetch = groupKeys(login);
            GroupServerKeys fetched = co_await std::move(fetch);
            keys.insert_or_assign(login, std::move(fetched));
        } else {
            auto fetch = groupPlace(group, login);
            std::optional<GroupPlace> fetched = co_await std::move(fetch);
            places.insert_or_assign(login, std::move(fetched));
        }
        // Running out of passes proves nothing against the letter, so it waits for a later
        // delivery and is not rejected.
        if (reruns == mostReruns) co_return GroupLetterOutcome::of(GroupLetterOutcome::Kind::wait);
    }
}

// Turns a verdict into its effects. An offered key is confirmed only for shown, meta and quiet
// letters; parked, waiting and rejected ones have not proved it.
asio::awaitable<GroupLetterStep> ClassicMailbox::groupOutcome(const std::string& group, const std::string& sender,
                                                              GroupLetterOutcome outcome, const GroupJSON& seat,
                                                              const GroupRosterState& state,
                                                              std::optional<GroupOffer> offer) {
    using Kind = GroupLetterOutcome::Kind;
    switch (outcome.kind) {
        case Kind::parked:
            co_return GroupLetterStep::park(outcome.reason, state.roster.digest);
        case Kind::shown: {
            // The key is saved before the record is kept. If that save throws, the letter is not
            // settled, and no record is shown whose key was lost.
            auto confirm = confirmOffer(group, offer);
            co_await std::move(confirm);
            std::string title = stringOf(seat, "title");
            if (title.empty()) title = "Группа";
            keepGroupLetter(group, title, *outcome.shown);
            co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
        }
        case Kind::meta: {
            auto confirm = confirmOffer(group, offer);
            co_await std::move(confirm);
            // A meta verdict must carry both its payload and the opened letter, as they are
            // dereferenced unchecked.
            auto apply = groupMeta(group, sender, *outcome.payload, *outcome.opened, seat, state);
            co_await std::move(apply);
            co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
        }
        case Kind::quiet: {
            auto confirm = confirmOffer(group, offer);
            co_await std::move(confirm);
            co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
        }
        case Kind::wait:
            co_return GroupLetterStep::of(GroupLetterStep::Kind::wait);
        case Kind::rejected:
            co_return GroupLetterStep::of(GroupLetterStep::Kind::rejected);
        default:
            co_return GroupLetterStep::of(GroupLetterStep::Kind::done);
    }
}

asio::awaitable<void> ClassicMailbox::confirmOffer(std::string group, std::optional<GroupOffer> offer) {
    if (!offer) co_return;
    const std::int64_t now = nowMS() / 1000;
    const std::uint32_t epoch = offer->epoch;
    const std::string sender = offer->sender;
    auto save = saveGroupsLocked([group, epoch, sender, now](ByteView vault) {
        return GroupVault::editSeat(vault, group, [&](const GroupJSON& seat) -> std::optional<GroupJSON> {
            // Checked again on the seat as it is at the time of the save: a secret that is already
            // there for this epoch is kept and not replaced by the offer.
            if (seat.member("secrets")[std::to_string(epoch)]) return std::nullopt;
            return GroupVault::take(&seat, epoch, sender, now);
        });
    });
    co_await std::move(save);
    // Group work is scheduled even when the edit found the secret in place.
    scheduleGroupWork();
}

void ClassicMailbox::keepGroupLetter(const std::string& group, const std::string& title,
                                     const GroupShownRecord& shown) {
    ClassicGroupRecord record = recordOf(shown);
    const std::shared_ptr<GroupStore> files = groupStore();
    // The record is moved into the file, so this callback can be run only once.
    files->update(group, title, [&](GroupChatFile& file) { file.keep(std::move(record)); });
}

}  // namespace qel
