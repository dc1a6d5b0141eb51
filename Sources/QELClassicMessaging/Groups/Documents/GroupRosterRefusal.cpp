/*
 * Maps refusal codes and verdicts to fixed words and back. The way out is a switch; the way back
 * walks a list of the values and compares each one's word, so both directions share one spelling.
 * The match is exact, and an unknown word gives an empty optional.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"

#include <array>

namespace qel {

namespace {

// The lookup by text sees only what is listed here, so a new code needs an entry as well as a case
// in the switch.
constexpr std::array<GroupRosterRefusal::Code, 7> allCodes = {
    GroupRosterRefusal::Code::format, GroupRosterRefusal::Code::owner,  GroupRosterRefusal::Code::author,
    GroupRosterRefusal::Code::rights, GroupRosterRefusal::Code::gone,   GroupRosterRefusal::Code::limit,
    GroupRosterRefusal::Code::charter,
};

// The same holds for a new verdict.
constexpr std::array<GroupRosterVerdict, 5> allVerdicts = {
    GroupRosterVerdict::current, GroupRosterVerdict::ask, GroupRosterVerdict::same,
    GroupRosterVerdict::stale,   GroupRosterVerdict::future,
};

}  // namespace

std::string_view GroupRosterRefusal::text(Code code) noexcept {
    switch (code) {
    case Code::format: return "format";
    case Code::owner: return "owner";
    case Code::author: return "author";
    case Code::rights: return "rights";
    case Code::gone: return "gone";
    case Code::limit: return "limit";
    case Code::charter: return "charter";
    }
    // Reached only by a value outside the enum.
    return "format";
}

const char* GroupRosterRefusal::what() const noexcept {
    // Every text is a literal, so its data is terminated.
    return text(code_).data();
}

std::optional<GroupRosterRefusal> GroupRosterRefusal::fromText(std::string_view text) noexcept {
    for (Code code : allCodes) {
        if (GroupRosterRefusal::text(code) == text) return GroupRosterRefusal(code);
    }
    return std::nullopt;
}

std::string_view text(GroupRosterVerdict verdict) noexcept {
    switch (verdict) {
    case GroupRosterVerdict::current: return "current";
    case GroupRosterVerdict::ask: return "ask";
    case GroupRosterVerdict::same: return "same";
    case GroupRosterVerdict::stale: return "stale";
    case GroupRosterVerdict::future: return "future";
    }
    return "stale";
}

std::optional<GroupRosterVerdict> groupRosterVerdict(std::string_view text) noexcept {
    for (GroupRosterVerdict verdict : allVerdicts) {
        // The qualified name is needed because the parameter hides the function of the same name.
        if (qel::text(verdict) == text) return verdict;
    }
    return std::nullopt;
}

}  // namespace qel
