#pragma once

#include <exception>
#include <string>

namespace qel {

// The failures of the media helpers and of the camera and photo paths, each
// with its ready user text.
class ChatMediaError : public std::exception {
public:
    enum class Code { tooLarge, unreadable, invalidImage, unavailableCamera, deniedCamera };

    explicit ChatMediaError(Code code);
    Code code() const noexcept { return code_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Code code_;
    std::string text_;
};

}  // namespace qel
