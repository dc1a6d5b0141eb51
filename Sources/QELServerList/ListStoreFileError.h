#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

namespace qel {

// The only two failures the directory file store reports: the file (or, for
// a listing, the directory) does not exist, or anything else went wrong.
// The underlying system error is dropped on purpose.
class ListStoreFileError : public std::exception {
public:
    enum class Code { missing, unavailable };

    explicit ListStoreFileError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return rawValue(code_).data(); }
    static std::string_view rawValue(Code code) noexcept;

    friend bool operator==(const ListStoreFileError& a, const ListStoreFileError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

}  // namespace qel

template <>
struct std::hash<qel::ListStoreFileError> {
    std::size_t operator()(const qel::ListStoreFileError& e) const noexcept {
        return static_cast<std::size_t>(e.code());
    }
};
