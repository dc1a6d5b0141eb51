#include "QELChatUI/Conversation/ConversationValues.h"

namespace qel {

std::string ConversationSheet::identity() const {
    switch (kind_) {
    case Kind::library:
    case Kind::camera: return id_.text();
    case Kind::shared: return "shared";
    }
    return {};
}

}  // namespace qel
