/*
 * Defines the exception for refusals that belong to registration, carrying a single code from
 * which both its identifier and its user text are derived.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qel {

// The registration's own refusals, each with the text shown to the user.
class ClassicRegistrationError : public std::exception {
public:
    enum class Code { password, pending, savedAccount, taken, claim, full, identity };

    explicit ClassicRegistrationError(Code code) : code_(code) {}
    Code code() const noexcept { return code_; }
    std::string message() const;
    // Relies on rawValue returning views of whole string literals, which end in a null and outlive
    // the exception.
    const char* what() const noexcept override { return rawValue(code_).data(); }
    static std::string_view rawValue(Code code) noexcept;

    friend bool operator==(const ClassicRegistrationError& a, const ClassicRegistrationError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

}  // namespace qel
