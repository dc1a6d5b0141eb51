#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

namespace qel {

// The error of the strict JSON reader and of the account session start.
class GreetingError : public std::exception {
public:
    enum class Code {
        invalidState,         // an operation called in a state that refuses it
        truncated,            // the stream ended before the greeting line was complete
        lineTooLong,          // the greeting line exceeded its limit
        invalidJSON,          // every refusal of the JSON reader, and a bad depth limit
        unsupportedGreeting,  // valid JSON, but not an acceptable greeting
    };

    explicit GreetingError(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    // The case name, which is also the error's raw value.
    const char* what() const noexcept override;

    friend bool operator==(const GreetingError& a, const GreetingError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// The raw value of a code: its case name.
std::string_view rawValue(GreetingError::Code code) noexcept;

}  // namespace qel

template <>
struct std::hash<qel::GreetingError> {
    std::size_t operator()(const qel::GreetingError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.code()));
    }
};
