/*
 * Edits the marks in a seat that carry a leader through renewing the epoch secret, and the list of
 * logins a secret is withheld from. renewal notes that a new epoch is due and from when, plan
 * fixes its secret under "next", sent records who has received it, announcedByMe turns it into a
 * kept secret, and renewed clears the marks. All progress lives in the seat document itself, so
 * each step must be given the seat the previous one returned. Where a result is optional, none
 * means there is no new seat to store.
 */
#include "QELClassicMessaging/Groups/Vault/GroupMarks.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qel::GroupMarks {

namespace {

using GroupVaultText::objectOr;

std::optional<std::int64_t> integral(const GroupJSON* value) {
    return value != nullptr ? value->integralValue() : std::nullopt;
}

bool isString(const GroupJSON* value, std::string_view text) {
    return value != nullptr && value->stringValue() != nullptr && *value->stringValue() == text;
}

GroupJSON strings(const std::vector<std::string>& texts) {
    GroupJSON::Items items;
    for (const std::string& text : texts) items.push_back(GroupJSON::string(text));
    return GroupJSON::array(std::move(items));
}

// Elements that are not strings are skipped, and a missing or non-array value counts as an empty
// list.
std::vector<std::string> stringElements(const GroupJSON* value) {
    std::vector<std::string> out;
    if (value == nullptr || value->arrayValue() == nullptr) return out;
    for (const GroupJSON& element : *value->arrayValue()) {
        if (const std::string* text = element.stringValue()) out.push_back(*text);
    }
    return out;
}

}  // namespace

// Only a member who is owner or admin of a signed seat gets a mark; for others the result is none.
std::optional<GroupJSON> renewal(const GroupJSON& seat, std::optional<std::int64_t> epoch, std::int64_t now) {
    if (!seat.isObject() || !isString(seat["state"], "member")) return std::nullopt;
    if (!isString(seat["role"], "owner") && !isString(seat["role"], "admin")) return std::nullopt;
    if (!GroupReceiving::isSigned(&seat)) return std::nullopt;

    // Finds the highest epoch known from the seat, the plan, the argument and the announcements.
    // With epoch 4, a plan for 5 and an announcement "6", known is 6.
    std::int64_t known = integral(seat["epoch"]).value_or(1);
    const GroupJSON* next = seat["next"];
    if (next != nullptr && next->isObject()) known = std::max(known, integral((*next)["epoch"]).value_or(0));
    known = std::max(known, epoch.value_or(0));
    for (const GroupJSONField& field : seat.fields("announced")) {
        if (const std::optional<std::int64_t> announced = GroupVaultText::decimal(field.key)) {
            known = std::max(known, *announced);
        }
    }
    // The mark never goes down, so a late request cannot undo one made for a higher epoch.
    const std::int64_t mark = std::max(integral(seat["rekey"]).value_or(0), known);

    double after = 0;
    if (const GroupJSON* existing = seat["rekey_after"]) after = existing->doubleValue().value_or(0);
    const double soonest = static_cast<double>(now) + 5;
    // The renewal waits until at least now + 5, and a later time already set stands. With now at
    // 100, a stored 90 becomes 105 and a stored 200 stays.
    const double when = after > soonest ? after : soonest;
    GroupJSON out = seat.setting("rekey", GroupJSON::integer(mark));
    return std::move(out).setting("rekey_after", number(when));
}

// Overwrites the stored time even if that was later, unlike renewal, which keeps the later one.
GroupJSON putOff(const GroupJSON& seat, std::int64_t now, std::int64_t wait) {
    return seat.setting("rekey_after", GroupJSON::integer(now + wait));
}

std::optional<GroupJSON> renewed(const GroupJSON& seat, std::int64_t mark) {
    // The marks are cleared only while "rekey" still equals the mark that was served. If renewal
    // raised it in the meantime, or it is gone, the result is none and a newer request survives.
    if (!seat.isObject() || integral(seat["rekey"]) != mark) return std::nullopt;
    GroupJSON out = seat.removing("rekey");
    for (const std::string_view key : {"rekey_after", "next", "yields"}) out = std::move(out).removing(key);
    return out;
}

// May return the seat with its old plan and ignore `secret`, so the secret to send has to be read
// from "next" in the result.
GroupJSON plan(const GroupJSON& seat, std::int64_t epoch, const std::set<std::string>& seats, std::string_view secret) {
    const GroupJSON* next = seat.isObject() ? seat["next"] : nullptr;
    if (next != nullptr && next->isObject()) {
        const GroupJSON* planned = (*next)["epoch"];
        if (planned != nullptr && planned->integerValue() == epoch) {
            const std::vector<std::string> reached = stringElements((*next)["sent"]);
            // A plan for the same epoch is reused only while everyone already sent its secret
            // still has a seat. If "sent" holds a and b but seats holds a and c, b knows the
            // secret, so a new one starts with an empty list. A plan sent to nobody yet stands.
            const bool stands = std::all_of(reached.begin(), reached.end(),
                                            [&](const std::string& login) { return seats.contains(login); });
            if (stands) return seat.copy();
        }
    }
    GroupJSON::Fields fields;
    fields.push_back({"epoch", GroupJSON::integer(epoch)});
    fields.push_back({"secret", GroupJSON::string(std::string(secret))});
    fields.push_back({"sent", GroupJSON::array()});
    return seat.setting("next", GroupJSON::object(std::move(fields)));
}

std::optional<GroupJSON> sent(const GroupJSON& seat, std::string_view secret, const std::vector<std::string>& logins) {
    const GroupJSON* next = seat.isObject() ? seat["next"] : nullptr;
    // Matching the secret keeps a delivery of a replaced plan from being booked on the new one,
    // whose recipients would otherwise be skipped.
    if (next == nullptr || !next->isObject() || !isString((*next)["secret"], secret)) return std::nullopt;
    std::vector<std::string> reached = stringElements((*next)["sent"]);
    reached.insert(reached.end(), logins.begin(), logins.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first. "b" joined by
    // "a" and "b" ends as "a", "b".
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    return seat.setting("next", next->setting("sent", strings(reached)));
}

// Files the user's own secret in the same layout as offers received from other leaders, again
// keeping the first "offered" time.
GroupJSON ownOffer(const GroupJSON& seat, std::int64_t epoch, std::string_view me, std::string_view secret,
                   std::int64_t now) {
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON offers = objectOr(seat["offers"]);
    GroupJSON entry = objectOr(offers[key]).setting(me, GroupJSON::string(std::string(secret)));
    offers = std::move(offers).setting(key, std::move(entry));
    GroupJSON out = seat.setting("offers", std::move(offers));
    GroupJSON offered = objectOr(out["offered"]);
    if (offered[key] == nullptr) {
        offered = std::move(offered).setting(key, GroupJSON::integer(now));
        out = std::move(out).setting("offered", std::move(offered));
    }
    return out;
}

GroupJSON announcedByMe(const GroupJSON& seat, std::int64_t epoch, std::string_view me, std::string_view secret,
                        std::int64_t now) {
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON offers = objectOr(seat["offers"]);
    GroupJSON entry = objectOr(offers[key]);
    // The own offer goes only if it holds the secret just announced; a different one under the
    // same epoch stays, as do other leaders' offers.
    if (isString(entry[me], secret)) entry = std::move(entry).removing(me);
    // An epoch left without offers loses its key, so no empty objects pile up.
    if (entry.objectFields()->empty()) {
        offers = std::move(offers).removing(key);
    } else {
        offers = std::move(offers).setting(key, std::move(entry));
    }
    GroupJSON out = seat.copy();
    // Written back only if the seat had "offers" before, otherwise this would add an empty object
    // to it.
    if (seat["offers"] != nullptr) out = std::move(out).setting("offers", std::move(offers));
    // When keepSecret returns none the seat goes on unchanged, and the finished plan is still
    // removed below.
    if (std::optional<GroupJSON> kept = GroupVault::keepSecret(&out, epoch, secret, now)) out = std::move(*kept);
    if (out.isObject() && out["next"] != nullptr) out = std::move(out).removing("next");
    return out;
}

std::optional<GroupJSON> withheld(const GroupJSON& seat, const std::vector<std::pair<std::string, std::string>>& reasons) {
    if (reasons.empty()) return std::nullopt;
    GroupJSON map = objectOr(seat["withheld"]);
    for (const auto& [login, reason] : reasons) map = std::move(map).setting(login, GroupJSON::string(reason));
    GroupJSON out = seat.setting("withheld", std::move(map));
    // Repeating reasons that are already recorded yields an equal document, reported as none to
    // spare a write.
    if (out == seat) return std::nullopt;
    return out;
}

std::optional<GroupJSON> released(const GroupJSON& seat, const std::vector<std::string>& logins) {
    const GroupJSON* map = seat.isObject() ? seat["withheld"] : nullptr;
    if (map == nullptr || !map->isObject()) return std::nullopt;
    GroupJSON kept = map->copy();
    GroupJSON::Fields& fields = *kept.objectFields();
    const auto before = fields.size();
    // Erases directly in the copied map; an unchanged size then shows that none of the logins was
    // listed.
    std::erase_if(fields, [&](const GroupJSONField& f) {
        return std::find(logins.begin(), logins.end(), f.key) != logins.end();
    });
    if (fields.size() == before) return std::nullopt;
    // The last release removes the member itself instead of leaving an empty object.
    if (fields.empty()) return seat.removing("withheld");
    return seat.setting("withheld", std::move(kept));
}

GroupJSON number(double value) {
    // Whole values are written as integers, so 105.0 becomes 105 and 105.5 stays a fraction. Below
    // 9e15, which is under 2^53, a double holds whole numbers exactly and the cast cannot
    // overflow.
    if (std::isfinite(value) && std::abs(value) < 9e15 && std::trunc(value) == value) {
        return GroupJSON::integer(static_cast<std::int64_t>(value));
    }
    char buffer[64];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double, which fits well within 64 characters. It adds no terminator, hence the string built
    // from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return GroupJSON::number(std::string(buffer, result.ptr));
}

}  // namespace qel::GroupMarks
