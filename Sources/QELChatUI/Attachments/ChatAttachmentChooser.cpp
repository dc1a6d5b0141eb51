/*
 * Maps the panel's row numbers to attachment sources and works out the panel's frame. Rows and
 * choices share the order of ChatAttachmentChoice::all, so a tapped index leads straight to the
 * source whose title was drawn there.
 */
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"

#include <algorithm>

namespace qel {

QString ChatAttachmentChoice::title(Value value) {
    switch (value) {
    case file:
        return QStringLiteral("Выбрать файл");
    case photo:
        return QStringLiteral("Выбрать фото");
    case camera:
        return QStringLiteral("Сфотографировать");
    case canvas:
        return QStringLiteral("Холст для рисования");
    case shared:
        return QStringLiteral("Совместный холст");
    }
    return {};
}

ChatAttachmentRequest ChatAttachmentRequest::make(const QString& peer, ChatAttachmentChoice::Value action) {
    return ChatAttachmentRequest{QUuid::createUuid(), peer, action};
}

QStringList ChatAttachmentChooser::rows() {
    QStringList out;
    for (const auto value : ChatAttachmentChoice::all) out << ChatAttachmentChoice::title(value);
    return out;
}

// A 400 × 800 area with rows of 52 gives 360 × 378; a 30 wide area gives 1, never a negative
// width.
QSizeF ChatAttachmentChooser::panelSize(double width, double height, double rowHeight) {
    return QSizeF(std::min(std::max(width - 40, 1.0), widest), std::min(5 * rowHeight + 118, std::max(height - 16, 1.0)));
}

// A body of 21 against 14 gives 78; zero, negative or NaN sizes fall back to the default.
double ChatAttachmentChooser::rowHeight(double bodySize, double defaultBodySize) {
    if (!(bodySize > 0) || !(defaultBodySize > 0)) return defaultRowHeight;
    return defaultRowHeight * bodySize / defaultBodySize;
}

// An index outside the rows, such as -1, sends nothing.
void ChatAttachmentChooser::choose(int row) {
    if (row < 0 || row >= static_cast<int>(ChatAttachmentChoice::all.size())) return;
    Q_EMIT chosen(ChatAttachmentChoice::all[static_cast<std::size_t>(row)]);
}

void ChatAttachmentChooser::cancel() { Q_EMIT cancelled(); }

}  // namespace qel
