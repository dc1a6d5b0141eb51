#pragma once

#include <exception>
#include <optional>
#include <string_view>

namespace qel {

// Every failure of the TLS client. No message text: callers map the case to
// their own words.
class AccountTLSError : public std::exception {
public:
    enum class Code {
        configuration,
        timeout,
        authentication,
        pinMismatch,
        protocolFailure,
        connection,
        cancelled,
        busy,
        backend,
    };

    explicit AccountTLSError(Code code) : code_(code) {}

    Code code() const { return code_; }
    const char* what() const noexcept override { return rawValue(code_).data(); }

    // The case name, and the case of a case name (none for any other text).
    static std::string_view rawValue(Code code);
    static std::optional<Code> fromRawValue(std::string_view raw);

    friend bool operator==(const AccountTLSError& a, const AccountTLSError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
