/*
 * Paints an opaque item over a window's content, accepts the input that lands on it and replaces
 * the window's accessibility tree while it lies there. Three things follow the window the cover is
 * in: its size, the text size it paints at and the window's accessible element. The constructor
 * sets them up, itemChange() renews the last two when the window changes, and the destructor gives
 * the window its own element back. The accessibility factory decides by coverOf(), so the element
 * must be dropped after each change to what coverOf() finds.
 */
#include "QELChatUI/Shell/ChatPrivacyCover.h"

#include "QELChatUI/Shell/ClassicTextScale.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Looks from the last child back, because raise() puts the cover last. The search covers direct
// children of the content item, so a cover nested deeper would not be found.
ChatPrivacyCover* coverOf(QQuickWindow* window) {
    QQuickItem* content = window ? window->contentItem() : nullptr;
    if (content == nullptr) return nullptr;
    const QList<QQuickItem*> children = content->childItems();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* cover = qobject_cast<ChatPrivacyCover*>(*it)) return cover;
    }
    return nullptr;
}

// Goes from item to scene to screen coordinates, as assistive technology expects screen positions.
// An item in no window gives an empty rectangle.
QRect globalRect(QQuickItem* item) {
    QQuickWindow* window = item->window();
    if (window == nullptr) return {};
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

// The cover read out: "QEL", modal.
class CoverAccessible final : public QAccessibleObject {
public:
    explicit CoverAccessible(ChatPrivacyCover* cover) : QAccessibleObject(cover) {}
    ChatPrivacyCover* cover() const { return static_cast<ChatPrivacyCover*>(object()); }
    QWindow* window() const override { return cover()->window(); }
    QAccessibleInterface* parent() const override {
        return cover()->window() ? QAccessible::queryAccessibleInterface(cover()->window()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? ChatPrivacyCover::text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.modal = true;
        return s;
    }
    QRect rect() const override { return globalRect(cover()); }
};

// A covered window: its one child is the cover.
class CoveredWindowAccessible final : public QAccessibleObject {
public:
    explicit CoveredWindowAccessible(QQuickWindow* window) : QAccessibleObject(window) {}
    QQuickWindow* quickWindow() const { return static_cast<QQuickWindow*>(object()); }
    QWindow* window() const override { return quickWindow(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    // The cover is looked up at each call instead of being stored, so this element holds no
    // pointer that could outlive it.
    QAccessibleInterface* child(int index) const override {
        ChatPrivacyCover* cover = coverOf(quickWindow());
        return index == 0 && cover ? QAccessible::queryAccessibleInterface(cover) : nullptr;
    }
    int childCount() const override { return coverOf(quickWindow()) ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        ChatPrivacyCover* cover = coverOf(quickWindow());
        return child && cover && child->object() == cover ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* only = child(0);
        return only && only->rect().contains(x, y) ? only : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? quickWindow()->title() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override { return {}; }
    QRect rect() const override { return quickWindow()->geometry(); }
};

// Null means "not mine" and lets Qt ask the other factories. That is how a window without a cover
// gets Qt Quick's ordinary element, so the coverOf() condition must stay.
QAccessibleInterface* coverFactory(const QString&, QObject* object) {
    if (auto* cover = qobject_cast<ChatPrivacyCover*>(object)) return new CoverAccessible(cover);
    if (auto* window = qobject_cast<QQuickWindow*>(object); window && coverOf(window)) {
        return new CoveredWindowAccessible(window);
    }
    return nullptr;
}

// The window's interface is made again on the next query, by the cover's
// factory while a cover lies on it and by Qt Quick's otherwise.
void forgetWindowElement(QQuickWindow* window) {
    if (window == nullptr) return;
    // Qt caches one interface per object and would go on returning the old one; deleting it makes
    // the next query run the factories again.
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(window)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }
    // Tells a running assistive client that the window's children changed, so that it reads them
    // anew.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(window, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace

// 0.07, 0.14 and 0.23 times 255 are 17.85, 35.7 and 58.65, hence 18, 36 and 59.
QColor ChatPrivacyCover::colour() {
    // (0.07, 0.14, 0.23) of 255, rounded.
    return QColor(18, 36, 59);
}

// `content` must not be null: its size signals are connected here and fit() copies its size.
ChatPrivacyCover::ChatPrivacyCover(QQuickItem* content) : QQuickPaintedItem(content) {
    setObjectName(QStringLiteral("chats-scene-cover"));
    setOpaquePainting(true);
    setFillColor(colour());
    // A QQuickItem is sent no mouse buttons, touches or hover until it asks for them, so the
    // accepting handlers below depend on these three calls.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    setAcceptHoverEvents(true);
    setZ(stackingOrder);
    connect(content, &QQuickItem::widthChanged, this, &ChatPrivacyCover::fit);
    connect(content, &QQuickItem::heightChanged, this, &ChatPrivacyCover::fit);
    fit();
    raise();
    // Factories are registered for the whole process, so the static makes the first cover install
    // it and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(coverFactory);
        return true;
    }();
    static_cast<void>(installed);
    // The base constructor sets the parent before this class's itemChange() can be reached, so the
    // first window is taken up by hand here.
    shownIn_ = window();
    followTextSize();
    forgetWindowElement(shownIn_);
}

// Order matters. With shownIn_ cleared first, the itemChange() that setParentItem() sets off sees
// no change of window and drops no element. Once the cover is detached, coverOf() no longer finds
// it, and dropping the element lets the window get Qt Quick's own again.
ChatPrivacyCover::~ChatPrivacyCover() {
    QPointer<QQuickWindow> window = shownIn_;
    shownIn_.clear();
    setParentItem(nullptr);
    forgetWindowElement(window);
}

void ChatPrivacyCover::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemSceneChange) return;
    // Off one window, onto another (or none): both are read anew.
    QPointer<QQuickWindow> before = shownIn_;
    // Null when the cover leaves a window without entering another; followTextSize() and
    // forgetWindowElement() both accept that.
    shownIn_ = value.window;
    followTextSize();
    if (before != shownIn_) {
        forgetWindowElement(before);
        forgetWindowElement(shownIn_);
    }
}

void ChatPrivacyCover::fit() {
    if (QQuickItem* content = parentItem()) {
        setPosition(QPointF(0, 0));
        setSize(content->size());
    }
}

// Z puts the cover above siblings with a lower value; among equal values the later child is drawn
// on top, so the cover is also moved to the end. The test for being last already keeps it from
// being stacked after itself.
void ChatPrivacyCover::raise() {
    QQuickItem* content = parentItem();
    if (content == nullptr) return;
    const QList<QQuickItem*> siblings = content->childItems();
    if (!siblings.isEmpty() && siblings.last() != this) stackAfter(siblings.last());
}

void ChatPrivacyCover::followTextSize() {
    // The old source is let go before the new one is looked up, otherwise a window the cover has
    // left would still cause repaints.
    if (textSize_) disconnect(textSize_, nullptr, this, nullptr);
    textSize_ = ClassicWindowTextScale::of(shownIn_);
    if (textSize_) connect(textSize_, &ClassicWindowTextScale::changed, this, [this] { update(); });
    update();
}

double ChatPrivacyCover::textScale() const {
    const ClassicTextSize* size = textSize_ ? textSize_->source() : nullptr;
    return size ? size->scale() : 1.0;
}

void ChatPrivacyCover::paint(QPainter* painter) {
    QFont font = painter->font();
    // The large title, at the user's text size.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(34 * textScale()))));
    font.setWeight(QFont::Normal);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter, text());
}

// An event left unaccepted would be offered to the items beneath, so each handler accepts its
// event and does nothing else.
void ChatPrivacyCover::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ChatPrivacyCover::touchEvent(QTouchEvent* event) { event->accept(); }
void ChatPrivacyCover::wheelEvent(QWheelEvent* event) { event->accept(); }
void ChatPrivacyCover::hoverEnterEvent(QHoverEvent* event) { event->accept(); }
void ChatPrivacyCover::hoverMoveEvent(QHoverEvent* event) { event->accept(); }

}  // namespace qel
