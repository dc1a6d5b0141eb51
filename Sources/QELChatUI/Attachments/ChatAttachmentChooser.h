#pragma once

// The entry to every attachment of a conversation: the five sources, the
// request that carries a choice from the root view to the conversation, and
// the chooser panel's rules (its rows, texts and frame).

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace qel {

class ChatAttachmentChoice {
    Q_GADGET
    QML_VALUE_TYPE(chatAttachmentChoice)

public:
    enum Value { file, photo, camera, canvas, shared };
    Q_ENUM(Value)

    // Every source, in the order of the rows.
    static constexpr std::array<Value, 5> all{file, photo, camera, canvas, shared};
    static QString title(Value value);
};

// One request to start an attachment in a conversation; every choice makes
// a new one with a fresh id.
struct ChatAttachmentRequest {
    QUuid id;
    QString peer;
    ChatAttachmentChoice::Value action = ChatAttachmentChoice::file;
    static ChatAttachmentRequest make(const QString& peer, ChatAttachmentChoice::Value action);
    friend bool operator==(const ChatAttachmentRequest&, const ChatAttachmentRequest&) = default;
};

// The chooser's rules; the panel only draws them. `chosen` is sent at most
// once per tap on a row, `cancelled` on the backdrop, "ОТМЕНА" and the
// escape gesture; the host removes the chooser after either.
class ChatAttachmentChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QStringList rows READ rows CONSTANT)

public:
    static constexpr double defaultRowHeight = 52;
    static constexpr double widest = 420;

    using QObject::QObject;

    static QString title() { return QStringLiteral("Добавить вложение"); }
    static QString cancelText() { return QStringLiteral("ОТМЕНА"); }
    static QStringList rows();

    // The panel's frame in an area of width × height: min(max(W − 40, 1),
    // 420) wide, min(5 · rowHeight + 118, max(H − 16, 1)) high.
    static QSizeF panelSize(double width, double height, double rowHeight);
    // A row height scaled from 52 by the body text size against its default.
    static double rowHeight(double bodySize, double defaultBodySize);
    Q_INVOKABLE QSizeF panelFrame(double width, double height, double rowHeight) const {
        return panelSize(width, height, rowHeight);
    }
    Q_INVOKABLE double scaledRow(double bodySize, double defaultBodySize) const {
        return rowHeight(bodySize, defaultBodySize);
    }

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void chosen(qel::ChatAttachmentChoice::Value choice);
    void cancelled();
};

}  // namespace qel
