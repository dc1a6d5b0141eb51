/*
 * Keeps letters that wait for another try in a plain vector and moves that vector to and from JSON
 * text. The code holds no state of its own: the caller owns the list, `park` bounds it by letters
 * per group, letters overall and bytes, and `encode` and `decode` give its stored form. GroupStore
 * decodes the list, lets a change edit it and encodes the result.
 */
#include "QELClassicMessaging/Groups/Store/GroupParking.h"

#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELWire/Binary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qel {
namespace {

using nlohmann::json;

// The match is exact, so any other reason, an empty one included, is held more firmly than these
// two.
bool givesWay(const GroupParkedLetter& letter) { return letter.why == "unknown" || letter.why == "key"; }

[[noreturn]] void storage() { throw GroupStoreError(GroupStoreError::Code::storage); }

// The returned reference points into `object`, which must outlive it.
const json& required(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) storage();
    return *found;
}

std::string text(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) storage();
    return value.get<std::string>();
}

}  // namespace

std::int64_t GroupParkedLetter::cost() const noexcept {
    // Whole-number division: a body of 100 bytes weighs 133 + 256 = 389.
    return static_cast<std::int64_t>(4 * body.size() / 3) + 256;
}

GroupParking::Result GroupParking::park(GroupParkedLetter letter, std::vector<GroupParkedLetter>& list) {
    Result result;
    // Each round returns or removes at least one letter, so the loop ends. The sums are taken anew
    // because one removal takes every letter with the victim's id.
    for (;;) {
        std::size_t same = 0;
        std::int64_t total = 0;
        for (const GroupParkedLetter& held : list) {
            if (held.group == letter.group) ++same;
            total += held.cost();
        }
        const bool groupFull = same >= perGroup;
        if (!groupFull) {
            // Meeting the budget exactly still fits: a body of 3,145,536 bytes weighs 4,194,304
            // and is kept only in an empty list.
            if (list.size() < all && total + letter.cost() <= bytes) {
                list.push_back(std::move(letter));
                result.kept = true;
                return result;
            }
            // With the list empty, only the letter's own weight can have failed the test above.
            if (list.empty()) return result;
        }
        // The candidates: the full group's letters, else all.
        const auto candidate = [&](const GroupParkedLetter& held) { return !groupFull || held.group == letter.group; };
        // New letters join at the end, so the first match is the one parked earliest.
        auto victim = std::find_if(list.begin(), list.end(),
                                   [&](const GroupParkedLetter& held) { return candidate(held) && givesWay(held); });
        if (victim == list.end()) {
            if (givesWay(letter)) return result;
            // This finds one for certain: a full group has letters here, and otherwise the list is
            // not empty.
            victim = std::find_if(list.begin(), list.end(), candidate);
        }
        // A copy, because erase_if shifts elements while it still compares, and a reference into
        // the list would change under it.
        const std::string id = victim->id;
        std::erase_if(list, [&id](const GroupParkedLetter& held) { return held.id == id; });
        ++result.dropped;
    }
}

std::string GroupParking::encode(const std::vector<GroupParkedLetter>& list) {
    json out = json::array();
    for (const GroupParkedLetter& l : list) {
        out.push_back({{"id", l.id},
                       {"group", l.group},
                       {"sender", l.sender},
                       {"body", Base64::encode(l.body)},
                       {"why", l.why},
                       {"digest", l.digest},
                       {"epoch", l.epoch},
                       {"at", l.at}});
    }
    // A string that is not valid UTF-8 makes dump throw; GroupStore::save turns that into
    // `storage`.
    return out.dump();
}

std::vector<GroupParkedLetter> GroupParking::decode(std::string_view stored) {
    // With exceptions off, malformed text comes back as a discarded value, which the next line
    // tests.
    const json value = json::parse(stored, nullptr, false);
    if (value.is_discarded() || !value.is_array()) storage();
    std::vector<GroupParkedLetter> out;
    out.reserve(value.size());
    for (const json& item : value) {
        if (!item.is_object()) storage();
        GroupParkedLetter l;
        l.id = ::qel::text(item, "id");
        l.group = ::qel::text(item, "group");
        l.sender = ::qel::text(item, "sender");
        // Whatever the Base64 decoder throws becomes `storage`; an error from `text` already is
        // one and passes on.
        try {
            l.body = Base64::decode(::qel::text(item, "body"));
        } catch (const GroupStoreError&) {
            throw;
        } catch (...) {
            storage();
        }
        l.why = ::qel::text(item, "why");
        l.digest = ::qel::text(item, "digest");
        const json& epoch = required(item, "epoch");
        // The parser stores a number without a minus sign or fraction as unsigned, so -1 and 1.5
        // both fail here. The range test keeps the cast below from cutting 4,294,967,296 down to
        // 0.
        if (!epoch.is_number_unsigned() || epoch.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            storage();
        }
        l.epoch = static_cast<std::uint32_t>(epoch.get<std::uint64_t>());
        const json& at = required(item, "at");
        if (!at.is_number_integer()) storage();
        // A positive number is parsed as unsigned and may exceed the signed range;
        // 9,223,372,036,854,775,808 would turn negative in the conversion below.
        if (at.is_number_unsigned() && at.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            storage();
        }
        l.at = at.get<std::int64_t>();
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace qel
