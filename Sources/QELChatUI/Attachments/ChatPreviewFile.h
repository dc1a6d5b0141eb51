#pragma once

// Plain copies of attachments for the in-process preview and for saving.
// Every copy is one file in a folder of its own under the preview root; the
// folder goes when the last holder lets the copy go.

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>

namespace qel {

// The folder that holds the copies: private to the user (0700, owned by
// the user, no link anywhere on its own part of the path). Preparing it
// first removes whatever an earlier run left there, without ever following
// a link.
class ChatPreviewRoot {
public:
    // Prepares `folder`: creates missing folders of the last two levels
    // (…/qel/QELFilePreviews) with 0700, refuses a link or another owner's
    // folder there (std::system_error), empties it.
    explicit ChatPreviewRoot(std::filesystem::path folder);
    ChatPreviewRoot(ChatPreviewRoot&& other) noexcept;
    ChatPreviewRoot(const ChatPreviewRoot&) = delete;
    ChatPreviewRoot& operator=(const ChatPreviewRoot&) = delete;
    ~ChatPreviewRoot();
    const std::filesystem::path& path() const noexcept { return path_; }

    // The process's root, prepared once on first use: a folder of its own
    // in the shared root $XDG_RUNTIME_DIR/qel/QELFilePreviews, else the
    // user's cache ($XDG_CACHE_HOME or ~/.cache)/qel/QELFilePreviews.
    static const ChatPreviewRoot& process();
    static std::filesystem::path processFolder();

    // A new folder of this process in the shared root `shared` (prepared
    // as above), locked while the process runs. Preparing it removes from
    // `shared` what no running process holds: the folders of processes
    // that ended and anything else left there; other processes' folders
    // stay. The lock goes with the root. std::system_error as above.
    static ChatPreviewRoot running(const std::filesystem::path& shared);

private:
    ChatPreviewRoot() = default;
    std::filesystem::path path_;
    int lock_ = -1;
};

class ChatPreviewFile {
public:
    // A new empty copy folder (0700) for an attachment called `name`; the
    // file at url() does not exist yet. std::system_error when the folder
    // cannot be made (nothing is left behind).
    static std::shared_ptr<ChatPreviewFile> make(const QString& name, const ChatPreviewRoot& root = ChatPreviewRoot::process());
    // The same, then `bytes` written atomically (0600); on a failed write
    // neither the file nor its folder stays.
    static std::shared_ptr<ChatPreviewFile> make(const QByteArray& bytes, const QString& name,
                                                 const ChatPreviewRoot& root = ChatPreviewRoot::process());
    ~ChatPreviewFile();
    ChatPreviewFile(const ChatPreviewFile&) = delete;
    ChatPreviewFile& operator=(const ChatPreviewFile&) = delete;

    const std::filesystem::path& directory() const noexcept { return directory_; }
    const std::filesystem::path& url() const noexcept { return url_; }

private:
    ChatPreviewFile(std::filesystem::path directory, std::filesystem::path url);
    std::filesystem::path directory_;
    std::filesystem::path url_;
};

// Removes `path` and everything under it without following any link (a link
// is removed itself, never what it points to); errors are dropped.
void chatRemoveTree(const std::filesystem::path& path) noexcept;

// The file steps that put a saved copy in place; std::system_error when
// one fails. The disk's in the app, a recording one in tests.
class ChatSaveDisk {
public:
    virtual ~ChatSaveDisk() = default;
    // Flushes the file's bytes to the device (fsync).
    virtual void syncFile(const std::filesystem::path& file) = 0;
    // Renames over `to`; false when the two lie on different file systems.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Flushes the folder's entries to the device (fsync of the folder).
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    // Copies `from` into the new file `to` (0600); nothing stays of `to`
    // when it fails.
    virtual void copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes a file; errors are dropped.
    virtual void remove(const std::filesystem::path& file) noexcept = 0;
};

// The disk itself.
ChatSaveDisk& chatSystemSaveDisk();

// Moves a finished preview copy to where the user chose to save it: a
// rename when both are on one file system, else a copy written beside the
// target and renamed over it. The file is flushed before its rename and
// the target's folder after it, so a power loss never leaves an empty file
// in the chosen place. std::system_error when it fails.
void chatMoveSaved(const std::filesystem::path& from, const std::filesystem::path& to,
                   ChatSaveDisk& disk = chatSystemSaveDisk());
// Copies a file that stays where it is to where the user chose to save it:
// a copy written beside the target, flushed, renamed over it, and the
// target's folder flushed. std::system_error when it fails; nothing of the
// copy stays then.
void chatCopySaved(const std::filesystem::path& from, const std::filesystem::path& to,
                   ChatSaveDisk& disk = chatSystemSaveDisk());

}  // namespace qel
