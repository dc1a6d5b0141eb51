/*
 * Builds the board's tiles from two sources, the catalogued cloud copies and the chat files on
 * this device, and answers questions about the finished list. things() joins the sources by a
 * shared text key, and one set of used ids stops the second source from repeating a tile the first
 * has made. people(), shown() and zone() read that list in its given order, and move() turns a
 * tile's place and flags into the meaning of a drag.
 */
#include "QELChatUI/Horizon/HorizonBoard.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace qel {

namespace {

// Words in these lists must be lower case, as extension() folds A to Z before the search. Each
// array size must equal its count of words: a spare slot would hold an empty word and match names
// without an extension.
constexpr std::array<std::string_view, 11> photos = {"jpg", "jpeg", "png", "webp", "gif", "bmp",
                                                     "heic", "heif", "avif", "tif", "tiff"};
constexpr std::array<std::string_view, 7> videos = {"mp4", "mov", "m4v", "avi", "mkv", "webm", "3gp"};
constexpr std::array<std::string_view, 11> sounds = {"mp3", "m4a", "aac", "wav", "caf", "aif",
                                                     "aiff", "flac", "ogg", "opus", "amr"};
constexpr std::array<std::string_view, 18> papers = {"pdf", "doc", "docx", "xls", "xlsx", "ppt",
                                                     "pptx", "pages", "numbers", "key", "txt", "rtf",
                                                     "csv", "md", "json", "xml", "html", "htm"};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
}

constexpr std::string_view accountPrefix = "account:";
// What the mailbox writes for a direct chat: "account:direct:" and the login.
constexpr std::string_view directPrefix = "account:direct:";

// The longer prefix is tested first, since "account:direct:ann" also starts with "account:" and
// would otherwise give "direct:ann". Both "account:ann" and "account:direct:ann" give "ann"; no
// chat, or another prefix, gives no person.
std::optional<std::string> personOf(const HorizonEntry& entry) {
    if (!entry.chat || !entry.chat->starts_with(accountPrefix)) return std::nullopt;
    if (entry.chat->starts_with(directPrefix)) return entry.chat->substr(directPrefix.size());
    return entry.chat->substr(accountPrefix.size());
}

// `gone` wins over `both`: a copy the cloud no longer lists can lie only on the device.
HorizonPlace placeOf(bool gone, bool both) {
    if (gone) return HorizonPlace::phone;
    return both ? HorizonPlace::both : HorizonPlace::cloud;
}

}  // namespace

std::string HorizonKinds::extension(std::string_view name) {
    // Folders are cut off first so that a dot in one does not count: "trip.v2/photo" gives an
    // empty word, "trip.v2/IMG.JPG" gives "jpg".
    const auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string word(name.substr(dot + 1));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return word;
}

HorizonKind HorizonKinds::of(std::string_view name, const std::optional<std::string>& kind) {
    // The stored kind goes before the extension, so a voice note named "a.mp4" is still audio.
    if (kind && *kind == ClassicVoiceNote::kind) return HorizonKind::audio;
    const std::string word = extension(name);
    if (kind && *kind == "image") return HorizonKind::photo;
    if (holds(photos, word)) return HorizonKind::photo;
    if (holds(videos, word)) return HorizonKind::video;
    if (holds(sounds, word)) return HorizonKind::audio;
    if (holds(papers, word)) return HorizonKind::document;
    return HorizonKind::other;
}

std::string HorizonBoard::key(std::string_view person, std::string_view message, std::string_view direction) {
    std::string out;
    out.reserve(person.size() + message.size() + direction.size() + 2);
    out.append(person).append("|").append(message).append("|").append(direction);
    return out;
}

std::string HorizonBoard::key(const ClassicHorizonFile& file) {
    // label() must give the same direction word that catalog entries carry, or things() could not
    // match a file with its entry.
    return key(file.peer, file.message(), label(file.row.direction));
}

std::vector<HorizonThing> HorizonBoard::things(const HorizonCatalog& catalog, const std::set<std::string>& kept,
                                               const std::vector<ClassicHorizonFile>& files,
                                               const std::set<std::string>& gone) {
    // Chat files by message key, a later file replacing an earlier one;
    // each file's key is computed once and reused below.
    std::vector<std::string> keys;
    keys.reserve(files.size());
    std::unordered_map<std::string_view, const ClassicHorizonFile*> index;
    index.reserve(files.size());
    for (const auto& file : files) keys.push_back(key(file));
    // The index holds views into `keys`, so it is filled only after the last push_back; a later
    // change to `keys` could leave those views dangling. Its values point into `files`, which
    // stays untouched during the call.
    for (std::size_t i = 0; i < files.size(); ++i) index[keys[i]] = &files[i];

    std::unordered_set<std::string> used;
    std::vector<HorizonThing> out;
    for (const auto& copy : catalog.copies) {
        const bool isKept = kept.contains(copy.id);
        const bool isGone = gone.contains(copy.id);
        // Without entries there is nothing to match or name, so the whole copy becomes one tile,
        // and only a kept archive can put it on the device.
        if (!copy.entries) {
            HorizonThing t;
            t.id = "copy:" + copy.id;
            t.size = copy.size;
            t.kind = HorizonKind::other;
            t.time = copy.committedAt;
            t.place = placeOf(isGone, isKept);
            t.copy = copy.id;
            t.unknown = true;
            out.push_back(std::move(t));
            continue;
        }
        for (const auto& entry : *copy.entries) {
            const auto person = personOf(entry);
            std::string id = "copy:" + copy.id + ":";
            if (entry.file) {
                id += *entry.file;
            } else {
                id += "m:" + entry.message.value_or("") + ":" + entry.direction.value_or("");
            }
            const ClassicHorizonFile* matched = nullptr;
            // With person, message and direction known, the id no longer names the copy, so the
            // same chat file listed by two copies becomes one tile, that of the first copy. Texts
            // get their own prefix and are not looked up among the device files.
            if (person && entry.message && entry.direction) {
                std::string k = key(*person, *entry.message, *entry.direction);
                if (entry.file) {
                    if (const auto found = index.find(k); found != index.end()) matched = found->second;
                    id = "chat:" + k;
                } else {
                    id = "text:" + k;
                }
            }
            if (!used.insert(id).second) continue;
            HorizonThing t;
            t.id = std::move(id);
            t.name = matched ? matched->info.name : entry.name;
            t.size = entry.size;
            if (!entry.file) {
                t.kind = HorizonKind::message;
            } else if (matched) {
                t.kind = HorizonKinds::of(matched->info.name, matched->info.kind);
            } else {
                t.kind = HorizonKinds::of(entry.name, std::nullopt);
            }
            t.person = person;
            if (person && entry.direction) t.incoming = *entry.direction == "in";
            t.time = entry.time;
            t.thumbnail = matched && matched->info.thumbnail ? matched->info.thumbnail : entry.thumbnail;
            // A matched file, or a copy of one's own with a known partner, counts as having its
            // original here. The next line therefore places it in both even when the archive
            // itself is not kept.
            t.original = matched != nullptr || (copy.own && person.has_value());
            t.place = placeOf(isGone, isKept || t.original);
            if (matched) t.row = matched->row;
            t.copy = copy.id;
            t.file = entry.file;
            t.text = entry.text;
            out.push_back(std::move(t));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string id = "chat:" + keys[i];
        // Skips files whose "chat:" id a copy's entry has already taken in the loop above.
        if (!used.insert(id).second) continue;
        const auto& file = files[i];
        HorizonThing t;
        t.id = std::move(id);
        t.name = file.info.name;
        t.size = file.info.size;
        t.thumbnail = file.info.thumbnail;
        t.kind = HorizonKinds::of(file.info.name, file.info.kind);
        t.person = file.peer;
        t.incoming = file.row.direction == RecordDirection::incoming;
        // Milliseconds become whole seconds to compare with catalog times: 1700000000500 gives
        // 1700000000.
        t.time = file.row.at / 1000;
        t.place = HorizonPlace::phone;
        t.row = file.row;
        t.original = true;
        out.push_back(std::move(t));
    }
    // The id breaks ties so that equal times do not depend on input order: times 50, 70, 50 with
    // ids "b", "c", "a" come out as "c", "a", "b".
    std::stable_sort(out.begin(), out.end(), [](const HorizonThing& a, const HorizonThing& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.id < b.id;
    });
    return out;
}

std::vector<std::string> HorizonBoard::people(const std::vector<HorizonThing>& things) {
    std::vector<std::string> out;
    // The views point into `things`, which outlives this set, so logins are copied only into the
    // result.
    std::unordered_set<std::string_view> seen;
    for (const auto& t : things)
        if (t.person && seen.insert(*t.person).second) out.push_back(*t.person);
    return out;
}

std::vector<HorizonThing> HorizonBoard::shown(const std::vector<HorizonThing>& things, const HorizonFilter& filter) {
    if (filter.which == HorizonFilter::Case::all) return things;
    std::vector<HorizonThing> out;
    for (const auto& t : things) {
        // `own` means tiles without a person; a tile with an empty login still has one and is left
        // out.
        const bool keep = filter.which == HorizonFilter::Case::own ? !t.person.has_value()
                                                                    : (t.person && *t.person == filter.login);
        if (keep) out.push_back(t);
    }
    return out;
}

std::vector<HorizonThing> HorizonBoard::zone(const std::vector<HorizonThing>& things, HorizonPlace place) {
    std::vector<HorizonThing> out;
    for (const auto& t : things)
        if (t.place == place) out.push_back(t);
    return out;
}

HorizonMove HorizonBoard::move(const HorizonThing& thing, bool up) {
    // A copy not looked into can only be fetched down from the cloud; every other drag leaves it
    // alone.
    if (thing.unknown) return !up && thing.place == HorizonPlace::cloud ? HorizonMove::download : HorizonMove::stay;
    switch (thing.place) {
    case HorizonPlace::cloud: return up ? HorizonMove::stay : HorizonMove::download;
    // Down takes the item out of the cloud. Up depends on what the device holds: the chat
    // original, or only a kept archive that can be released.
    case HorizonPlace::both:
        if (!up) return HorizonMove::cloudRemoval;
        return thing.original ? HorizonMove::chatOriginal : HorizonMove::release;
    // Upload needs the stored message, so a tile whose copy is gone and which matched no chat file
    // stays.
    case HorizonPlace::phone: return up && thing.row ? HorizonMove::upload : HorizonMove::stay;
    }
    return HorizonMove::stay;
}

}  // namespace qel
