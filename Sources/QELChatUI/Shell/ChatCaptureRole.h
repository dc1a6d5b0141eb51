#pragma once

// How a piece of protected chat content is shown: `Content` is a full piece
// the user works with (a conversation, a viewer), `Preview` a passive copy
// such as the preview line of a chat-list row.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qel {
namespace ChatCaptureRole {
Q_NAMESPACE
QML_ELEMENT

enum Value { Content, Preview };
Q_ENUM_NS(Value)

}  // namespace ChatCaptureRole
}  // namespace qel
