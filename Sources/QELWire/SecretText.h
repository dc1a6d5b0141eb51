#pragma once

#include "QELWire/Secret.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// A secret text the user typed or was given (a password): held in a Secret,
// so that handing it on by moves leaves no copy behind, and wiped when it
// goes. Made from the caller's text, which stays the caller's to wipe.
// Move-only; copies are explicit.
class SecretText {
public:
    SecretText() = default;
    SecretText(std::string_view text)
        : secret_(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
    SecretText(const std::string& text) : SecretText(std::string_view(text)) {}
    SecretText(const char* text) : SecretText(std::string_view(text)) {}

    SecretText copy() const { return SecretText(view()); }
    std::string_view view() const { return {reinterpret_cast<const char*>(secret_.data()), secret_.count()}; }
    bool empty() const { return secret_.empty(); }
    std::size_t size() const { return secret_.count(); }
    // Drops the text at once.
    void wipe() { secret_ = Secret(); }

private:
    Secret secret_;
};

}  // namespace qel
