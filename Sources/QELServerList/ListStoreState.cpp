// The two text files of the list store and its list file names.
#include "QELServerList/ListStore.h"

#include "QELWire/Binary.h"
#include "QELWire/UTF8.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace qel {

namespace {

// The parsers below compare the first non-empty line with these in full, so after a change to
// either text, files written with the former one read as damaged.
constexpr std::string_view pointerHeader = "QEL-SERVERS-INDEX-1";
constexpr std::string_view stateHeader = "QEL-REVOCATIONS-STATE-2";

// The non-empty stretches between line feeds.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // "a\n\nb" yields "a" and "b", because the empty stretch between the line feeds fails this
        // test. Without a final line feed `end` is text.size(), and the step below then moves
        // `start` past it and ends the loop.
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Every stretch between single spaces, empty ones included.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Empty stretches are kept so that "5  x" has three fields: a doubled or trailing space
    // changes the count that the callers test.
    for (;;) {
        const std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// An optional sign, then one or more digits, within the 64-bit range.
std::optional<std::int64_t> decimal(std::string_view field) {
    std::string_view digits = field;
    bool negative = false;
    // std::from_chars reads a leading minus but no plus, so both signs are taken off for the digit
    // test and the minus alone is put back afterwards.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The minus sign stays in front so that the smallest value reads too.
    const std::string_view number = negative ? field.substr(field.size() - digits.size() - 1) : digits;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits outside the 64-bit range end here: 9223372036854775808 is refused, while
    // -9223372036854775808 still fits.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Exactly 64 lower-case hex digits.
std::optional<Bytes> digest(std::string_view field) {
    if (field.size() != 64) return std::nullopt;
    // The letter case is settled here and not left to Hex::decode, so a digest has a single
    // accepted spelling.
    const bool digits = std::all_of(field.begin(), field.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!digits) return std::nullopt;
    return Hex::decode(field, 32);
}

void appendLine(std::string& out, std::string_view word, std::string_view value) {
    out.append(word).append(" ").append(value).append("\n");
}

Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// The name depends on the fingerprint alone, so storing the same list again reaches the same file.
std::string ListStore::fileName(ByteView fingerprint) { return "list-" + Hex::encode(fingerprint) + ".qelsrv"; }

// Lines follow the order of the span; nothing is sorted and duplicates are not looked for.
Bytes ListStore::encodePointer(std::span<const ListSighting> sightings) {
    std::string out(pointerHeader);
    out += '\n';
    for (const ListSighting& sighting : sightings) {
        out += std::to_string(sighting.list.seq());
        out += ' ';
        out += Hex::encode(sighting.list.fingerprint());
        out += ' ';
        // An absent seen time is written as 0 and therefore reads back as a present 0, not as
        // absent.
        out += std::to_string(sighting.seen.value_or(0));
        out += '\n';
    }
    return bytesOfText(out);
}

// Bad UTF-8 or a wrong first line spoils the whole file, while a later line is judged on its own.
// A header followed by one good and one broken line gives two elements, the second empty, so the
// caller can tell that a line stood there.
std::optional<std::vector<std::optional<ListStore::PointerLine>>> ListStore::parsePointer(ByteView bytes) {
    if (!isWellFormedUTF8(bytes)) return std::nullopt;
    const std::vector<std::string_view> all = lines(textOf(bytes));
    if (all.empty() || all.front() != pointerHeader) return std::nullopt;
    std::vector<std::optional<PointerLine>> out;
    // `all` holds at least the header at this point, so the subtraction cannot wrap.
    out.reserve(all.size() - 1);
    for (std::size_t n = 1; n < all.size(); ++n) {
        const std::vector<std::string_view> parts = fields(all[n]);
        std::optional<PointerLine> line;
        if (parts.size() == 3) {
            const auto seq = decimal(parts[0]);
            auto fingerprint = digest(parts[1]);
            const auto seen = decimal(parts[2]);
            if (seq && fingerprint && seen) line = PointerLine{*seq, std::move(*fingerprint), *seen};
        }
        out.push_back(std::move(line));
    }
    return out;
}

Bytes ListStore::encodeRevocations(const RevocationMemory& memory) {
    std::string out(stateHeader);
    out += '\n';
    // parseRevocations expects this count directly after the header and returns nothing without
    // it, so it must stay the first line written.
    appendLine(out, "evicted", std::to_string(memory.evicted));
    std::vector<std::string> keys;
    keys.reserve(memory.keys.size());
    for (const Fingerprint& key : memory.keys) keys.push_back(key.hex());
    // The keys come from an unordered set; sorting them keeps the bytes independent of hash order.
    // The digest, sha256 and list values keep the order of their vectors, which parsing restores
    // by appending.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) appendLine(out, "key", key);
    for (const Bytes& value : memory.digests) appendLine(out, "digest", Hex::encode(value));
    for (const Bytes& value : memory.sha256) appendLine(out, "sha256", Hex::encode(value));
    for (const Bytes& value : memory.lists) appendLine(out, "list", Hex::encode(value));
    // std::set<Bytes> is in byte order, which is the text order of the hex.
    for (const Bytes& value : memory.pinned) appendLine(out, "pinned", Hex::encode(value));
    return bytesOfText(out);
}

// The header and the evicted count decide whether the file is damaged. After these two lines, one
// that has the wrong number of fields, a bad digest or an unknown word is skipped without spoiling
// the rest.
std::optional<RevocationMemory> ListStore::parseRevocations(ByteView bytes,
                                                            const std::unordered_set<Fingerprint>& keeping) {
    if (!isWellFormedUTF8(bytes)) return std::nullopt;
    const std::vector<std::string_view> all = lines(textOf(bytes));
    if (all.size() < 2 || all[0] != stateHeader) return std::nullopt;
    const std::vector<std::string_view> count = fields(all[1]);
    if (count.size() != 2 || count[0] != "evicted") return std::nullopt;
    const auto evicted = decimal(count[1]);
    if (!evicted || *evicted < 0) return std::nullopt;

    RevocationMemory memory;
    memory.evicted = *evicted;
    std::set<Bytes> candidates;
    // What each ordered array already holds, so repeats cost no scan.
    std::map<std::string_view, std::pair<std::vector<Bytes>*, std::set<Bytes>>> arrays;
    arrays.emplace("digest", std::make_pair(&memory.digests, std::set<Bytes>{}));
    arrays.emplace("sha256", std::make_pair(&memory.sha256, std::set<Bytes>{}));
    arrays.emplace("list", std::make_pair(&memory.lists, std::set<Bytes>{}));
    for (std::size_t n = 2; n < all.size(); ++n) {
        const std::vector<std::string_view> parts = fields(all[n]);
        if (parts.size() != 2) continue;
        std::optional<Bytes> value = digest(parts[1]);
        if (!value) continue;
        if (parts[0] == "key") {
            const Fingerprint key = Fingerprint::fromBytes(*value);
            // A key outside `keeping` leaves no trace in the result, so encoding this memory again
            // writes a state without it.
            if (keeping.contains(key)) memory.keys.insert(key);
        } else if (parts[0] == "pinned") {
            candidates.insert(std::move(*value));
        } else if (const auto it = arrays.find(parts[0]); it != arrays.end()) {
            auto& [values, held] = it->second;
            // `held` detects repeats and the vector keeps the order, so a value listed twice stays
            // at its first place. The set receives a copy, which is why the value can still be
            // moved afterwards.
            if (held.insert(*value).second) values->push_back(std::move(*value));
        }
    }
    // Pinned values are collected and handed over after the loop, so pin() and trim() work on a
    // memory whose other members are filled, whatever the order of the lines.
    memory.pin(candidates);
    memory.trim();
    return memory;
}

// Remembers the first fingerprint met for each seq and compares later ones with it. Seqs 3, 4, 3
// pass if both 3s carry the same fingerprint and count as damage if they differ; an empty history
// is undamaged.
bool ListStore::isDamaged(std::span<const ListSighting> history) {
    std::map<std::int64_t, const Bytes*> first;
    for (const ListSighting& sighting : history) {
        const auto [it, inserted] = first.emplace(sighting.list.seq(), &sighting.list.fingerprint());
        if (!inserted && *it->second != sighting.list.fingerprint()) return true;
    }
    return false;
}

}  // namespace qel
