/*
 * Keeps a group's transcript in memory and turns it into stored JSON and back. On the way in,
 * decode builds each record through small typed readers that throw the storage error at the first
 * value that does not fit; on the way out, encode writes the same keys from the same fields. The
 * transcript's changes work on one list ordered by time, which insertion, the unread count and the
 * trim rely on. Reactions are settled by GroupReactions on a copy of the record, which replaces
 * the original only when the reaction is taken.
 */
#include "QELClassicMessaging/Groups/Store/GroupChatFile.h"

#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELWire/Binary.h"
#include "QELWire/PlainJSONReader.h"
#include "QELWire/Secret.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace qel {
namespace {

// The stored text holds file keys and letter payloads: it is read and
// written through a tree whose strings and containers wipe what they
// release, members kept in the order they were written.
using json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, PlainString, bool, std::int64_t, std::uint64_t,
                                  double, WipingAllocator>;
using ordered_json = json;
using Status = ClassicGroupRecord::Status;

// Serves both directions, so a spelling changed here makes files already stored with the old one
// unreadable. A new status needs a row and a higher count, or its records cannot be read back.
constexpr std::array<std::pair<Status, std::string_view>, 6> statuses{{
    {Status::received, "received"},
    {Status::queued, "queued"},
    {Status::waiting, "waiting"},
    {Status::sent, "sent"},
    {Status::failed, "failed"},
    {Status::note, "note"},
}};

[[noreturn]] void storage() { throw GroupStoreError(GroupStoreError::Code::storage); }

// The pointer leads into the tree and is valid only while the object lives unchanged.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) storage();
    return *value;
}

const PlainString& plain(const json& value) {
    if (!value.is_string()) storage();
    return value.get_ref<const PlainString&>();
}

// Copies by pointer and length because the tree's string has another allocator and is a different
// type from std::string.
std::string text(const json& value) {
    const PlainString& held = plain(value);
    return std::string(held.data(), held.size());
}

// Stays in the wiping string type all the way, unlike text, so a file key gets no copy in an
// ordinary string.
PlainString secretText(const json& value) { return plain(value); }

bool flag(const json& value) {
    if (!value.is_boolean()) storage();
    return value.get<bool>();
}

std::int64_t signed64(const json& value) {
    if (!value.is_number_integer()) storage();
    // is_number_integer also holds for unsigned values, and those above the signed maximum would
    // come out negative: 9223372036854775808 would read as the lowest int64_t. They are refused
    // instead.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        storage();
    }
    return value.get<std::int64_t>();
}

// A negative number is held as signed and a fraction as a double, so -1 and 5.0 are both refused
// here.
std::uint64_t unsigned64(const json& value) {
    if (!value.is_number_unsigned()) storage();
    return value.get<std::uint64_t>();
}

std::uint32_t unsigned32(const json& value) {
    const std::uint64_t number = unsigned64(value);
    // Without this test the cast would drop the high bits: 4294967296 would become 0.
    if (number > std::numeric_limits<std::uint32_t>::max()) storage();
    return static_cast<std::uint32_t>(number);
}

Bytes bytes(const json& value) {
    try {
        return Base64::decode(plain(value));
    } catch (const GroupStoreError&) {
        throw;
    } catch (...) {
        storage();
    }
}

// The decoded bytes go straight into wiping storage; the one plain buffer
// the decoder fills is wiped.
PlainBytes secretBytes(const json& value) {
    Bytes decoded = bytes(value);
    // The returned copy is built before this guard's destructor runs, so the wipe does not touch
    // the result.
    const WipeOnExit wipe{decoded};
    return PlainBytes(decoded.begin(), decoded.end());
}

// Only an absent key gives none. A key that is present goes to the reader, so "ended": null is a
// storage error and not an absent value.
template <typename T, typename Read>
std::optional<T> optional(const json& object, const char* key, Read read) {
    const json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return read(*value);
}

GroupRecordReaction reaction(const json& value) {
    if (!value.is_object()) storage();
    GroupRecordReaction out;
    out.author = text(required(value, "author"));
    const json& e = required(value, "e");
    if (!e.is_array()) storage();
    // An empty array is accepted and gives a reaction without scalars.
    for (const json& scalar : e) out.e.push_back(unsigned32(scalar));
    out.t = unsigned64(required(value, "t"));
    out.i = text(required(value, "i"));
    return out;
}

// Reads the keys that written puts out. A field added to one must be added to the other, as an
// optional if files stored without it are still to be read.
ClassicGroupRecord record(const json& value) {
    if (!value.is_object()) storage();
    ClassicGroupRecord out;
    out.id = text(required(value, "id"));
    out.author = text(required(value, "author"));
    out.outgoing = flag(required(value, "outgoing"));
    out.kind = text(required(value, "kind"));
    out.text = text(required(value, "text"));
    out.size = optional<std::int64_t>(value, "size", signed64);
    out.at = signed64(required(value, "at"));
    const std::optional<Status> status = ClassicGroupRecord::statusNamed(text(required(value, "status")));
    if (!status) storage();
    out.status = *status;
    out.failure = optional<std::string>(value, "failure", text);
    out.epoch = optional<std::uint32_t>(value, "epoch", unsigned32);
    out.blob = optional<Bytes>(value, "blob", bytes);
    out.need = optional<std::uint32_t>(value, "need", unsigned32);
    out.needAt = optional<std::int64_t>(value, "needAt", signed64);
    out.payload = optional<PlainBytes>(value, "payload", secretBytes);
    out.reactions = optional<std::vector<GroupRecordReaction>>(value, "reactions", [](const json& list) {
        if (!list.is_array()) storage();
        std::vector<GroupRecordReaction> reactions;
        for (const json& item : list) reactions.push_back(reaction(item));
        return reactions;
    });
    out.fileBlob = optional<std::string>(value, "fileBlob", text);
    out.fileKey = optional<PlainString>(value, "fileKey", secretText);
    out.fileSHA = optional<std::string>(value, "fileSHA", text);
    out.fileKind = optional<std::string>(value, "fileKind", text);
    return out;
}

json textValue(std::string_view text) { return json(PlainString(text)); }

template <typename T>
void put(ordered_json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// For a text this overload wins over the template, being an equal match that is not a template; it
// moves the characters into the tree's own string type.
void put(ordered_json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = textValue(*value);
}

void put(ordered_json& object, const char* key, const std::optional<PlainString>& value) {
    if (value) object[key] = *value;
}

// Serves the ordinary and the wiping byte type alike. The Base64 text is an ordinary string, so it
// is wiped once the tree holds its copy.
template <class Data>
void putBytes(ordered_json& object, const char* key, const std::optional<Data>& value) {
    if (!value) return;
    std::string spelled = Base64::encode(*value);  // written at its final size
    const WipeTextOnExit wipe{spelled};
    object[key] = textValue(spelled);
}

// The tree keeps insertion order, so the order of these statements is the order of keys in the
// file.
ordered_json written(const ClassicGroupRecord& r) {
    ordered_json out = ordered_json::object();
    out["id"] = textValue(r.id);
    out["author"] = textValue(r.author);
    out["outgoing"] = r.outgoing;
    out["kind"] = textValue(r.kind);
    out["text"] = textValue(r.text);
    put(out, "size", r.size);
    out["at"] = r.at;
    out["status"] = textValue(ClassicGroupRecord::statusText(r.status));
    put(out, "failure", r.failure);
    put(out, "epoch", r.epoch);
    putBytes(out, "blob", r.blob);
    put(out, "need", r.need);
    put(out, "needAt", r.needAt);
    putBytes(out, "payload", r.payload);
    // A list that is present but empty is written as [], so it comes back as an empty list and the
    // record still compares equal to the one stored.
    if (r.reactions) {
        ordered_json list = ordered_json::array();
        for (const GroupRecordReaction& reaction : *r.reactions) {
            ordered_json item = ordered_json::object();
            item["author"] = textValue(reaction.author);
            ordered_json e = ordered_json::array();
            for (const std::uint32_t scalar : reaction.e) e.push_back(scalar);
            item["e"] = std::move(e);
            item["t"] = reaction.t;
            item["i"] = textValue(reaction.i);
            list.push_back(std::move(item));
        }
        out["reactions"] = std::move(list);
    }
    put(out, "fileBlob", r.fileBlob);
    put(out, "fileKey", r.fileKey);
    put(out, "fileSHA", r.fileSHA);
    put(out, "fileKind", r.fileKind);
    return out;
}

}  // namespace

std::string_view ClassicGroupRecord::statusText(Status which) noexcept {
    for (const auto& [value, spelled] : statuses) {
        if (value == which) return spelled;
    }
    return {};
}

// An unknown name gives none, which the record reader turns into a storage error instead of
// falling back to a default status.
std::optional<Status> ClassicGroupRecord::statusNamed(std::string_view name) noexcept {
    for (const auto& [value, spelled] : statuses) {
        if (spelled == name) return value;
    }
    return std::nullopt;
}

// Sets what every record has; the remaining optional fields start absent and are filled in by the
// caller.
ClassicGroupRecord::ClassicGroupRecord(std::string id_, std::string author_, bool outgoing_, std::string kind_,
                                       std::string text_, std::optional<std::int64_t> size_, std::int64_t at_,
                                       Status status_)
    : id(std::move(id_)),
      author(std::move(author_)),
      outgoing(outgoing_),
      kind(std::move(kind_)),
      text(std::move(text_)),
      size(size_),
      at(at_),
      status(status_) {}

bool ClassicGroupRecord::takesReactions() const noexcept {
    return GroupReactions::takes(kind, outgoing, status == Status::sent);
}

std::optional<ClassicGroupRecord> ClassicGroupRecord::reacting(std::string_view who, std::vector<std::uint32_t> e,
                                                               std::uint64_t t, std::string_view i,
                                                               std::uint64_t nowMS) const {
    // Stands in for an absent list, so both cases pass by reference without a copy.
    static const std::vector<GroupRecordReaction> none;
    auto next = GroupReactions::reacting(reactions ? *reactions : none, who, std::move(e), t, i, nowMS);
    if (!next) return std::nullopt;
    ClassicGroupRecord out = *this;
    out.reactions = std::move(*next);
    return out;
}

std::vector<ClassicReactionChip> ClassicGroupRecord::chips(std::string_view me) const {
    if (!reactions) return {};
    return GroupReactions::chips(*reactions, me);
}

GroupChatFile::GroupChatFile(std::string title_, std::optional<std::string> ended_,
                             std::vector<ClassicGroupRecord> records_)
    : title(std::move(title_)), ended(std::move(ended_)), records(std::move(records_)) {}

// The id check comes first, so a letter that arrives twice leaves the list unchanged. The cap is
// not applied here.
bool GroupChatFile::add(ClassicGroupRecord record) {
    const auto same = [&](const ClassicGroupRecord& r) { return r.id == record.id; };
    if (std::any_of(records.begin(), records.end(), same)) return false;
    // Looks for the first strictly later record: with times 10, 20, 20, 30, a new 20 goes just
    // before the 30, so records of equal time stay in order of arrival.
    const auto later = std::find_if(records.begin(), records.end(),
                                    [&](const ClassicGroupRecord& r) { return r.at > record.at; });
    records.insert(later, std::move(record));
    return true;
}

bool GroupChatFile::keep(ClassicGroupRecord record) {
    // Copied because the record is moved away before the id is searched for again.
    const std::string id = record.id;
    if (!add(std::move(record))) return false;
    // Older than every record the cap keeps: it goes with the trim of this
    // same change, so it is never shown and must not count as unread.
    const std::size_t trimmed = records.size() > mostRecords ? records.size() - mostRecords : 0;
    // With 1000 newer records already there, the new one lands at index 0 of 1001. One is to be
    // trimmed, so the search starts at index 1, misses it and it is not counted.
    const auto kept = std::find_if(records.begin() + static_cast<std::ptrdiff_t>(trimmed), records.end(),
                                   [&](const ClassicGroupRecord& r) { return r.id == id; });
    if (kept == records.end()) return false;
    unread = unread.value_or(0) + 1;
    return true;
}

// Cuts from the front, which is the oldest end only because the list is ordered by time: 1003
// records lose the first three.
void GroupChatFile::trim() {
    if (records.size() <= mostRecords) return;
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() - mostRecords));
}

void GroupChatFile::markRead() {
    if (unread) unread = 0;
}

void GroupChatFile::end(const std::string& text, ClassicGroupRecord note) {
    ended = text;
    for (ClassicGroupRecord& r : records) {
        // Sent and received records keep their status, and one that failed earlier keeps its own
        // failure text.
        if (r.outgoing && (r.status == Status::queued || r.status == Status::waiting)) {
            r.status = Status::failed;
            r.failure = text;
        }
    }
    // The result is ignored: ending the group again with a note of the same id adds no second
    // note.
    add(std::move(note));
}

// Puts the record in the old one's position without sorting again, so a changed `at` can break the
// order that add and trim depend on.
bool GroupChatFile::replace(ClassicGroupRecord record) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const ClassicGroupRecord& r) { return r.id == record.id; });
    if (found == records.end()) return false;
    *found = std::move(record);
    return true;
}

bool GroupChatFile::react(std::string_view id, std::string_view me, std::vector<std::uint32_t> e, std::uint64_t t,
                          std::string_view i, std::uint64_t nowMS) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const ClassicGroupRecord& r) { return r.id == id; });
    if (found == records.end()) return false;
    // Built aside, so a refused reaction leaves the stored record as it was.
    std::optional<ClassicGroupRecord> next = found->reacting(me, std::move(e), t, i, nowMS);
    if (!next) return false;
    *found = std::move(*next);
    return true;
}

// `author` is who wrote the record and `sender` is who reacts to it. The author must match as well
// as the id, so a letter naming the right id with another author changes nothing.
bool GroupChatFile::reactionReceived(std::string_view id, std::string_view author, std::string_view sender,
                                     std::vector<std::uint32_t> e, std::uint64_t t, std::string_view i,
                                     std::uint64_t nowMS) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const ClassicGroupRecord& r) { return r.id == id; });
    if (found == records.end()) return false;
    if (found->kind == "note" || found->author != author) return false;
    if (found->outgoing && found->status != Status::sent) return false;
    std::optional<ClassicGroupRecord> next = found->reacting(sender, std::move(e), t, i, nowMS);
    if (!next) return false;
    *found = std::move(*next);
    return true;
}

PlainString GroupChatFile::encode() const {
    ordered_json out = ordered_json::object();
    out["title"] = textValue(title);
    if (ended) out["ended"] = textValue(*ended);
    ordered_json list = ordered_json::array();
    for (const ClassicGroupRecord& r : records) list.push_back(written(r));
    out["records"] = std::move(list);
    if (unread) out["unread"] = *unread;
    // dump throws by default when a string is not valid UTF-8, so such a transcript yields no text
    // at all.
    return out.dump();
}

// One bad record refuses the whole file; no partial transcript is returned. Unknown keys are not
// carried along, so they are gone after the next encode.
GroupChatFile GroupChatFile::decode(std::string_view stored) {
    const std::optional<json> read = readPlainJSON<json>(stored);
    if (!read || !read->is_object()) storage();
    const json& value = *read;
    GroupChatFile out;
    out.title = text(required(value, "title"));
    out.ended = optional<std::string>(value, "ended", text);
    const json& list = required(value, "records");
    if (!list.is_array()) storage();
    out.records.reserve(list.size());
    // Records are taken in stored order and not sorted, so the order by time holds because encode
    // wrote the list as it stood.
    for (const json& item : list) out.records.push_back(record(item));
    out.unread = optional<std::int64_t>(value, "unread", signed64);
    return out;
}

}  // namespace qel
