/*
 * Gives the picture frame its own accessibility interface, through a factory that the first frame
 * constructed registers with Qt. When Qt asks for a frame's interface, the factory builds an
 * adapter that reads visibility and geometry from the live item at each query. An action invoked
 * by assistive technology goes from the adapter to perform(), which turns its name into a signal.
 */
#include "QELChatUI/Attachments/ChatViewerPicture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QQuickWindow>

#include <mutex>

namespace qel {

namespace {

// Action names are published and compared through this same UTF-8 conversion, so the Cyrillic text
// matches in perform().
QString words(const char* utf8) { return QString::fromUtf8(utf8); }

// The base class tracks the item and yields null once it is destroyed, so methods that need the
// frame test frame() first.
class ViewerPictureAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ViewerPictureAccessible(ChatViewerPicture* frame) : QAccessibleObject(frame) {}

    // QAccessibleInterface
    QAccessibleInterface* parent() const override {
        const ChatViewerPicture* shown = frame();
        if (shown == nullptr) return nullptr;
        // Ancestors without an interface of their own are skipped; the window is the parent when
        // none of them has one.
        for (QQuickItem* up = shown->parentItem(); up != nullptr; up = up->parentItem()) {
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up)) return found;
        }
        return shown->window() != nullptr ? QAccessible::queryAccessibleInterface(shown->window()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? words(ChatViewerPicture::label) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const ChatViewerPicture* shown = frame();
        if (shown == nullptr || !shown->isVisible()) state.invisible = true;
        return state;
    }
    QRect rect() const override {
        const ChatViewerPicture* shown = frame();
        if (shown == nullptr || shown->window() == nullptr) return {};
        // Mapping the whole rectangle, not just its corner, carries scaling into the reported
        // size. A scene corner at (20, 10) in a window whose content starts at (100, 50) becomes
        // (120, 60) on screen.
        const QRectF scene = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        return QRect(shown->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the result is a void pointer: the action interface is the
        // second base, and its address differs from that of the object.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // QAccessibleActionInterface: the names are the user's own words.
    QStringList actionNames() const override {
        return {words(ChatViewerPicture::nextAction), words(ChatViewerPicture::previousAction)};
    }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        // The result of perform() is dropped, so an unknown name has no effect.
        if (ChatViewerPicture* shown = frame()) shown->perform(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ChatViewerPicture* frame() const { return qobject_cast<ChatViewerPicture*>(object()); }
};

// Qt tries the class names of an object's hierarchy from the most derived upwards, so a type
// derived from the frame is matched when its base name comes up. Null lets Qt go on to other
// factories; a returned interface belongs to Qt.
QAccessibleInterface* viewerPictureInterface(const QString& className, QObject* object) {
    if (className != QLatin1String(ChatViewerPicture::staticMetaObject.className())) return nullptr;
    auto* frame = qobject_cast<ChatViewerPicture*>(object);
    return frame != nullptr ? new ViewerPictureAccessible(frame) : nullptr;
}

}  // namespace

ChatViewerPicture::ChatViewerPicture(QQuickItem* parent) : QQuickItem(parent) {
    static std::once_flag installed;
    // Registered once per process, however many frames are made; repeated calls would add the same
    // factory again.
    std::call_once(installed, [] { QAccessible::installFactory(viewerPictureInterface); });
}

// True means that the name matched and the signal was emitted, not that another picture is now
// shown.
bool ChatViewerPicture::perform(const QString& action) {
    if (action == words(nextAction)) {
        Q_EMIT nextPhoto();
        return true;
    }
    if (action == words(previousAction)) {
        Q_EMIT previousPhoto();
        return true;
    }
    return false;
}

}  // namespace qel
