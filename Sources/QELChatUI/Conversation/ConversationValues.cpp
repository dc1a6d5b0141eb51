/*
 * Gives a conversation sheet its identity and its name, and makes the random identifiers that tell
 * two requests for the same kind of sheet apart.
 */
#include "QELChatUI/Conversation/ConversationValues.h"

#include <QByteArray>
#include <QUuid>

#include <algorithm>

namespace qel {

std::string ConversationSheet::identity() const {
    switch (kind_) {
    case Kind::library:
    case Kind::camera:
    case Kind::drawing:
    case Kind::editor: return id_.text();
    case Kind::shared: return "shared";
    }
    return {};
}

std::string ConversationSheet::name() const {
    switch (kind_) {
    case Kind::library: return "photo";
    case Kind::camera: return "camera";
    case Kind::drawing: return "drawing";
    case Kind::editor: return "editor";
    case Kind::shared: return "shared";
    }
    return {};
}

UUID ConversationSheet::freshID() {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    UUID id;
    // The RFC 4122 form has 16 bytes, and the target's size sets the length, so it must not exceed
    // that.
    std::copy(raw.begin(), raw.begin() + static_cast<qsizetype>(id.bytes.size()), id.bytes.begin());
    return id;
}

}  // namespace qel
