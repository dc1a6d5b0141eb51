/*
 * Keeps a list of canvas invitations and turns it into JSON bytes and back. A row with a key is
 * open; taking the key away closes it while the row stays, so a later message cannot open the same
 * sid again. receive applies an incoming message to the rows under limits on rows, open rows and
 * admissions. It removes no old entries itself, so trim has to run beforehand for those limits to
 * cover just the current window. resultSID and announcesCanvas judge other JSON values and touch
 * no rows.
 */
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <algorithm>
#include <set>

namespace qel {

namespace {

// The book nests three levels: the object, its rows array and each row's object.
constexpr int storedDepth = 8;
constexpr std::size_t storedLimit = 1'000'000;

[[noreturn]] void malformed() { throw CanvasError(CanvasError::Code::malformed); }

StrictJSONValue text(std::string value) { return StrictJSONValue::makeString(std::move(value)); }

// A member the reader requires, of the wanted case.
const StrictJSONValue& required(const StrictJSONObject& object, std::string_view key) {
    // Only absence is refused here; a null member is handed on and left to the typed readers
    // below.
    const StrictJSONValue* value = object.find(key);
    if (value == nullptr) malformed();
    return *value;
}

std::int64_t integerOf(const StrictJSONValue& value) {
    const std::string* literal = value.numberText();
    if (literal == nullptr) malformed();
    const std::optional<std::int64_t> n = CanvasWire::integer(*literal);
    if (!n) malformed();
    return *n;
}

std::string stringOf(const StrictJSONValue& value) {
    const std::string* s = value.stringValue();
    if (s == nullptr) malformed();
    return *s;
}

bool boolOf(const StrictJSONValue& value) {
    const std::optional<bool> b = value.boolValue();
    if (!b) malformed();
    return *b;
}

// An optional member: absent (or null) reads as none.
const StrictJSONValue* optional(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    if (value == nullptr || value->isNull()) return nullptr;
    return value;
}

// Background and key may be absent, and a row without a key is a closed one. The key is read
// through a pointer rather than stringOf, which would leave one more plain copy of it outside the
// tree that decode wipes.
CanvasInviteBook::Row decodeRow(const StrictJSONValue& value) {
    const StrictJSONObject* object = value.objectValue();
    if (object == nullptr) malformed();
    CanvasInviteBook::Row row;
    row.sid = stringOf(required(*object, "sid"));
    row.host = boolOf(required(*object, "host"));
    row.created = integerOf(required(*object, "created"));
    row.server = stringOf(required(*object, "server"));
    if (const StrictJSONValue* background = optional(*object, "background")) row.background = stringOf(*background);
    if (const StrictJSONValue* key = optional(*object, "key")) {
        const std::string* text = key->stringValue();
        if (text == nullptr) malformed();
        row.key.emplace(text->data(), text->size());
    }
    return row;
}

bool lowerHex(std::string_view text, std::size_t digits) {
    return text.size() == digits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Feature words and server names: a-z, 0-9 and "-".
bool word(std::string_view text, std::size_t most) {
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Compares the number's text as written, so 1.0 does not match "1".
bool numberIs(const StrictJSONValue* value, std::string_view literal) {
    return value != nullptr && value->numberText() != nullptr && *value->numberText() == literal;
}

}  // namespace

// Absent optionals are left out rather than written as null. A closed row is therefore stored
// without "key" and decode brings it back closed. Rows keep their order, on which the choice of
// the row to close in receive depends.
PlainString CanvasInviteBook::encode() const {
    StrictJSONValue::Array rowValues;
    for (const Row& row : rows) {
        StrictJSONObject o;
        o.insert("sid", text(row.sid));
        o.insert("host", StrictJSONValue::makeBool(row.host));
        o.insert("created", CanvasWire::numberValue(row.created));
        o.insert("server", text(row.server));
        if (row.background) o.insert("background", text(*row.background));
        if (row.key) o.insert("key", text(std::string(row.key->data(), row.key->size())));
        rowValues.push_back(StrictJSONValue::makeObject(std::move(o)));
    }
    StrictJSONValue::Array times;
    for (std::int64_t t : admitted) times.push_back(CanvasWire::numberValue(t));
    StrictJSONObject book;
    book.insert("fingerprint", text(fingerprint));
    book.insert("capabilityAt", CanvasWire::numberValue(capabilityAt));
    book.insert("supported", StrictJSONValue::makeBool(supported));
    book.insert("rows", StrictJSONValue::makeArray(std::move(rowValues)));
    book.insert("admitted", StrictJSONValue::makeArray(std::move(times)));
    if (createdAt) book.insert("createdAt", CanvasWire::numberValue(*createdAt));
    // The tree's copies of the secrets go wiped with it.
    const CanvasWire::WipeTreeOnExit wipe{book};
    // The bytes are built before the wipe's destructor runs, and under the same limit that decode
    // checks first.
    return CanvasWire::plainBytes(book, storedLimit);
}

CanvasInviteBook CanvasInviteBook::decode(ByteView stored) {
    if (stored.size() > storedLimit) malformed();
    StrictJSONObject object;
    // Bound to the still empty object before parsing, so the filled tree is wiped on every way
    // out, including the malformed throws below.
    const CanvasWire::WipeTreeOnExit wipe{object};
    try {
        object = StrictJSON::object(stored, storedDepth);
    } catch (...) {
        // Whatever the parser threw, the caller sees the one malformed code.
        malformed();
    }
    CanvasInviteBook book;
    book.fingerprint = stringOf(required(object, "fingerprint"));
    book.capabilityAt = integerOf(required(object, "capabilityAt"));
    book.supported = boolOf(required(object, "supported"));
    const StrictJSONValue::Array* rowValues = required(object, "rows").arrayValue();
    if (rowValues == nullptr) malformed();
    for (const StrictJSONValue& value : *rowValues) book.rows.push_back(decodeRow(value));
    const StrictJSONValue::Array* times = required(object, "admitted").arrayValue();
    if (times == nullptr) malformed();
    for (const StrictJSONValue& value : *times) book.admitted.push_back(integerOf(value));
    if (const StrictJSONValue* created = optional(object, "createdAt")) book.createdAt = integerOf(*created);
    return book;
}

void CanvasInviteBook::trim(std::int64_t now) {
    // Both bounds are inclusive: a row created exactly lifetimeMS ago stays. receive admits
    // messages by the same bounds, so a row it has just added is not dropped by a trim at the same
    // time.
    std::erase_if(rows, [&](const Row& row) { return row.created < now - lifetimeMS || row.created > now + aheadMS; });
    std::erase_if(admitted, [&](std::int64_t t) { return t < now - admissionWindowMS; });
}

// Closed rows don't count; null means that nothing is open. On a tie the earlier row wins: of open
// rows created at 5, 9 and 9, the second is returned. The pointer goes into rows and does not
// outlive a change to that vector.
const CanvasInviteBook::Row* CanvasInviteBook::newest() const {
    const Row* best = nullptr;
    for (const Row& row : rows) {
        if (!row.key) continue;
        if (best == nullptr || row.created > best->created) best = &row;
    }
    return best;
}

const CanvasInviteBook::Row* CanvasInviteBook::find(std::string_view sid) const {
    for (const Row& row : rows) {
        if (row.sid == sid) return &row;
    }
    return nullptr;
}

CanvasInviteBook::Row* CanvasInviteBook::find(std::string_view sid) {
    for (Row& row : rows) {
        if (row.sid == sid) return &row;
    }
    return nullptr;
}

// Returns the sid of the row it added or closed, and nothing when the book is unchanged. Every
// check that throws malformed comes before the first change, so a malformed message leaves the
// book as it was. A message that is well formed but not acceptable here, such as one with another
// "q" or an unknown "op", is ignored without an error.
std::optional<std::string> CanvasInviteBook::receive(const StrictJSONObject& payload, std::int64_t at,
                                                     std::int64_t now, const std::optional<std::string>& live) {
    if (at < now - lifetimeMS || at > now + aheadMS) return std::nullopt;
    if (!numberIs(payload.find("q"), "1")) return std::nullopt;
    const StrictJSONValue* sidValue = payload.find("sid");
    if (sidValue == nullptr || sidValue->stringValue() == nullptr) malformed();
    const std::string sid = *sidValue->stringValue();
    (void)Hex::decode(sid, 16);
    Row* row = find(sid);

    const StrictJSONValue* op = payload.find("op");
    const std::string* opText = op == nullptr ? nullptr : op->stringValue();
    if (opText != nullptr && *opText == "closed") {
        // Only the other side's open invitation can be closed this way; a repeated "closed" finds
        // no key and changes nothing.
        if (row == nullptr || row->host || !row->key) return std::nullopt;
        row->key.reset();
        return sid;
    }
    if (opText == nullptr || *opText != "open") return std::nullopt;

    const StrictJSONValue* keyValue = payload.find("key");
    if (keyValue == nullptr || keyValue->stringValue() == nullptr) malformed();
    const PlainString key(keyValue->stringValue()->data(), keyValue->stringValue()->size());
    {
        // Decoded only to check the key, which is stored as text; the raw bytes are wiped at once.
        Bytes raw = Hex::decode(std::string_view(key.data(), key.size()), 32);
        Secret::wipe(raw);
    }
    const StrictJSONValue* srvValue = payload.find("srv");
    if (srvValue == nullptr || srvValue->stringValue() == nullptr) malformed();
    const std::string server = *srvValue->stringValue();
    if (!word(server, 16)) return std::nullopt;

    std::optional<std::string> background;
    if (const StrictJSONValue* base = payload.find("base"); base != nullptr && !base->isNull()) {
        const StrictJSONObject* fields = base->objectValue();
        if (fields == nullptr) return std::nullopt;
        const std::set<std::string> expected{"sha", "size", "w", "h"};
        // The equal count together with the name check below refuses both extra and missing
        // members.
        if (fields->size() != expected.size()) malformed();
        for (const std::string& name : fields->keys()) {
            if (!expected.contains(name)) malformed();
        }
        const StrictJSONValue* sha = fields->find("sha");
        if (sha == nullptr || sha->stringValue() == nullptr) malformed();
        (void)Hex::decode(*sha->stringValue(), 32);
        const StrictJSONValue* size = fields->find("size");
        if (size == nullptr || size->numberText() == nullptr) malformed();
        const std::optional<std::int64_t> bytes = CanvasWire::integer(*size->numberText());
        if (!bytes || *bytes < 1 || *bytes > maxBackgroundBytes) malformed();
        // Another sheet size ignores the invitation, while a wrong hash or byte count above is
        // malformed.
        if (!numberIs(fields->find("w"), "1600") || !numberIs(fields->find("h"), "1200")) return std::nullopt;
        background = *sha->stringValue();
    }

    if (row != nullptr) {
        // Closed rows stay closed, and a message no newer than the row is ignored: with created at
        // 5000, one at 5000 does nothing, while one at 5001 goes on to the comparison below.
        if (row->host || !row->key || row->created >= at || admitted.size() >= admissionsPerWindow) {
            return std::nullopt;
        }
        // A newer repeat with the same content uses up no admission and leaves the row's created
        // time alone.
        if (*row->key == key && row->server == server && row->background == background) return std::nullopt;
        // The invitation changed under the same sid: it is closed, not replaced.
        admitted.push_back(now);
        row->key.reset();
        return sid;
    }
    // Closed rows count towards maxRows too, so closing one makes no space here; only removing it
    // does.
    if (rows.size() >= maxRows || admitted.size() >= admissionsPerWindow) return std::nullopt;
    // The user's own open invitations are counted as well, although they are never picked for
    // closing below.
    const auto open = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.key.has_value(); });
    if (static_cast<std::size_t>(open) >= maxOpen) {
        // Never the user's own invitation nor the room in use: the host's
        // close of those must still reach the peer.
        auto evict = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
            return r.key && !r.host && (!live || r.sid != *live);
        });
        // All open rows are the user's own or the live one, so the new invitation is refused
        // instead.
        if (evict == rows.end()) return std::nullopt;
        // The first match in list order gives way. It loses its key but keeps its row, and the
        // returned sid names the new invitation, not this one.
        evict->key.reset();
    }
    rows.push_back(Row{sid, false, at, server, background, key});
    admitted.push_back(now);
    return sid;
}

// Gives nothing for any departure from the expected form instead of throwing. "by" is required but
// may be empty, "more" may be absent, and both are only checked: just the sid is returned.
std::optional<std::string> CanvasInviteBook::resultSID(const StrictJSONObject& object) {
    for (const std::string& name : object.keys()) {
        if (name != "sid" && name != "by" && name != "more") return std::nullopt;
    }
    const StrictJSONValue* sid = object.find("sid");
    if (sid == nullptr || sid->stringValue() == nullptr || !lowerHex(*sid->stringValue(), 32)) return std::nullopt;
    const StrictJSONValue* by = object.find("by");
    if (by == nullptr || by->arrayValue() == nullptr || by->arrayValue()->size() > 16) return std::nullopt;
    std::set<std::string> logins;
    for (const StrictJSONValue& login : *by->arrayValue()) {
        const std::string* name = login.stringValue();
        // insert reports false for a login already in the set, so a list naming the same login
        // twice is refused.
        if (name == nullptr || !AccountLogin::isNormal(*name) || !logins.insert(*name).second) return std::nullopt;
    }
    if (const StrictJSONValue* more = object.find("more")) {
        if (more->numberText() == nullptr) return std::nullopt;
        const std::optional<std::int64_t> n = CanvasWire::integer(*more->numberText());
        if (!n || *n < 1 || *n > 1'048'576) return std::nullopt;
    }
    return *sid->stringValue();
}

// One bad entry spoils the whole list, so the loop goes on after a match: ["canvas-1", "Voice"]
// gives false because of the capital letter.
bool CanvasInviteBook::announcesCanvas(const StrictJSONValue* features) {
    if (features == nullptr || features->arrayValue() == nullptr) return false;
    const StrictJSONValue::Array& list = *features->arrayValue();
    if (list.empty() || list.size() > 64) return false;
    bool canvas = false;
    for (const StrictJSONValue& feature : list) {
        const std::string* name = feature.stringValue();
        if (name == nullptr || !word(*name, 32)) return false;
        canvas = canvas || *name == "canvas-1";
    }
    return canvas;
}

}  // namespace qel
