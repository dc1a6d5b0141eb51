/*
 * Shared support for the store tests: temporary folders, fixed keys and clock, error checks, a
 * simulated failing disk and the StoreTest fixture. StoreTest opens a StoreSession in a new
 * folder, and its helpers build letters and contents that tests alter before storing them.
 * RefusingDisk works through process-wide SQLite hooks, so it has to exist before the session
 * whose commits it should refuse is opened.
 */
#pragma once

#include "QELChatStore/ChatDraftEdits.h"
#include "QELChatStore/Detail/StoreSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace qel::testing {

// A fresh folder on a memory file system when there is one.
inline std::filesystem::path freshFolder() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and holds the final path afterwards.
    std::string pattern = (base / "qel-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

// Records what protection and exclusion calls were made.
class RecordingAttributes : public ChatFileAttributes {
public:
    void apply(ChatFileProtection protection, const std::filesystem::path& item) override {
        // Only the file name is kept, as the folder name differs from run to run.
        applied.emplace_back(item.filename().string(), protection);
    }
    void excludeFromBackup(const std::filesystem::path& item) override { excluded.push_back(item.filename().string()); }
    std::vector<std::pair<std::string, ChatFileProtection>> applied;
    std::vector<std::string> excluded;
};

class FixedClock : public StoreClock {
public:
    std::int64_t nowMS() override { return now; }
    std::int64_t now = 1'700'000'000'000;
};

inline MessageContent textContent(std::string value) {
    MessageContent c;
    c.kind = "text";
    c.text = std::move(value);
    return c;
}

inline Bytes accountKey(std::uint8_t fill = 7) { return Bytes(32, fill); }

inline ChatStoreKeys ownerKeys(std::string login = "owner", std::uint8_t fill = 7) {
    return ChatStoreKeys{std::move(login), accountKey(fill)};
}

// Exceptions of other types pass through. If nothing is thrown, the test is marked as failed
// before closed is returned, so even a check that expects closed cannot pass by accident.
inline ChatStoreError::Code codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ChatStoreError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no ChatStoreError thrown";
    return ChatStoreError::Code::closed;
}

#define EXPECT_STORE_ERROR(code, statement) \
    EXPECT_EQ(::qel::testing::codeOf([&] { (void)(statement); }), ::qel::ChatStoreError::Code::code)

// Stands in for a disk that refuses writes: every store connection opened
// while it lives has its commits counted from refuseFrom(n) on and refused
// from the n-th one (rolled back and reported as a database error) until
// heal().
class RefusingDisk {
public:
    // SQLite runs auto extensions only when a connection is opened, so connections that are
    // already open get no hook.
    RefusingDisk() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    ~RefusingDisk() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
        state() = {};
    }
    RefusingDisk(const RefusingDisk&) = delete;
    RefusingDisk& operator=(const RefusingDisk&) = delete;

    // Restarts the count. After refuseFrom(2) the first commit passes with seen at 1, and the
    // second and all later ones are refused.
    void refuseFrom(int commit) { state() = {0, commit}; }
    void heal() { state() = {}; }

private:
    struct State {
        int seen = 0;
        int refuseFrom = 0;  // 0: refuses nothing
    };
    // The hooks are registered without a context pointer, so the state is static and shared by
    // every connection and instance.
    static State& state() {
        static State s;
        return s;
    }
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(db, &onCommit, nullptr);
        return SQLITE_OK;
    }
    static int onCommit(void*) {
        State& s = state();
        if (s.refuseFrom == 0) return 0;
        // A nonzero result makes SQLite turn the commit into a rollback.
        return ++s.seen >= s.refuseFrom ? 1 : 0;
    }
};

// A folder with an open session, removed at the end.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder();
        files.directory = folder / "store";
        clock = std::make_shared<FixedClock>();
        session = StoreSession::open(files, ownerKeys(), clock);
    }
    void TearDown() override {
        session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The old session is released first; assigning directly would open the new one while the old
    // one still had the files open.
    void reopen() {
        session.reset();
        session = StoreSession::open(files, ownerKeys(), clock);
    }
    static MessageContent text(std::string value) {
        MessageContent c;
        c.kind = "text";
        c.text = std::move(value);
        return c;
    }
    static MessageContent fileContent(ByteView payload, std::string name = "a.bin") {
        MessageContent c;
        c.kind = "file";
        c.text = std::move(name);
        c.payload.emplace(payload.begin(), payload.end());
        return c;
    }
    // An at more than 300000 ms past receivedAt is stored clamped, so with the default of 1000
    // times above 301000 need a later receivedAt.
    IncomingLetter incoming(const std::string& peer, Bytes id, std::int64_t at, std::string body,
                            std::int64_t receivedAt = 1000) {
        IncomingLetter letter;
        letter.receivedAt = receivedAt;
        letter.record = IncomingRecord{peer, std::move(id), RecordDirection::incoming, at, text(std::move(body)), true};
        return letter;
    }
    IncomingResult storeOne(const IncomingLetter& letter) { return session->storeIncoming({letter}).front(); }
    std::int64_t count(const char* table) {
        return *session->db().integer(std::string("SELECT count(*) FROM ") + table);
    }

    std::filesystem::path folder;
    ChatStoreFiles files;
    std::shared_ptr<FixedClock> clock;
    std::unique_ptr<StoreSession> session;
};

// Writes n big-endian into the last bytes and leaves the rest zero, so identifiers sort like their
// non-negative numbers: idOf(300) ends in 01 2C. A length below 4 drops the high bytes, and larger
// numbers may then collide.
inline Bytes idOf(int n, std::size_t length = 16) {
    Bytes id(length, 0);
    for (std::size_t i = 0; i < length && i < sizeof(int); ++i) id[length - 1 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

}  // namespace qel::testing
