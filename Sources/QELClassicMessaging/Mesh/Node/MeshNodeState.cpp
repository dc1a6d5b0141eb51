/*
 * Turns the mesh node's lasting state into JSON and back, and keeps the message history within a
 * count limit and a byte limit. A whole state is encoded through Writer, which joins the encodings
 * of its parts in one wiping buffer, while a single message is built with OrderedJSON. Decoding
 * takes the same parts in turn and reports malformed input as MeshNodeError storage, whichever
 * layer noticed it. appendHistory measures messages with the encoder that later writes them, so
 * its byte count equals the length of the messages array in the encoded state.
 */
#include "QELClassicMessaging/Mesh/Node/MeshNodeState.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELWire/Binary.h"
#include "QELWire/OrderedJSON.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qel {

namespace {

[[noreturn]] void fail() { throw MeshNodeError(MeshNodeError::Code::storage); }

// Whole numbers below 1e15 in size come out without fraction or exponent, so 1700000000 stays
// 1700000000. Other values get 17 significant digits, enough for strtod to give back the same
// double. NaN and infinity have no JSON form and throw.
Bytes numberText(double v) {
    if (!std::isfinite(v)) fail();
    char text[32];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        std::snprintf(text, sizeof text, "%.17g", v);
    }
    return bytesOf(text);
}

// The strict counterpart of numberText: the value must be a JSON number and strtod must use up its
// whole text. A literal too large for a double, such as 1e999, reads as infinity and throws.
double numberOf(const OrderedJSON& json, std::string_view key) {
    if (json.kind(key) != OrderedJSON::Kind::number) fail();
    const std::string text(textOf(*json.value(key)));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) fail();
    return v;
}

// Writes the document straight into one wiping buffer, so that neither
// the keys it holds nor the copies its growth leaves stay in freed memory.
class Writer {
public:
    void raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void byte(char c) { out_.push_back(static_cast<std::uint8_t>(c)); }
    // `"key":`, after a comma unless it opens its object.
    void key(std::string_view name, bool first) {
        if (!first) byte(',');
        raw(OrderedJSON::quoted(name));
        byte(':');
    }
    PlainBytes take() { return std::move(out_); }

private:
    PlainBytes out_;
};

// Pair records report bad text as MeshPairError; callers of decodeJSON are to see MeshNodeError
// storage instead.
MeshPairRecord recordOf(ByteView text) {
    try {
        return MeshPairRecord::decodeJSON(text);
    } catch (const MeshPairError&) {
        fail();
    }
}

}  // namespace

// The direction is part of the id, so a sent and a received message with equal wireID stay apart.
// With peerID p and wireID bytes 01 02, the first gives p/out/AQI= and the second p/in/AQI=.
std::string MeshNodeMessage::id() const { return peerID + (outgoing ? "/out/" : "/in/") + Base64::encode(wireID); }

Bytes MeshNodeMessage::encodeJSON() const {
    OrderedJSON json;
    json.setString("wireID", Base64::encode(wireID));
    json.setString("peerID", peerID);
    json.setString("text", text);
    json.setBoolean("outgoing", outgoing);
    json.setBoolean("delivered", delivered);
    json.set("time", numberText(time));
    json.setBoolean("expired", expired);
    // Left out when unset, and decodeJSON accepts its absence. appendHistory does not free an
    // entry without it.
    if (recordedAt) json.set("recordedAt", numberText(*recordedAt));
    json.set("nextTry", numberText(nextTry));
    json.setInteger("attempts", attempts);
    return json.encode();
}

MeshNodeMessage MeshNodeMessage::decodeJSON(ByteView text) {
    try {
        const OrderedJSON json = OrderedJSON::parse(text, 4);
        MeshNodeMessage m;
        const auto wire = json.string("wireID");
        const auto peer = json.string("peerID");
        const auto body = json.string("text");
        const auto outgoing = json.boolean("outgoing");
        const auto delivered = json.boolean("delivered");
        const auto expired = json.boolean("expired");
        if (!wire || !peer || !body || !outgoing || !delivered || !expired) fail();
        m.wireID = Base64::decode(*wire);
        m.peerID = *peer;
        m.text = *body;
        m.outgoing = *outgoing;
        m.delivered = *delivered;
        m.expired = *expired;
        m.time = numberOf(json, "time");
        if (json.contains("recordedAt")) m.recordedAt = numberOf(json, "recordedAt");
        m.nextTry = numberOf(json, "nextTry");
        const double attempts = numberOf(json, "attempts");
        // Tested as a double before the cast: 2.5, -1 and 2e15 are refused, so the conversion to
        // long long is exact and cannot overflow.
        if (attempts != std::floor(attempts) || attempts < 0 || attempts > 1e15) fail();
        m.attempts = static_cast<long long>(attempts);
        return m;
    } catch (const MeshNodeError&) {
        // Errors raised by fail() pass through unchanged; the handler below turns the remaining
        // standard exceptions into storage.
        throw;
    } catch (const std::exception&) {
        fail();
    }
}

// The identity and the pair records are duplicated through their own copy(), while messages and
// replayIDs are copied by plain assignment. An id with an empty earlier list keeps it, because the
// lookup in out.earlier creates the entry before the inner loop runs.
MeshNodeState MeshNodeState::copy() const {
    MeshNodeState out;
    out.identity = identity.copy();
    for (const auto& [id, record] : pairs) out.pairs.emplace(id, record.copy());
    for (const auto& [id, list] : earlier) {
        auto& entries = out.earlier[id];
        for (const Previous& p : list) entries.push_back({p.record.copy(), p.expires});
    }
    out.messages = messages;
    out.replayIDs = replayIDs;
    return out;
}

void MeshNodeState::appendHistory(MeshNodeMessage message, double now, std::size_t maxCount, std::size_t maxBytes) {
    // Set before measuring, since the recordedAt field adds to the encoded size.
    message.recordedAt = now;
    std::vector<std::size_t> sizes;
    sizes.reserve(messages.size());
    // Starts with the array's two brackets; the commas follow below. Messages of 100 and 120 bytes
    // make 2 + 220 + 1 = 223, and appending one of 80 bytes makes 223 + 80 + 1 = 304.
    std::size_t list = 2;
    for (const MeshNodeMessage& m : messages) {
        sizes.push_back(m.encodeJSON().size());
        list += sizes.back();
    }
    if (!messages.empty()) list += messages.size() - 1;
    const std::size_t item = message.encodeJSON().size();
    std::size_t size = list + item + (messages.empty() ? 0 : 1);
    std::size_t count = messages.size() + 1;
    // Within both limits the count must stay below maxCount before the append.
    auto within = [&] { return count <= maxCount && size <= maxBytes; };
    if (messages.size() < maxCount && size <= maxBytes) {
        messages.push_back(std::move(message));
        return;
    }
    std::vector<bool> freed(messages.size(), false);
    // Walks from the oldest entry and stops as soon as both limits hold, so no more history is
    // lost than needed.
    for (std::size_t i = 0; i < messages.size() && !within(); ++i) {
        const MeshNodeMessage& m = messages[i];
        // An entry stays if it is unfinished, has no recordedAt or is younger than freeAfter; an
        // age of exactly 777600 is enough to go. A skipped entry does not end the walk, so a later
        // one may be freed while an earlier one stays.
        if (!m.finished() || !m.recordedAt || now - *m.recordedAt < freeAfter) continue;
        freed[i] = true;
        --count;
        // Each entry goes with one comma. Freeing the 100-byte message of the example leaves 304 -
        // 101 = 203, which is 2 + 120 + 80 + 1.
        size -= sizes[i] + 1;
    }
    // Thrown before anything is moved out of messages. The new message keeps count at 1 or more,
    // so a maxCount of 0 ends here.
    if (!within()) throw MeshNodeError(MeshNodeError::Code::historyFull);
    std::vector<MeshNodeMessage> kept;
    // Room for everything is taken before the first move, so the pushes below need no allocation
    // that could fail halfway.
    kept.reserve(messages.size() + 1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!freed[i]) kept.push_back(std::move(messages[i]));
    }
    kept.push_back(std::move(message));
    messages = std::move(kept);
}

// Map entries go out in the sorted order of their keys. A time that is not finite makes numberText
// throw, and then no partial text is returned.
PlainBytes MeshNodeState::encodeJSON() const {
    Writer w;
    w.byte('{');
    w.key("identity", true);
    w.raw(identity.encodeJSON());
    w.key("pairs", false);
    w.byte('{');
    bool first = true;
    for (const auto& [id, record] : pairs) {
        w.key(id, first);
        w.raw(record.encodeJSON());
        first = false;
    }
    w.byte('}');
    w.key("earlier", false);
    w.byte('{');
    first = true;
    for (const auto& [id, list] : earlier) {
        w.key(id, first);
        first = false;
        w.byte('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) w.byte(',');
            w.byte('{');
            w.key("record", true);
            w.raw(list[i].record.encodeJSON());
            w.key("expires", false);
            w.raw(numberText(list[i].expires));
            w.byte('}');
        }
        w.byte(']');
    }
    w.byte('}');
    w.key("messages", false);
    w.byte('[');
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) w.byte(',');
        Bytes message = messages[i].encodeJSON();
        w.raw(message);
        // A message is encoded into ordinary Bytes, not into wiping storage, so its text is
        // cleared by hand once the writer has copied it.
        Secret::wipe(message);
    }
    w.byte(']');
    w.key("replayIDs", false);
    w.byte('{');
    first = true;
    for (const auto& [id, at] : replayIDs) {
        w.key(id, first);
        w.raw(numberText(at));
        first = false;
    }
    w.byte('}');
    w.byte('}');
    return w.take();
}

MeshNodeState MeshNodeState::decodeJSON(ByteView text) {
    try {
        const OrderedJSON json = OrderedJSON::parse(text, 12);
        for (const char* key : {"identity", "pairs", "earlier", "messages", "replayIDs"}) {
            if (!json.contains(key)) fail();
        }
        MeshNodeState state;
        if (json.kind("identity") != OrderedJSON::Kind::object) fail();
        try {
            state.identity = MeshDeviceIdentity::decodeJSON(*json.value("identity"));
        } catch (const MeshPairError&) {
            fail();
        }
        const auto pairs = json.object("pairs");
        const auto earlier = json.object("earlier");
        const auto messages = json.array("messages");
        const auto replay = json.object("replayIDs");
        if (!pairs || !earlier || !messages || !replay) fail();
        for (std::size_t i = 0; i < pairs->size(); ++i) {
            // Should the parser let a repeated key through, the last value wins.
            state.pairs.insert_or_assign(std::string(pairs->key(i)), recordOf(pairs->value(i)));
        }
        for (std::size_t i = 0; i < earlier->size(); ++i) {
            const auto list = earlier->array(earlier->key(i));
            if (!list) fail();
            std::vector<Previous> entries;
            for (ByteView item : *list) {
                const OrderedJSON entry = OrderedJSON::parse(item, 8);
                const auto record = entry.value("record");
                if (!record || entry.kind("record") != OrderedJSON::Kind::object) fail();
                // One bad entry fails the whole decode instead of being skipped; a shortened state
                // would otherwise replace the full one at the next save.
                entries.push_back({recordOf(*record), numberOf(entry, "expires")});
            }
            state.earlier.insert_or_assign(std::string(earlier->key(i)), std::move(entries));
        }
        for (ByteView item : *messages) state.messages.push_back(MeshNodeMessage::decodeJSON(item));
        for (std::size_t i = 0; i < replay->size(); ++i) {
            state.replayIDs.insert_or_assign(std::string(replay->key(i)), numberOf(*replay, replay->key(i)));
        }
        return state;
    } catch (const MeshNodeError&) {
        throw;
    } catch (const std::exception&) {
        fail();
    }
}

}  // namespace qel
