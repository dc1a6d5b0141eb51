#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qel {

// The one error of attachment work. Every case carries its ready user text;
// encryptedSize and overServer carry the server's sealed limit in bytes,
// limited the seconds to wait.
class ClassicAttachmentError : public std::exception {
public:
    enum class Code {
        encryptedSize,
        overServer,
        limited,
        tooLarge,
        notInMemory,
        serverLimitChanged,
        serverFull,
        damaged,
        unavailable,
        noRoom,
        busy,
        network,
        unreadable,
        unwritable,
    };

    explicit ClassicAttachmentError(Code code, std::int64_t value = 0);
    Code code() const noexcept { return code_; }
    // The limit of encryptedSize and overServer, the seconds of limited; 0 otherwise.
    std::int64_t value() const noexcept { return value_; }
    // The user text, never empty.
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    friend bool operator==(const ClassicAttachmentError& a, const ClassicAttachmentError& b) noexcept {
        return a.code_ == b.code_ && a.value_ == b.value_;
    }

private:
    Code code_;
    std::int64_t value_;
    std::string text_;
};

}  // namespace qel
