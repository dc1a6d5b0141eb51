#pragma once

#include <exception>
#include <string_view>

namespace qel {

// The mesh's error vocabulary; its texts are what the nearby panel shows.
class MeshNodeError : public std::exception {
public:
    enum class Code { storage, off, code, busy, duplicate, noContact, empty, size, full, historyFull, expired, failed, paused };

    explicit MeshNodeError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    // The Russian text for the user.
    std::string_view text() const noexcept;
    const char* what() const noexcept override;
    friend bool operator==(const MeshNodeError& a, const MeshNodeError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
