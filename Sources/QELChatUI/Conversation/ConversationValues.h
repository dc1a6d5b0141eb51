#pragma once

#include "QELChatStore/ChatStoreRecords.h"

#include <cstdint>
#include <string>

namespace qel {

// A request to bring one record of the transcript into view, carried out
// once per serial; a new serial asks again for the same record.
struct ClassicChatFocus {
    Bytes id;
    std::uint64_t serial = 0;
    bool operator==(const ClassicChatFocus&) const = default;
};

// The sent message being edited: the record as it was when editing began
// and the text in the field.
struct ClassicEditDraft {
    StoredMessage record;
    std::string text;
};

// The system file chooser is up for this request; every request has an
// identifier of its own.
struct ChatFileRequest {
    UUID id;
    bool photo = false;  // opened for pictures
    bool operator==(const ChatFileRequest&) const = default;
};

// The sheet the conversation shows: the photo library picker, the still
// camera, the drawing canvas or the photo editor (each with the identifier
// of its request) or the shared canvas.
class ConversationSheet {
public:
    enum class Kind { library, camera, drawing, editor, shared };

    static ConversationSheet library(UUID id) { return ConversationSheet(Kind::library, id); }
    static ConversationSheet camera(UUID id) { return ConversationSheet(Kind::camera, id); }
    static ConversationSheet drawing(UUID id) { return ConversationSheet(Kind::drawing, id); }
    static ConversationSheet editor(UUID id) { return ConversationSheet(Kind::editor, id); }
    static ConversationSheet shared() { return ConversationSheet(Kind::shared, {}); }
    // A new random identifier for a sheet request.
    static UUID freshID();

    Kind kind() const noexcept { return kind_; }
    const UUID& id() const noexcept { return id_; }
    // What decides whether a new sheet replaces the one on show: the
    // request's identifier for the picker and the camera, "shared" for the
    // shared canvas.
    std::string identity() const;
    // The name the screen reads: "photo", "camera", "drawing", "editor",
    // "shared".
    std::string name() const;
    bool operator==(const ConversationSheet&) const = default;

private:
    ConversationSheet(Kind kind, UUID id) : kind_(kind), id_(id) {}
    Kind kind_;
    UUID id_;
};

}  // namespace qel
