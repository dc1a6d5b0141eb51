#pragma once

#include <exception>

namespace qel {

// The group store's one error: `storage` for any failure to create, list,
// read, write, unseal, encode or decode a file, or of the keychain other
// than a locked device; `locked` when the keychain refused the key item
// because the device has not been unlocked since it started.
class GroupStoreError : public std::exception {
public:
    enum class Code { storage, locked };

    explicit GroupStoreError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return code_ == Code::storage ? "storage" : "locked"; }
    friend bool operator==(const GroupStoreError& a, const GroupStoreError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
