#pragma once

// The tiled pattern behind a conversation: the chat tile's shape repeated
// over the whole item in one colour, each tile at 11/30 of the artwork's
// own size. It takes no input; QML hides it from accessibility.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ClassicChatPattern : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    // The scale of one tile against the artwork's own size.
    static constexpr double tileScale = 11.0 / 30.0;
    static constexpr const char* tileSource = "qrc:/qt/qml/QEL/ChatUI/Icons/Conversation/QELChatTile.svg";

    explicit ClassicChatPattern(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& value);
    QUrl source() const { return source_; }
    void setSource(const QUrl& value);
    void paint(QPainter* painter) override;

    // One tile of `source` in `color` at `ratio` device pixels per point:
    // the artwork's shape, transparent elsewhere; null for an unreadable one.
    static QImage tile(const QUrl& source, const QColor& color, qreal ratio);

Q_SIGNALS:
    void colorChanged();
    void sourceChanged();

private:
    QColor color_ = Qt::black;
    QUrl source_{QString::fromLatin1(tileSource)};
    // The tile last made, and what it was made of.
    QImage tile_;
    QColor tileColor_;
    QUrl tileFrom_;
    qreal tileRatio_ = 0;
};

}  // namespace qel
