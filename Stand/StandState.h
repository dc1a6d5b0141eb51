#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace qel::stand {

// The stand's state database in its state directory. Safe from any thread.
class StandState {
public:
    explicit StandState(const std::filesystem::path& file);
    ~StandState();
    StandState(const StandState&) = delete;
    StandState& operator=(const StandState&) = delete;

    std::optional<std::string> value(const std::string& key);
    void setValue(const std::string& key, const std::string& value);
    // Counts one accepted connection.
    void noteConnection();

private:
    void exec(const char* sql);
    std::mutex lock_;
    sqlite3* db_ = nullptr;
};

}  // namespace qel::stand
