/*
 * Holds the state of one paired contact and turns messages into envelopes and back. seal() and
 * open() each step a one-way key chain, so every counter has its own message key, while header
 * keys authenticate and mask the position. open() first checks the header, then finds or derives
 * the key, decrypts, validates the payload, and changes the chain and counters last. Sealed
 * messages also carry the next counter expected, which noteNext() uses to acknowledge or move the
 * sending side. The JSON functions save and restore this state, without the work budgets.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"
#include "QELWire/Binary.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <array>

namespace qel {

namespace {

using Code = MeshPairError::Code;

// Plaintext sizes after padding, smallest first; bucketFor() relies on that order.
constexpr std::array<std::size_t, 7> buckets = {64, 128, 256, 512, 1024, 2048, 3072};
// seal() stops at this counter. The highest one open() accepts, 0xFFFFEFFF, is the value just
// below.
constexpr std::uint32_t counterEnd = 0xFFFFF000u;

[[noreturn]] void fail(Code code) { throw MeshPairError(code); }

std::uint32_t u32(ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Secret derived(ByteView key, std::string_view label) {
    Bytes out = MeshBytes::derive(key, label);
    return Secret::consume(out);
}

MeshSkipKeys copied(const MeshSkipKeys& keys) {
    MeshSkipKeys out;
    for (const auto& [counter, key] : keys) out.emplace(counter, key.copy());
    return out;
}

// Counts the bytes that are not continuation bytes, so C3 A9 counts as one scalar. The result is
// right for well-formed UTF-8, which allowed() checks first.
std::size_t scalarCount(ByteView utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](std::uint8_t b) { return (b & 0xC0) != 0x80; }));
}

}  // namespace

// A step costs 60 units and a second refills 8,192, which comes to 8,192 steps a minute. Ten idle
// seconds add 81,920 units, enough for 1,365 steps. Idle time counts for at most 60 seconds, and
// the total is capped at full.
void MeshWorkBudget::charge(long long steps, std::uint32_t now) {
    if (last && now > *last) {
        units = std::min(units + static_cast<long long>(std::min<std::uint32_t>(now - *last, 60)) * 8192, full);
    }
    // Set on a refusal too, so the same seconds are not credited again. A clock that has stepped
    // back refills nothing.
    last = now;
    if (units < 60 * steps) fail(Code::budget);
    units -= 60 * steps;
}

// Role A sends with the A2B keys and role B with the B2A keys, so one side's outgoing chain is the
// other's incoming chain.
MeshPairRecord::MeshPairRecord(Bytes fp, std::string legacy, std::string displayName, std::uint16_t gen,
                               const MeshPairKeys& keys, bool roleA)
    : fingerprint(std::move(fp)), legacyID(std::move(legacy)), name(std::move(displayName)), generation(gen),
      header(keys.header.copy()), outgoingTag(roleA ? keys.tagA2B.copy() : keys.tagB2A.copy()),
      incomingTag(roleA ? keys.tagB2A.copy() : keys.tagA2B.copy()),
      outgoingChain(roleA ? keys.chainA2B.copy() : keys.chainB2A.copy()),
      incomingChain(roleA ? keys.chainB2A.copy() : keys.chainA2B.copy()) {}

MeshPairRecord MeshPairRecord::copy() const {
    MeshPairRecord out;
    out.fingerprint = fingerprint;
    out.legacyID = legacyID;
    out.name = name;
    out.generation = generation;
    out.header = header.copy();
    out.outgoingTag = outgoingTag.copy();
    out.incomingTag = incomingTag.copy();
    out.outgoingChain = outgoingChain.copy();
    out.incomingChain = incomingChain.copy();
    out.outCounter = outCounter;
    out.inCounter = inCounter;
    out.acknowledged = acknowledged;
    out.skipped = copied(skipped);
    out.seenPrefixes = seenPrefixes;
    out.stopped = stopped;
    out.sendBudget = sendBudget;
    out.receiveBudget = receiveBudget;
    return out;
}

// Checks shape alone, without keys. The 55 bytes are 39 of header and 16 added by encryption, so
// the smallest envelope has 119. Byte 4 may be 0 to 7; seal() writes 0 there.
bool MeshPairRecord::wellFormed(ByteView e) {
    if (e.size() < 55) return false;
    if (std::find(buckets.begin(), buckets.end(), e.size() - 55) == buckets.end()) return false;
    return e[0] == 'Z' && e[1] == 'M' && e[2] == 0x01 && e[3] == 0x00 && e[4] < 8;
}

std::optional<std::size_t> MeshPairRecord::bucketFor(std::size_t payloadLength) {
    for (std::size_t b : buckets) {
        // The 27 bytes are kind 1, time 4, id 16, next counter 4 and length 2. A 37-byte payload
        // fits 64 exactly, and 38 bytes take 128.
        if (b >= 27 + payloadLength) return b;
    }
    return std::nullopt;
}

// Applied both before sealing and after opening, so the two directions accept the same messages.
// Kind 1 is text within byte and scalar limits; kind 2 is a single byte, and 0x03 also needs an id
// of zeros.
bool MeshPairRecord::allowed(std::uint8_t kind, ByteView id, ByteView payload) {
    if (id.size() != 16) return false;
    if (kind == 1) {
        return payload.size() <= 3000 && isWellFormedUTF8(payload) && scalarCount(payload) <= 1000;
    }
    if (kind == 2 && payload.size() == 1) {
        if (payload[0] == 0x01) return true;
        if (payload[0] == 0x03) return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
    }
    return false;
}

Bytes MeshPairRecord::recipientTag(ByteView tagKey, std::uint64_t window) {
    Bytes w(8);
    for (int i = 0; i < 8; ++i) w[i] = static_cast<std::uint8_t>(window >> (56 - 8 * i));
    Bytes tag = MeshBytes::mac(tagKey, "rtag", w);
    tag.resize(4);
    return tag;
}

// Gives six bytes to XOR over generation and counter. The same call masks in seal() and unmasks in
// checkedHeader(), and a new eid gives a new mask.
Bytes MeshPairRecord::mask(ByteView eid) const {
    Bytes m = MeshBytes::mac(header.view(), "mask", eid);
    m.resize(6);
    return m;
}

Bytes MeshPairRecord::seal(std::uint8_t kind, ByteView id, ByteView payload, std::uint32_t at, std::uint32_t now) {
    const Bytes eid = MeshBytes::random(16);
    return seal(kind, id, payload, at, now, eid);
}

Bytes MeshPairRecord::seal(std::uint8_t kind, ByteView id, ByteView payload, std::uint32_t at, std::uint32_t now,
                           ByteView eid) {
    // Keeps unacknowledged messages below 4,094, within the gap of 4,095 that open() accepts. The
    // min() prevents a wrap if a restored record has acknowledged above outCounter.
    if (stopped || outCounter >= counterEnd || outCounter - std::min(acknowledged, outCounter) >= 4094) {
        fail(Code::exhausted);
    }
    if (eid.size() != 16 || !allowed(kind, id, payload)) fail(Code::malformed);
    const std::optional<std::size_t> bucket = bucketFor(payload.size());
    if (!bucket) fail(Code::malformed);

    Bytes plain{kind};
    putU32(plain, at);
    plain.insert(plain.end(), id.begin(), id.end());
    // Tells the peer which counter this side expects next; the peer's noteNext() reads it.
    putU32(plain, inCounter);
    plain.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    plain.push_back(static_cast<std::uint8_t>(payload.size()));
    plain.insert(plain.end(), payload.begin(), payload.end());
    // Zero padding hides the exact length within a bucket, and open() insists on the zeros.
    plain.resize(*bucket, 0);

    Bytes head{'Z', 'M', 0x01, 0x00, 0x00};
    head.insert(head.end(), eid.begin(), eid.end());
    // The tag changes with each 900-second window: times 1800 to 2699 all give window 2.
    const Bytes rtag = recipientTag(outgoingTag.view(), now / 900);
    head.insert(head.end(), rtag.begin(), rtag.end());
    Bytes position{static_cast<std::uint8_t>(generation >> 8), static_cast<std::uint8_t>(generation)};
    putU32(position, outCounter);
    const Bytes m = mask(eid);
    for (std::size_t i = 0; i < 6; ++i) head.push_back(position[i] ^ m[i]);
    // Covers the 31 bytes so far: 5 fixed, 16 eid, 4 recipient tag and 6 masked position. Eight
    // bytes of it complete the 39-byte header, which is then authenticated along with the body.
    const Bytes htag = MeshBytes::mac(header.view(), "htag", head);
    head.insert(head.end(), htag.begin(), htag.begin() + 8);

    Bytes key = MeshBytes::derive(outgoingChain.view(), "msg");
    Bytes body;
    try {
        body = MeshBytes::encrypt(plain, key, eid.subspan(0, 12), head);
    } catch (...) {
        Secret::wipe(key);
        Secret::wipe(plain);
        throw;
    }
    Secret::wipe(key);
    Secret::wipe(plain);
    // Chain and counter move together, and after encryption has succeeded, so a throw leaves both
    // in place. Replacing the chain key means that this message's key cannot be derived again from
    // the record.
    outgoingChain = derived(outgoingChain.view(), "next");
    ++outCounter;
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

// Authenticates the header and recovers the counter without changing the record. It returns the
// header in the form that decryption must authenticate.
std::tuple<Bytes, Bytes, std::uint32_t> MeshPairRecord::checkedHeader(ByteView envelope) const {
    if (!wellFormed(envelope)) fail(Code::malformed);
    Bytes hdr(envelope.begin(), envelope.begin() + headerSize);
    // seal() computed its tags with 0 here, so an envelope whose byte 4 now holds another value up
    // to 7 still verifies.
    hdr[4] = 0;
    const Bytes htag = MeshBytes::mac(header.view(), "htag", ByteView(hdr).subspan(0, 31));
    if (!MeshBytes::same(ByteView(htag).subspan(0, 8), ByteView(hdr).subspan(31, 8))) fail(Code::headerMismatch);
    Bytes eid(hdr.begin() + 5, hdr.begin() + 21);
    const Bytes m = mask(eid);
    Bytes position(6);
    for (std::size_t i = 0; i < 6; ++i) position[i] = hdr[25 + i] ^ m[i];
    const std::uint16_t gen = static_cast<std::uint16_t>((position[0] << 8) | position[1]);
    // A valid tag with another generation still does not belong to this record.
    if (gen != generation) fail(Code::headerMismatch);
    return {std::move(hdr), std::move(eid), u32(position, 2)};
}

// True for a genuine header whose counter has passed, with no stored key and an unremembered eid.
// With inCounter at 10, counter 4 qualifies if neither its key nor its prefix is held. The body is
// not decrypted, and a bad header gives false.
bool MeshPairRecord::resyncWanted(ByteView envelope) const {
    try {
        const auto [hdr, eid, ctr] = checkedHeader(envelope);
        if (ctr >= inCounter || skipped.count(ctr) != 0) return false;
        const Bytes prefix(eid.begin(), eid.begin() + 8);
        return std::find(seenPrefixes.begin(), seenPrefixes.end(), prefix) == seenPrefixes.end();
    } catch (const MeshPairError&) {
        return false;
    }
}

// Keeps the first eight bytes and drops the oldest entries beyond the limit. A repeat keeps its
// old place in the queue.
void MeshPairRecord::rememberEID(ByteView eid) {
    const Bytes prefix(eid.begin(), eid.begin() + std::min<std::size_t>(8, eid.size()));
    if (std::find(seenPrefixes.begin(), seenPrefixes.end(), prefix) != seenPrefixes.end()) return;
    seenPrefixes.push_back(prefix);
    while (seenPrefixes.size() > seenLimit) seenPrefixes.pop_front();
}

bool MeshPairRecord::expireSkipped(std::uint32_t now) {
    bool removed = false;
    for (auto it = skipped.begin(); it != skipped.end();) {
        // Added in 64 bits, so a time near the 32-bit maximum cannot wrap and expire early.
        if (static_cast<std::uint64_t>(now) >= std::uint64_t{it->second.time} + skipLife) {
            it = skipped.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    auto& recent = receiveBudget->recent;
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&](const MeshWorkBudget::Candidate& c) { return c.until <= now || c.counter < inCounter; }),
                 recent.end());
    return removed;
}

// Until the payload has passed its checks, only the shared work state changes: budget, ladder and
// recent candidates. A forged or damaged envelope thus leaves the chain, the counters and the
// skipped keys as they were.
MeshOpened MeshPairRecord::open(ByteView envelope, std::uint32_t now) {
    auto checked = checkedHeader(envelope);
    const Bytes hdr = std::move(std::get<0>(checked));
    const Bytes eid = std::move(std::get<1>(checked));
    const std::uint32_t ctr = std::get<2>(checked);
    // Also ensures that ctr + 1 cannot wrap below.
    if (ctr > 0xFFFFEFFFu) fail(Code::exhausted);
    MeshWorkBudget& budget = *receiveBudget;
    budget.recent.erase(std::remove_if(budget.recent.begin(), budget.recent.end(),
                                       [&](const MeshWorkBudget::Candidate& c) {
                                           return c.until <= now || c.counter < inCounter;
                                       }),
                        budget.recent.end());

    // The chain cannot run backwards, so a passed counter needs a key stored when it was skipped.
    // That key is erased on success, and a second copy then fails as a replay.
    const bool late = ctr < inCounter;
    Secret key;
    Secret after;
    MeshSkipKeys fresh;
    bool largeGap = false;
    if (late) {
        const auto found = skipped.find(ctr);
        if (found == skipped.end() || std::uint64_t{now} >= std::uint64_t{found->second.time} + skipLife) {
            fail(Code::replay);
        }
        key = found->second.key.copy();
    } else {
        const std::uint32_t gap = ctr - inCounter;
        largeGap = gap > 255;
        const auto cached = std::find_if(budget.recent.begin(), budget.recent.end(),
                                         [&](const MeshWorkBudget::Candidate& c) { return c.header == hdr; });
        // The same header failed a short while ago, so its keys are reused without charge. Skipped
        // keys get a new start time.
        if (cached != budget.recent.end()) {
            key = cached->key.copy();
            after = cached->after.copy();
            fresh = copied(cached->skipped);
            for (auto& [counter, skip] : fresh) skip.time = now;
        } else {
            if (gap > 4095) fail(Code::exhausted);
            // At most the 256 keys just before ctr are kept. With inCounter 10 and ctr 1000, the
            // gap is 990 and low is 744: keys 744 to 999 are saved, and 10 to 743 are passed over.
            const std::uint32_t m = std::min<std::uint32_t>(gap, 256);
            const std::uint32_t low = ctr - m;
            std::uint32_t start = inCounter;
            // The ladder holds chain keys saved at multiples of 256. Starting at the highest rung
            // not above low saves steps and still allows every kept key to be derived; in the
            // example a later attempt starts at 512.
            for (auto it = budget.ladder.lower_bound(inCounter); it != budget.ladder.end() && it->first <= low; ++it) {
                start = it->first;
            }
            // Charged before any derivation: the chain steps, the kept keys and the final two. The
            // example costs 990 + 256 + 2 = 1,248 steps at first, and 746 from rung 512.
            budget.charge(static_cast<long long>(ctr - start) + m + 2, now);
            const auto rung = budget.ladder.find(start);
            Secret chain = rung != budget.ladder.end() ? rung->second.copy() : incomingChain.copy();
            for (std::uint32_t j = start; j < ctr; ++j) {
                if (j >= low) fresh.emplace(j, MeshSkipKey{derived(chain.view(), "msg"), now});
                chain = derived(chain.view(), "next");
                // The rung is filed under j + 1 because chain has already moved on to that
                // counter.
                if ((std::uint64_t{j} + 1) % 256 == 0) budget.ladder[j + 1] = chain.copy();
            }
            key = derived(chain.view(), "msg");
            after = derived(chain.view(), "next");
        }
    }

    Bytes plain;
    try {
        plain = MeshBytes::decrypt(envelope.subspan(headerSize), key.view(), ByteView(eid).subspan(0, 12), hdr);
    } catch (const MeshPairError&) {
        // Keeps the derived keys for 60 seconds, so another envelope with this header need not pay
        // again. One entry is kept per header and eight in total, with the oldest dropped first.
        if (!late) {
            auto& recent = budget.recent;
            recent.erase(std::remove_if(recent.begin(), recent.end(),
                                        [&](const MeshWorkBudget::Candidate& c) { return c.header == hdr; }),
                         recent.end());
            const bool full = recent.size() >= 8;
            recent.push_back({hdr, ctr, static_cast<long long>(now) + 60, key.copy(), after.copy(), copied(fresh)});
            if (full) recent.pop_front();
        }
        fail(Code::authentication);
    }

    // Wipes the decrypted text on every way out from here, the failed checks included.
    struct Wiper {
        Bytes& b;
        ~Wiper() { Secret::wipe(b); }
    } wiper{plain};
    const std::size_t length = (std::size_t{plain[25]} << 8) | plain[26];
    if (plain.size() < 27 + length) fail(Code::payload);
    // Padding must be zeros, so stray bytes after the payload are refused.
    if (!std::all_of(plain.begin() + 27 + static_cast<std::ptrdiff_t>(length), plain.end(),
                     [](std::uint8_t b) { return b == 0; })) {
        fail(Code::payload);
    }
    MeshOpened opened;
    opened.kind = plain[0];
    opened.at = u32(plain, 1);
    opened.id.assign(plain.begin() + 5, plain.begin() + 21);
    opened.payload.assign(plain.begin() + 27, plain.begin() + 27 + static_cast<std::ptrdiff_t>(length));
    if (!allowed(opened.kind, opened.id, opened.payload)) fail(Code::payload);
    opened.largeGap = largeGap;
    opened.counter = ctr;

    if (late) {
        skipped.erase(ctr);
    } else {
        // From here on the envelope is accepted and the receiving state moves forward.
        const std::uint32_t before = inCounter;
        incomingChain = std::move(after);
        inCounter = ctr + 1;
        for (auto& [counter, skip] : fresh) {
            // Cached keys may date from a lower inCounter. Say 20 failed at inCounter 10, and 12
            // was opened since: the cache still holds 10 to 12, and restoring those would bring
            // back a used key.
            if (counter >= before) skipped.insert_or_assign(counter, std::move(skip));
        }
        // Rungs below the new inCounter can no longer serve as a start.
        budget.ladder.erase(budget.ladder.begin(), budget.ladder.lower_bound(inCounter));
    }
    // Expired keys go first; if more than 256 remain, those with the lowest counters are dropped.
    for (auto it = skipped.begin(); it != skipped.end();) {
        if (std::uint64_t{now} >= std::uint64_t{it->second.time} + skipLife) {
            it = skipped.erase(it);
        } else {
            ++it;
        }
    }
    while (skipped.size() > 256) skipped.erase(skipped.begin());

    noteNext(u32(plain, 21), now);
    rememberEID(eid);
    return opened;
}

// Takes the counter the peer expects next. Up to outCounter it is a plain acknowledgement, which
// cannot lower the stored value. Above it, the peer is ahead of this record, and the sending chain
// has to catch up.
void MeshPairRecord::noteNext(std::uint32_t next, std::uint32_t now) {
    if (stopped) return;
    if (next <= outCounter) {
        acknowledged = std::max(acknowledged, next);
        return;
    }
    // Too far to catch up, or at the end of the counters: stopped makes seal() refuse from now on.
    if (next >= counterEnd || next - outCounter > 8192) {
        stopped = true;
        return;
    }
    try {
        sendBudget->charge(next - outCounter, now);
    } catch (const MeshPairError&) {
        // The message itself has opened, so a spent budget is no error here. Nothing has moved,
        // and a later message can try again.
        return;
    }
    // One step per counter keeps the chain in line with outCounter: from 5 to 8 it steps three
    // times, for 5, 6 and 7.
    for (std::uint32_t i = outCounter; i < next; ++i) outgoingChain = derived(outgoingChain.view(), "next");
    outCounter = next;
    acknowledged = next;
}

namespace {

Bytes number(std::uint64_t v) { return bytesOf(std::to_string(v)); }

Bytes base64String(ByteView bytes) {
    std::string text = Base64::encode(bytes);
    Bytes out = OrderedJSON::quoted(text);
    Secret::wipe(text);
    return out;
}

// Accepts one spelling per number: "0" passes, while "07", signs and fractions fail. Ten digits
// cannot overflow 64 bits, so the limit can be tested at the end.
std::uint64_t readNumber(ByteView text, std::uint64_t limit) {
    if (text.empty() || text.size() > 10) fail(Code::malformed);
    std::uint64_t v = 0;
    for (std::uint8_t c : text) {
        if (c < '0' || c > '9') fail(Code::malformed);
        v = v * 10 + (c - '0');
    }
    if (v > limit || (text.size() > 1 && text[0] == '0')) fail(Code::malformed);
    return v;
}

Bytes readBase64(const std::optional<std::string>& text) {
    if (!text) fail(Code::malformed);
    return Base64::decode(*text);
}

// A 32-byte key under `key`; its Base64 text is wiped on every way out.
Secret readKey(const OrderedJSON& json, std::string_view key) {
    std::optional<std::string> text = json.string(key);
    if (!text) fail(Code::malformed);
    WipeTextOnExit wipeText{*text};
    Bytes b = Base64::decode(*text);
    if (b.size() != 32) {
        Secret::wipe(b);
        fail(Code::malformed);
    }
    return Secret::consume(b);
}

// Writes a key as a Base64 string member, leaving no copy of its text.
void setKey(OrderedJSON& json, std::string_view key, ByteView secret) {
    std::string text = Base64::encode(secret);
    WipeTextOnExit wipeText{text};
    json.setString(key, text);
}

}  // namespace

// Members that decodeJSON() requires are all written, even when empty. The ladder and the recent
// candidates are not saved.
PlainBytes MeshPairRecord::encodeJSON() const {
    OrderedJSON json;
    json.set("fingerprint", base64String(fingerprint));
    json.setString("legacyID", legacyID);
    json.setString("name", name);
    json.set("generation", number(generation));
    setKey(json, "header", header.view());
    setKey(json, "outgoingTag", outgoingTag.view());
    setKey(json, "incomingTag", incomingTag.view());
    setKey(json, "outgoingChain", outgoingChain.view());
    setKey(json, "incomingChain", incomingChain.view());
    json.set("outCounter", number(outCounter));
    json.set("inCounter", number(inCounter));
    json.set("acknowledged", number(acknowledged));
    // Grown in wiping storage: it holds every skipped message key.
    PlainBytes list{'['};
    bool first = true;
    // Counters and entries alternate in one flat array, in the form [7,{"key":...,"time":100}].
    for (const auto& [counter, skip] : skipped) {
        if (!first) list.push_back(',');
        first = false;
        const Bytes n = number(counter);
        list.insert(list.end(), n.begin(), n.end());
        list.push_back(',');
        OrderedJSON entry;
        setKey(entry, "key", skip.key.view());
        entry.set("time", number(skip.time));
        entry.encode(list);
    }
    list.push_back(']');
    json.set("skipped", list);
    Bytes seen{'['};
    for (std::size_t i = 0; i < seenPrefixes.size(); ++i) {
        if (i > 0) seen.push_back(',');
        const Bytes s = base64String(seenPrefixes[i]);
        seen.insert(seen.end(), s.begin(), s.end());
    }
    seen.push_back(']');
    json.set("seenPrefixes", seen);
    json.setBoolean("stopped", stopped);
    return json.encodePlain();
}

// Every listed member must be present and of the right kind. The record is built in a local, so a
// failure returns nothing half read.
MeshPairRecord MeshPairRecord::decodeJSON(ByteView text) {
    try {
        const OrderedJSON json = OrderedJSON::parse(text, 8);
        static constexpr const char* keys[] = {"fingerprint", "legacyID",     "name",          "generation",
                                               "header",      "outgoingTag",  "incomingTag",   "outgoingChain",
                                               "incomingChain", "outCounter", "inCounter",     "acknowledged",
                                               "skipped",     "seenPrefixes", "stopped"};
        for (const char* key : keys) {
            if (!json.contains(key)) fail(Code::malformed);
        }
        auto numberOf = [&](const char* key, std::uint64_t limit) {
            // Checked first, so that a number written as a string is refused.
            if (json.kind(key) != OrderedJSON::Kind::number) fail(Code::malformed);
            return readNumber(*json.value(key), limit);
        };
        MeshPairRecord r;
        r.fingerprint = readBase64(json.string("fingerprint"));
        const auto legacy = json.string("legacyID");
        const auto name = json.string("name");
        if (!legacy || !name) fail(Code::malformed);
        r.legacyID = *legacy;
        r.name = *name;
        r.generation = static_cast<std::uint16_t>(numberOf("generation", 0xFFFF));
        r.header = readKey(json, "header");
        r.outgoingTag = readKey(json, "outgoingTag");
        r.incomingTag = readKey(json, "incomingTag");
        r.outgoingChain = readKey(json, "outgoingChain");
        r.incomingChain = readKey(json, "incomingChain");
        r.outCounter = static_cast<std::uint32_t>(numberOf("outCounter", 0xFFFFFFFF));
        r.inCounter = static_cast<std::uint32_t>(numberOf("inCounter", 0xFFFFFFFF));
        r.acknowledged = static_cast<std::uint32_t>(numberOf("acknowledged", 0xFFFFFFFF));
        const auto skippedList = json.array("skipped");
        // Counters and entries come in pairs, so an odd length means that one is missing.
        if (!skippedList || skippedList->size() % 2 != 0) fail(Code::malformed);
        for (std::size_t i = 0; i < skippedList->size(); i += 2) {
            const auto counter = static_cast<std::uint32_t>(readNumber((*skippedList)[i], 0xFFFFFFFF));
            const OrderedJSON entry = OrderedJSON::parse((*skippedList)[i + 1], 2);
            if (entry.kind("time") != OrderedJSON::Kind::number) fail(Code::malformed);
            MeshSkipKey skip{readKey(entry, "key"),
                             static_cast<std::uint32_t>(readNumber(*entry.value("time"), 0xFFFFFFFF))};
            // If a counter appears twice, the later entry wins.
            r.skipped.insert_or_assign(counter, std::move(skip));
        }
        const auto seen = json.array("seenPrefixes");
        if (!seen) fail(Code::malformed);
        for (ByteView item : *seen) r.seenPrefixes.push_back(readBase64(OrderedJSON::stringOf(item)));
        const auto stopped = json.boolean("stopped");
        if (!stopped) fail(Code::malformed);
        r.stopped = *stopped;
        return r;
    } catch (const MeshPairError&) {
        // Pairing errors pass unchanged; other standard exceptions, such as those from parsing,
        // become malformed below, so callers have one type to handle.
        throw;
    } catch (const std::exception&) {
        fail(Code::malformed);
    }
}

}  // namespace qel
