#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

namespace qel {

// What the list store throws when it cannot serve a call: its directory
// failed to be read or written, or its stored state contradicts itself or
// its revocation state cannot be read.
class ListStoreError : public std::exception {
public:
    enum class Code { unavailable, damaged };

    explicit ListStoreError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return rawValue(code_).data(); }
    static std::string_view rawValue(Code code) noexcept;

    friend bool operator==(const ListStoreError& a, const ListStoreError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

}  // namespace qel

template <>
struct std::hash<qel::ListStoreError> {
    std::size_t operator()(const qel::ListStoreError& e) const noexcept {
        return static_cast<std::size_t>(e.code());
    }
};
