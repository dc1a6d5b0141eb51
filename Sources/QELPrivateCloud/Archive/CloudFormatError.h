#pragma once

#include <exception>
#include <string_view>

namespace qel {

// The format error of the cloud code, the sealed archive stream and the
// archive contents. The cases carry no text.
class CloudFormatError : public std::exception {
public:
    enum class Code { code, header, size, scope, authentication, integrity, manifest };

    explicit CloudFormatError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    static std::string_view name(Code code) noexcept;
    const char* what() const noexcept override;

    friend bool operator==(const CloudFormatError& a, const CloudFormatError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

}  // namespace qel
