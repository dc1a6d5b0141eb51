#pragma once

#include <exception>
#include <string_view>

namespace qel {

// The mailbox's own error.
class ClassicMailboxError : public std::exception {
public:
    enum class Code {
        keyChanged,      // a contact's pinned key conflicts, was refused or differs
        unknownContact,  // a message to a login without a pinned key
        invalid,         // an argument, a stored document or a server message of the wrong form
        disconnected,    // the mailbox stopped, or the account moved to another session
    };

    explicit ClassicMailboxError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;
    friend bool operator==(const ClassicMailboxError& a, const ClassicMailboxError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// A failure of the device itself rather than of anything another party sent:
// the user's own vault does not read as the mailbox needs it (another client
// may have written a member this one cannot type), or a record the mailbox
// builds cannot be encoded. Receiving counts it as temporary, so a letter is
// never refused as forged because of it.
class ClassicLocalError : public std::exception {
public:
    enum class Code {
        vault,     // the vault document, or a part of it, does not read
        encoding,  // a record built here cannot be written
    };

    explicit ClassicLocalError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;
    friend bool operator==(const ClassicLocalError& a, const ClassicLocalError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
