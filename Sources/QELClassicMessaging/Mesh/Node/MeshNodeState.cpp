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

double numberOf(const OrderedJSON& json, std::string_view key) {
    if (json.kind(key) != OrderedJSON::Kind::number) fail();
    const std::string text(textOf(*json.value(key)));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) fail();
    return v;
}

Bytes quoted(std::string_view text) { return OrderedJSON::quoted(text); }

void appendList(Bytes& out, const std::vector<Bytes>& items, char open, char close) {
    out.push_back(static_cast<std::uint8_t>(open));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.insert(out.end(), items[i].begin(), items[i].end());
    }
    out.push_back(static_cast<std::uint8_t>(close));
}

Bytes keyed(std::string_view key, ByteView value) {
    Bytes out = quoted(key);
    out.push_back(':');
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

MeshPairRecord recordOf(ByteView text) {
    try {
        return MeshPairRecord::decodeJSON(text);
    } catch (const MeshPairError&) {
        fail();
    }
}

}  // namespace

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
        if (attempts != std::floor(attempts) || attempts < 0 || attempts > 1e15) fail();
        m.attempts = static_cast<long long>(attempts);
        return m;
    } catch (const MeshNodeError&) {
        throw;
    } catch (const std::exception&) {
        fail();
    }
}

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
    message.recordedAt = now;
    std::vector<std::size_t> sizes;
    sizes.reserve(messages.size());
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
    for (std::size_t i = 0; i < messages.size() && !within(); ++i) {
        const MeshNodeMessage& m = messages[i];
        if (!m.finished() || !m.recordedAt || now - *m.recordedAt < freeAfter) continue;
        freed[i] = true;
        --count;
        size -= sizes[i] + 1;
    }
    if (!within()) throw MeshNodeError(MeshNodeError::Code::historyFull);
    std::vector<MeshNodeMessage> kept;
    kept.reserve(messages.size() + 1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!freed[i]) kept.push_back(std::move(messages[i]));
    }
    kept.push_back(std::move(message));
    messages = std::move(kept);
}

Bytes MeshNodeState::encodeJSON() const {
    Bytes out{'{'};
    auto member = [&](std::string_view key, ByteView value, bool last) {
        const Bytes m = keyed(key, value);
        out.insert(out.end(), m.begin(), m.end());
        if (!last) out.push_back(',');
    };
    Bytes identityText = identity.encodeJSON();
    member("identity", identityText, false);
    Secret::wipe(identityText);
    std::vector<Bytes> items;
    for (const auto& [id, record] : pairs) items.push_back(keyed(id, record.encodeJSON()));
    Bytes pairsText;
    appendList(pairsText, items, '{', '}');
    member("pairs", pairsText, false);
    items.clear();
    for (const auto& [id, list] : earlier) {
        std::vector<Bytes> entries;
        for (const Previous& p : list) {
            Bytes entry{'{'};
            const Bytes r = keyed("record", p.record.encodeJSON());
            entry.insert(entry.end(), r.begin(), r.end());
            entry.push_back(',');
            const Bytes e = keyed("expires", numberText(p.expires));
            entry.insert(entry.end(), e.begin(), e.end());
            entry.push_back('}');
            entries.push_back(std::move(entry));
        }
        Bytes array;
        appendList(array, entries, '[', ']');
        items.push_back(keyed(id, array));
    }
    Bytes earlierText;
    appendList(earlierText, items, '{', '}');
    member("earlier", earlierText, false);
    items.clear();
    for (const MeshNodeMessage& m : messages) items.push_back(m.encodeJSON());
    Bytes messagesText;
    appendList(messagesText, items, '[', ']');
    member("messages", messagesText, false);
    items.clear();
    for (const auto& [id, at] : replayIDs) items.push_back(keyed(id, numberText(at)));
    Bytes replayText;
    appendList(replayText, items, '{', '}');
    member("replayIDs", replayText, true);
    out.push_back('}');
    Secret::wipe(pairsText);
    Secret::wipe(earlierText);
    return out;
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
