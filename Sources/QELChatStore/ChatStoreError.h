#pragma once

#include <cstdint>
#include <exception>

namespace qel {

// The one error the chat store throws. Carries no user text.
class ChatStoreError : public std::exception {
public:
    enum class Code {
        newerVersion,
        database,
        closed,
        historyKey,
        corrupt,
        unboundLetter,
        invalid,
        tooLarge,
        queueFull,
        files,
        backend,
        inUse,
    };

    explicit ChatStoreError(Code code) : code_(code) {}
    static ChatStoreError newerVersion(std::int64_t version) {
        ChatStoreError e(Code::newerVersion);
        e.payload_ = version;
        return e;
    }
    static ChatStoreError database(std::int32_t sqliteCode) {
        ChatStoreError e(Code::database);
        e.payload_ = sqliteCode;
        return e;
    }

    Code code() const { return code_; }
    // The schema version found (newerVersion) or the SQLite result code (database).
    std::int64_t payload() const { return payload_; }
    const char* what() const noexcept override;

    bool operator==(const ChatStoreError& other) const {
        return code_ == other.code_ && payload_ == other.payload_;
    }

private:
    Code code_;
    std::int64_t payload_ = 0;
};

}  // namespace qel
