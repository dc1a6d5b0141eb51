#pragma once

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <asio/awaitable.hpp>

#include <filesystem>

namespace qel {

// Turns a picture picked from the photo library into a photo draft
// (ChatAttachmentMedia::photo): read and decoded away from the main thread,
// the awaitable coming back on the caller's executor. Errors are
// ChatMediaError (too large, unreadable, not a picture) or the read's
// std::system_error.
class ChatPhotoImport {
public:
    virtual ~ChatPhotoImport() = default;
    virtual asio::awaitable<ChatAttachmentDraft> draft(std::filesystem::path picture) = 0;
};

// Reads and encodes on Qt's global thread pool and resumes the caller on the
// main thread.
class PoolPhotoImport final : public ChatPhotoImport {
public:
    asio::awaitable<ChatAttachmentDraft> draft(std::filesystem::path picture) override;
};

}  // namespace qel
