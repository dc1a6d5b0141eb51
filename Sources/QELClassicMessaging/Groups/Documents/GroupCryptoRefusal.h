#pragma once

#include <exception>
#include <optional>
#include <string_view>

namespace qel {

// The one error of group letters and signed channel posts. Two refusals are
// equal when their codes are; each code has a fixed text.
class GroupCryptoRefusal : public std::exception {
public:
    enum class Code {
        format,     // "format": malformed bytes, a length out of range, over the limit
        auth,       // "auth": the authenticated decryption failed
        staleKey,   // "stale-key": no secret held for the letter's epoch
        sender,     // "sender": no keys for the sender, or keys of another login
        signature,  // "signature": malformed sender keys or a signature that does not verify
    };

    explicit GroupCryptoRefusal(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    std::string_view text() const noexcept { return text(code_); }
    const char* what() const noexcept override;

    static std::string_view text(Code code) noexcept;
    // The refusal with that exact text, or none.
    static std::optional<GroupCryptoRefusal> fromText(std::string_view text) noexcept;

    friend bool operator==(const GroupCryptoRefusal& a, const GroupCryptoRefusal& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

}  // namespace qel
