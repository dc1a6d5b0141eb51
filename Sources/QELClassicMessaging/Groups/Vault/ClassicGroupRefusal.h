#pragma once

#include <exception>
#include <string>
#include <utility>

namespace qel {

// The refusal of a group action: a ready Russian text, shown unchanged.
// Two refusals are equal when their texts are.
class ClassicGroupRefusal : public std::exception {
public:
    explicit ClassicGroupRefusal(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const ClassicGroupRefusal& a, const ClassicGroupRefusal& b) noexcept {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

}  // namespace qel
