#pragma once

// The diagnostics folder and journal: every file the tester diagnostics
// write lives in one folder, and a plain-text journal there records what
// they did in the foreground and in the background.

#include "DiagSerialQueue.h"

#include "QELChatStore/ChatStoreFiles.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The application's info file: its identifier and named values.
class DiagBundle {
public:
    virtual ~DiagBundle() = default;
    virtual std::optional<std::string> identifier() const = 0;
    // The value of `key`; null when the file has none.
    virtual nlohmann::json value(std::string_view key) const = 0;
};

// "qel-app-info.json" beside the program: {"identifier": …, "values": {…}}.
// A missing or damaged file reads as no identifier and no values.
class FileDiagBundle : public DiagBundle {
public:
    explicit FileDiagBundle(const std::filesystem::path& file);
    static std::filesystem::path besideProgram();
    std::optional<std::string> identifier() const override { return identifier_; }
    nlohmann::json value(std::string_view key) const override;

private:
    std::optional<std::string> identifier_;
    nlohmann::json values_ = nlohmann::json::object();
};

// What the diagnostics read of the system.
class DiagSystem {
public:
    virtual ~DiagSystem() = default;
    virtual double now() = 0;     // seconds since 1970
    virtual double uptime() = 0;  // seconds since the system started
    // The machine field of uname, "?" when the call fails.
    virtual std::string machine() = 0;
    // The operating system's name and version.
    virtual std::string systemVersion() = 0;
};

class LinuxDiagSystem : public DiagSystem {
public:
    double now() override;
    double uptime() override;
    std::string machine() override;
    std::string systemVersion() override;
};

struct DiagDevice {
    // "CFBundleShortVersionString" / "CFBundleVersion" when they are texts, else "?".
    static std::string version(const DiagBundle& bundle);
    static std::string build(const DiagBundle& bundle);
};

class DiagPaths {
public:
    DiagPaths(std::filesystem::path folder,
              std::shared_ptr<ChatFileAttributes> attributes = std::make_shared<DiskChatFileAttributes>());

    // "$XDG_DATA_HOME/qel/qel-diag" ("~/.local/share" when unset); without a
    // home, "qel-diag" in the user's private runtime folder. Empty when
    // there is neither.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::filesystem::path journal() const { return folder_ / "journal.txt"; }
    std::filesystem::path lastRunFile() const { return folder_ / "last-background-run"; }
    std::filesystem::path armed() const { return folder_ / "armed"; }
    std::filesystem::path protectionContent() const { return folder_ / "protection-content.bin"; }
    std::filesystem::path protectionDevice() const { return folder_ / "protection-device.bin"; }
    std::filesystem::path chatStoreSmoke() const { return folder_ / "chatstore-smoke"; }

    // Makes the folder (0700, with the folders above it) when nothing is
    // there, then marks it; a link or a file in its place is refused.
    // Throws std::system_error.
    void prepareFolder() const;
    // The protection class (until first authentication unless told) and
    // backup exclusion.
    void mark(const std::filesystem::path& item,
              ChatFileProtection protection = ChatFileProtection::completeUntilFirstUserAuthentication) const;

    // The time the last armed background run stored, seen from `now`.
    std::optional<double> lastBackgroundRunDate(double now) const;
    // Gives what lastBackgroundRunDate gave, then stores `date`; a failed
    // store leaves the old file or none.
    std::optional<double> replaceLastBackgroundRun(double date, double now) const;

private:
    std::filesystem::path folder_;
    std::shared_ptr<ChatFileAttributes> attributes_;
};

class DiagJournal {
public:
    DiagJournal(DiagPaths paths, std::shared_ptr<const DiagBundle> bundle, std::shared_ptr<DiagSystem> system);
    // The process's journal, in the default folder.
    static std::shared_ptr<DiagJournal> shared();

    // Writes the lines, each with a line feed, in one piece on the journal's
    // queue; returns at once.
    void append(std::vector<std::string> lines);
    // Returns once every earlier append is on disk.
    void flush();
    // Runs `work` on the journal's queue, so that no write runs meanwhile.
    void exclusive(const std::function<void()>& work) { queue_.sync(work); }
    // The whole journal (ill-formed UTF-8 replaced); none when unreadable.
    std::optional<std::string> read();
    // The error of the last write, "<domain> <code>"; none after a good one.
    std::optional<std::string> lastFailure();

    std::string header() const;
    const DiagPaths& paths() const noexcept { return paths_; }

private:
    void write(const std::vector<std::string>& lines);
    void trim();

    DiagPaths paths_;
    std::shared_ptr<const DiagBundle> bundle_;
    std::shared_ptr<DiagSystem> system_;
    std::optional<std::string> failure_;  // on the queue only
    DiagSerialQueue queue_{"qeldiag.journal"};
};

}  // namespace qel
