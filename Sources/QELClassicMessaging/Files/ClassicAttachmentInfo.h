#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// What the interface shows of one attachment.
struct ClassicAttachmentInfo {
    std::string name;
    std::int64_t size = 0;
    std::string kind;
    std::optional<Bytes> thumbnail;  // none when absent or not Base64
    std::optional<double> progress;  // 0...1 while a transfer runs
    bool ready = false;              // the whole file is on the device
    std::optional<double> seconds;   // a voice note's length, 0...86400
    std::optional<std::string> note; // why an incoming file cannot come
    friend bool operator==(const ClassicAttachmentInfo&, const ClassicAttachmentInfo&) = default;
};

// One stored file of a chat, for the listing of the user's data.
struct ClassicHorizonFile {
    StoredMessage row;
    std::string peer;
    ClassicAttachmentInfo info;
    // The record identifier in lower-case hex.
    std::string message() const;
    friend bool operator==(const ClassicHorizonFile&, const ClassicHorizonFile&) = default;
};

// The stored files of one history page and the cursor of the next older one.
struct ClassicHorizonPage {
    std::vector<ClassicHorizonFile> files;
    std::optional<MessageCursor> before;
};

}  // namespace qel
