/*
 * Builds the JSON documents for a new group's first seat and for the letters leaders send, and
 * decides when a leader answers a question about the roster. Creation runs in two steps: the
 * snapshot is made first and then passed to seat, which turns it into roster state. The letter
 * builders simply lay out fields in a fixed order, and answer picks the snapshot to send before
 * handing it to GroupLetters::roster. Nothing is stored or sent here, and no state is shared
 * between calls.
 */
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"

#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

namespace qel {

namespace {

GroupJSON text(std::string_view value) { return GroupJSON::string(std::string(value)); }

// The same one-element list goes into the creator's seat and into each invitation, so both sides
// state the same roster feature.
GroupJSON features() {
    GroupJSON::Items items;
    items.push_back(text(GroupRoster::feature));
    return GroupJSON::array(std::move(items));
}

// One scalar as UTF-8.
std::string utf8(std::uint32_t scalar) {
    // Takes the value on trust: a surrogate would come out as three bytes that are not valid
    // UTF-8, so reaction filters its input before calling. Below 0x80 the byte is the scalar
    // itself.
    std::string out;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // The top 4 bits go into the lead byte and two groups of 6 bits follow. For 0x20AC that
        // gives 0xE2, 0x82, 0xAC.
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        // Four bytes carry 3, 6, 6 and 6 bits. For 0x1F600 that gives 0xF0, 0x9F, 0x98, 0x80.
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
    return out;
}

}  // namespace

namespace GroupCreating {

GroupRosterSnapshot snapshot(std::string_view me, std::string_view fingerprint,
                             const std::vector<std::pair<std::string, std::string>>& given) {
    GroupRosterSnapshot out{1, 1, {}};
    out.members[std::string(me)] = GroupRosterRecord{"owner", std::string(fingerprint)};
    for (const auto& [login, fp] : given) out.members[login] = GroupRosterRecord{"member", fp};
    return out;
}

GroupJSON seat(std::string_view group, std::string_view title, std::string_view me, std::string_view fingerprint,
               std::string_view secret, const GroupRosterSnapshot& snapshot) {
    // The refusals announced in the header come from this call, before any field of the seat is
    // built.
    GroupRosterState state = GroupRoster::start(group, snapshot.json(), me, fingerprint);
    // The creator's own roster is held as a reference by digest instead of a second full copy. The
    // pair 1, 1 has to match the numbers that snapshot starts with.
    state.own = GroupRosterOwn::reference(1, 1, state.roster.digest);
    GroupJSON::Fields secrets;
    // The secret's key "1" and the "epoch" field below must name the same epoch.
    secrets.push_back({"1", text(secret)});
    GroupJSON::Fields fields;
    fields.push_back({"title", text(title)});
    fields.push_back({"role", text("owner")});
    fields.push_back({"epoch", GroupJSON::integer(1)});
    fields.push_back({"secrets", GroupJSON::object(std::move(secrets))});
    fields.push_back({"state", text("member")});
    fields.push_back({"by", text(me)});
    fields.push_back({"features", features()});
    // The roster state is added last, on top of the plain fields.
    return GroupVault::putState(GroupJSON::object(std::move(fields)), state, me);
}

}  // namespace GroupCreating

namespace GroupLetters {

// Carries the full roster, because the receiver has no earlier state of the group to compare with;
// the key letter below gets by with a short binding.
GroupJSON invitation(std::string_view group, std::int64_t epoch, std::string_view secret, std::string_view title,
                     const GroupRosterSnapshot& snapshot) {
    GroupJSON::Fields fields;
    fields.push_back({"k", text("group-invite")});
    fields.push_back({"group", text(group)});
    fields.push_back({"epoch", GroupJSON::integer(epoch)});
    fields.push_back({"secret", text(secret)});
    fields.push_back({"title", text(title)});
    fields.push_back({"features", features()});
    fields.push_back({"roster", snapshot.json()});
    return GroupJSON::object(std::move(fields));
}

// Sends only oseq, seq and digest of the roster. That is enough for the receiver to see that its
// own roster lags, and it is the shape GroupVault::binding reads, which wants both numbers to be
// at least 1 and the digest to be 64 lower-case hex digits.
GroupJSON key(std::string_view group, std::int64_t epoch, std::string_view secret, const GroupRosterStored& roster) {
    GroupJSON::Fields binding;
    binding.push_back({"oseq", GroupJSON::integer(roster.oseq)});
    binding.push_back({"seq", GroupJSON::integer(roster.seq)});
    binding.push_back({"digest", text(roster.digest)});
    GroupJSON::Fields fields;
    fields.push_back({"k", text("group-key")});
    fields.push_back({"group", text(group)});
    fields.push_back({"epoch", GroupJSON::integer(epoch)});
    fields.push_back({"secret", text(secret)});
    fields.push_back({"roster", GroupJSON::object(std::move(binding))});
    return GroupJSON::object(std::move(fields));
}

GroupJSON roster(const GroupRosterSnapshot& snapshot, const std::vector<std::string>& left,
                 const std::optional<std::string>& answer) {
    GroupJSON::Fields fields;
    fields.push_back({"k", text("meta")});
    fields.push_back({"again", GroupJSON::boolean(true)});
    fields.push_back({"roster", snapshot.json()});
    // "left" is written only when somebody left and "answer" only when there is a label, so a
    // reader meets neither an empty list nor a null.
    if (!left.empty()) {
        GroupJSON::Items logins;
        for (const std::string& login : left) logins.push_back(text(login));
        fields.push_back({"left", GroupJSON::array(std::move(logins))});
    }
    if (answer) fields.push_back({"answer", text(*answer)});
    return GroupJSON::object(std::move(fields));
}

GroupJSON title(std::string_view title) {
    GroupJSON::Fields fields;
    fields.push_back({"k", text("meta")});
    fields.push_back({"title", text(title)});
    return GroupJSON::object(std::move(fields));
}

GroupJSON titled(const GroupJSON& document, std::string_view title) {
    return document.setting("title", text(title)).setting("renamed", GroupJSON::boolean(true));
}

GroupJSON file(std::string_view name, std::int64_t size, std::string_view sha256, std::string_view key,
               std::string_view kind, std::string_view blob) {
    GroupJSON::Fields fields;
    fields.push_back({"k", text("file")});
    fields.push_back({"name", text(name)});
    fields.push_back({"size", GroupJSON::integer(size)});
    fields.push_back({"sha256", text(sha256)});
    fields.push_back({"key", text(key)});
    fields.push_back({"kind", text(kind)});
    fields.push_back({"blob", text(blob)});
    return GroupJSON::object(std::move(fields));
}

GroupJSON reaction(std::string_view re, std::string_view a, const std::vector<std::uint32_t>& e) {
    GroupJSON::Items scalars;
    for (const std::uint32_t scalar : e) {
        // Skips surrogates and values past 0x10FFFF, which have no UTF-8 form. If nothing remains,
        // "e" is still written as an empty array.
        if (scalar >= 0x110000 || (scalar >= 0xD800 && scalar <= 0xDFFF)) continue;
        scalars.push_back(GroupJSON::string(utf8(scalar)));
    }
    GroupJSON::Fields react;
    react.push_back({"re", text(re)});
    react.push_back({"a", text(a)});
    react.push_back({"e", GroupJSON::array(std::move(scalars))});
    GroupJSON::Fields fields;
    fields.push_back({"k", text("meta")});
    fields.push_back({"again", GroupJSON::boolean(true)});
    fields.push_back({"react", GroupJSON::object(std::move(react))});
    fields.push_back({"q", GroupJSON::integer(1)});
    return GroupJSON::object(std::move(fields));
}

}  // namespace GroupLetters

namespace GroupAnswering {

// Gives a letter in two cases: the asker's roster is older than the one this leader holds as its
// own, or the owner was asked with a valid label. A question without whole-number "oseq" and "seq"
// gets none, label or not.
std::optional<GroupJSON> answer(const GroupRosterState& kept, std::string_view me, const GroupJSON& ask) {
    if (!ask.isObject()) return std::nullopt;
    const GroupJSON* oseqValue = ask["oseq"];
    const GroupJSON* seqValue = ask["seq"];
    if (oseqValue == nullptr || seqValue == nullptr) return std::nullopt;
    const std::optional<std::int64_t> askedOseq = oseqValue->integerValue();
    const std::optional<std::int64_t> askedSeq = seqValue->integerValue();
    if (!askedOseq || !askedSeq) return std::nullopt;
    const std::int64_t oseq = *askedOseq;
    const std::int64_t seq = *askedSeq;
    if (!GroupRoster::leader(kept, me)) return std::nullopt;
    if (!kept.own) return std::nullopt;
    std::optional<GroupRosterSnapshot> own;
    // A whole own snapshot is used as it stands. A reference can be resolved only while its digest
    // still equals that of the kept roster; once the roster has moved on there is no snapshot to
    // send, and the answer is none.
    if (const GroupRosterSnapshot* whole = kept.own->wholeValue()) {
        own = *whole;
    } else if (kept.own->referenceValue()->digest == kept.roster.digest) {
        own = kept.roster.snapshot();
    }
    if (!own) return std::nullopt;

    std::optional<std::string> label;
    if (const GroupJSON* value = ask["label"]; value != nullptr && value->stringValue() != nullptr) {
        // Only the owner honours a label, and only one of 32 lower-case hex digits. Another
        // leader, or a malformed label, does not fail the question; it is then judged on the lag
        // alone.
        if (me == kept.owner && GroupVaultText::isLowerHex(*value->stringValue(), 32)) label = *value->stringValue();
    }
    // Pairs compare by oseq first. With an own roster at (2, 5), questions from (2, 4) and (1, 9)
    // lag, while (2, 5) and (3, 1) do not.
    const bool lags = oseq < own->oseq || (oseq == own->oseq && seq < own->seq);
    // A valid label gets the roster even when the asker is up to date, and it is echoed back as
    // "answer".
    if (lags || label) return GroupLetters::roster(*own, {}, label);
    return std::nullopt;
}

}  // namespace GroupAnswering

}  // namespace qel
