#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

namespace qel {

// The one error of the roster rules. Two refusals are equal when their
// codes are; each code's text is its name.
class GroupRosterRefusal : public std::exception {
public:
    enum class Code {
        format,   // the document is malformed or breaks a limit
        owner,    // the roster's owner or the owner's fingerprint is not the kept one
        author,   // the signer may not sign this roster
        rights,   // an admin's roster changes the leader set
        gone,     // the signer left its leadership under the current charter
        limit,    // an edit would pass the member limit, or the numbers are used up
        charter,  // an edit while the kept charter is not vouched for by the owner
    };

    explicit GroupRosterRefusal(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    std::string_view text() const noexcept { return text(code_); }
    const char* what() const noexcept override;

    static std::string_view text(Code code) noexcept;
    // The refusal with that exact text, or none.
    static std::optional<GroupRosterRefusal> fromText(std::string_view text) noexcept;

    friend bool operator==(const GroupRosterRefusal& a, const GroupRosterRefusal& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// How an offered roster compares with the kept state.
enum class GroupRosterVerdict {
    current,  // taken: the returned state holds it
    ask,      // the owner should be asked for a fresh roster
    same,     // it is the kept roster
    stale,    // older than the kept roster, or loses against it
    future,   // ahead of the kept charter; cannot be checked yet
};

// The verdict's text (its name), and the verdict with that exact text.
std::string_view text(GroupRosterVerdict verdict) noexcept;
std::optional<GroupRosterVerdict> groupRosterVerdict(std::string_view text) noexcept;

}  // namespace qel

template <>
struct std::hash<qel::GroupRosterRefusal> {
    std::size_t operator()(const qel::GroupRosterRefusal& refusal) const noexcept {
        return std::hash<int>()(static_cast<int>(refusal.code()));
    }
};
