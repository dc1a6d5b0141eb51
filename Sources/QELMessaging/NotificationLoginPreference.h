#pragma once

#include "QELChatStore/ChatStoreFiles.h"

#include <filesystem>
#include <memory>

namespace qel {

// Whether the user's login is shown in notifications: one byte in the file
// "show-login" of a directory of its own, "1" on and "0" off; anything else,
// and no file at all, reads as off. The app keeps it in the application
// support folder's "qel-notifications" (see folder()).
class NotificationLoginPreference {
public:
    static constexpr const char* directoryName = "qel-notifications";
    static constexpr const char* fileName = "show-login";

    // `attributes` protects the directory and excludes it from backups; the
    // disk's own when none is given.
    explicit NotificationLoginPreference(std::filesystem::path directory,
                                         std::shared_ptr<ChatFileAttributes> attributes = nullptr);

    // The preference's directory inside an application support folder.
    static std::filesystem::path folder(const std::filesystem::path& applicationSupport) {
        return applicationSupport / directoryName;
    }

    const std::filesystem::path& directory() const noexcept { return directory_; }

    // Never fails nor waits: a missing, unreadable or damaged file, and
    // anything but a regular file in its place (a pipe, a device), is off.
    bool read() const;
    // Creates the directory (std::filesystem::filesystem_error), protects it
    // and excludes it from backups (the attributes' errors), then replaces
    // the file atomically (ListStoreFileError unavailable). The first failing
    // step ends the save with its error; the old file stays as it was.
    void set(bool on) const;

private:
    std::filesystem::path directory_;
    std::shared_ptr<ChatFileAttributes> attributes_;
};

}  // namespace qel
