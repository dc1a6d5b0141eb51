/*
 * Reads and edits the "channels" object inside the vault's JSON bytes, and holds the in-memory
 * entries that carry each channel's reading cursor. Readers answer with nothing for a vault they
 * can't parse, while edits throw, so an edit never writes over bytes it did not understand. An
 * edit parses the vault, changes a copy and writes that copy out. A reading pass begins at
 * ChannelMemory::start and hands its entry and cursor back through keep; later passes go on from
 * there until forget drops the entry.
 */
#include "QELClassicMessaging/Channels/ChannelVault.h"

#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <algorithm>
#include <set>

namespace qel {
namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

// Only GroupJSONError becomes nullopt here; another exception, such as a failed allocation, still
// reaches the caller.
std::optional<GroupJSON> readable(ByteView vault) {
    try {
        GroupJSON document = GroupJSON::parse(vault, GroupJSON::depthLimit);
        if (!document.isObject()) return std::nullopt;
        return document;
    } catch (const GroupJSONError&) {
        return std::nullopt;
    }
}

// The document for an edit: its reader's error for bytes that are not
// JSON, invalid for a top level that is not an object.
GroupJSON editable(ByteView vault) {
    GroupJSON document = GroupJSON::parse(vault, GroupJSON::depthLimit);
    if (!document.isObject()) invalid();
    return document;
}

// The edited document written compact in its own member order, or the
// input bytes when it writes the same as before.
// Both texts are written into storage that wipes what it releases.
Bytes written(ByteView vault, const GroupJSON& before, const GroupJSON& after) {
    const PlainString text = after.plainText(GroupJSON::vaultForm);
    // Both sides are written in the same form before they are compared, so layout alone is no
    // change: a vault with extra blanks and no altered member comes back with those blanks.
    if (text == before.plainText(GroupJSON::vaultForm)) return Bytes(vault.begin(), vault.end());
    return Bytes(text.begin(), text.end());
}

}  // namespace

ClassicChannelFeed ClassicChannelFeed::removing(std::int64_t seq) const {
    ClassicChannelFeed out = *this;
    // The feed this is called on stays as it was; the caller must store the returned copy. A seq
    // that is not there leaves the posts equal.
    std::erase_if(out.posts, [seq](const ClassicChannelPost& post) { return post.seq == seq; });
    return out;
}

std::vector<ChannelVaultEntry> ChannelVault::entries(ByteView vault) {
    std::vector<ChannelVaultEntry> out;
    const std::optional<GroupJSON> document = readable(vault);
    if (!document) return out;
    const GroupJSON* channels = (*document)[std::string_view("channels")];
    if (channels == nullptr || !channels->isObject()) return out;
    std::set<std::string> seen;
    for (const GroupJSONField& member : *channels->objectFields()) {
        if (!member.value.isObject()) continue;
        const std::optional<std::string> name = ChannelName::normalize(member.key);
        // A key counts only if it is already in normal form: "@News" normalizes to "news", differs
        // from its key and is skipped. Of two equal keys the first one with an object value wins.
        if (!name || *name != member.key || !seen.insert(*name).second) continue;
        out.push_back(ChannelVaultEntry{*name, member.value.copy()});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ChannelVaultEntry& a, const ChannelVaultEntry& b) { return a.name < b.name; });
    return out;
}

std::optional<GroupJSON> ChannelVault::entry(ByteView vault, std::string_view name) {
    const std::optional<GroupJSON> document = readable(vault);
    if (!document) return std::nullopt;
    const GroupJSON* channels = (*document)[std::string_view("channels")];
    if (channels == nullptr || !channels->isObject()) return std::nullopt;
    // The lookup does not normalize, so the name must be passed in normal form.
    const GroupJSON* found = (*channels)[name];
    if (found == nullptr || !found->isObject()) return std::nullopt;
    return found->copy();
}

GroupJSON ChannelVault::subscribing(const std::optional<GroupJSON>& entry, std::string_view title,
                                    const std::optional<std::string>& owner) {
    // An existing entry keeps its other members, its cursor among them; only "title" and "owner"
    // are replaced below.
    GroupJSON start = entry ? entry->copy() : GroupJSON::object().setting("cursor", GroupJSON::integer(0));
    return std::move(start)
        .setting("title", GroupJSON::string(std::string(title)))
        .setting("owner", owner ? GroupJSON::string(*owner) : GroupJSON::null());
}

Bytes ChannelVault::subscribed(ByteView vault, std::string_view name, std::string_view title,
                               const std::optional<std::string>& owner) {
    const GroupJSON document = editable(vault);
    GroupJSON channels = GroupJSON::object();
    // An absent or null "channels" counts as empty. Another type is refused, so data of an
    // unexpected shape is not replaced.
    if (const GroupJSON* held = document[std::string_view("channels")]; held != nullptr && !held->isNull()) {
        if (!held->isObject()) invalid();
        channels = held->copy();
    }
    std::optional<GroupJSON> current;
    if (const GroupJSON* held = channels[name]) {
        // Unlike a null "channels", a null entry is refused here, because the member exists and is
        // not an object.
        if (!held->isObject()) invalid();
        current = held->copy();
    }
    GroupJSON entry = subscribing(current, title, owner);
    GroupJSON after = document.setting("channels", std::move(channels).setting(name, std::move(entry)));
    return written(vault, document, after);
}

Bytes ChannelVault::removed(ByteView vault, std::string_view name) {
    const GroupJSON document = editable(vault);
    const GroupJSON* channels = document[std::string_view("channels")];
    // With no object or no such member there is nothing to drop, and the input goes back without
    // being written anew.
    if (channels == nullptr || !channels->isObject() || (*channels)[name] == nullptr) {
        return Bytes(vault.begin(), vault.end());
    }
    GroupJSON after = document.setting("channels", channels->removing(name));
    return written(vault, document, after);
}

ChannelMemory::Start ChannelMemory::start(const std::string& name, const GroupJSON& saved) const {
    const auto found = entries.find(name);
    // The first pass of a session ignores the cursor saved in the vault: a saved {"cursor": 40}
    // starts as {"cursor": 0} with recent set.
    if (found == entries.end()) return Start{saved.setting("cursor", GroupJSON::integer(0)), true};
    const GroupJSON* cursor = found->second[std::string_view("cursor")];
    const std::optional<std::int64_t> at = cursor != nullptr ? cursor->integerValue() : std::nullopt;
    // A held entry continues only from a cursor of 1 or more. A cursor of 12 gives recent false;
    // 0, a missing cursor or one that is not an integer gives recent true.
    return Start{found->second.copy(), !(found->second.isObject() && at && *at >= 1)};
}

void ChannelMemory::keep(const std::string& name, const ChannelPass& pass) {
    // The pass reports its cursor beside the entry, so it is written in here; start and cursor
    // read it only from the entry.
    entries.insert_or_assign(name, pass.entry.setting("cursor", GroupJSON::integer(pass.cursor)));
}

std::optional<std::int64_t> ChannelMemory::cursor(const std::string& name) const {
    const auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    const GroupJSON* cursor = found->second[std::string_view("cursor")];
    // Nullopt means the channel is not held; 0 means it is held without an integer cursor, or with
    // a cursor of 0.
    return (cursor != nullptr ? cursor->integerValue() : std::nullopt).value_or(0);
}

std::optional<GroupJSON> ChannelMemory::entry(const std::string& name) const {
    const auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    return found->second.copy();
}

void ChannelMemory::forget(const std::string& name) { entries.erase(name); }

void ChannelMemory::remember(const std::string& name, const std::vector<std::string>& admins, std::int64_t seq) {
    const auto found = entries.find(name);
    // Writers are remembered only for a channel that is already held. Making an entry here would
    // leave one without title or cursor.
    if (found == entries.end()) return;
    GroupJSON::Items logins;
    for (const std::string& login : admins) logins.push_back(GroupJSON::string(login));
    found->second = std::move(found->second)
                        .setting("admins", GroupJSON::array(std::move(logins)))
                        .setting("admins_seq", GroupJSON::integer(seq));
}

}  // namespace qel
