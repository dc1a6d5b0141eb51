/*
 * Gives a field marked as secret an accessible element that reads the drawn echo in place of the
 * typed text. The first marking installs a process-wide factory, which looks up the marking of
 * each object it is asked about and makes the element only while `secret` is set. Changing
 * `secret` throws away the element already made, so that the next query goes through the factories
 * again. The element holds no copy of the text or state: it reads the item's properties at each
 * call.
 */
#include "QELChatUI/Shell/ClassicSecretField.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

#include <mutex>

namespace qel {

namespace {

// The Accessible attached object of an item (Qt Quick parents it to the
// item), read through its properties.
QVariant accessibleProperty(const QObject* item, const char* name) {
    // Only looks for an attached object that is already there and never makes one; without it the
    // empty variant turns into an empty string at the callers.
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) return child->property(name);
    }
    return {};
}

// A secret field read out as it is drawn: the text of every kind is the
// field's displayText, which in a password echo mode holds only bullets.
class SecretFieldAccessible final : public QAccessibleObject,
                                    public QAccessibleTextInterface,
                                    public QAccessibleActionInterface {
public:
    explicit SecretFieldAccessible(QQuickItem* field) : QAccessibleObject(field) {}

    // QAccessibleInterface
    QWindow* window() const override { return field() ? field()->window() : nullptr; }
    // The nearest element above that lists this one among its children.
    QAccessibleInterface* parent() const override {
        // An ancestor may have an element and still not list this field, so each candidate is
        // asked with indexOfChild before it is accepted. The walk ends at the window's content
        // item, and the window's own element is the answer when no ancestor claims the field.
        const QQuickItem* shown = field();
        if (shown == nullptr) return nullptr;
        QQuickWindow* window = shown->window();
        for (QQuickItem* up = shown->parentItem(); up != nullptr; up = up->parentItem()) {
            if (window != nullptr && up == window->contentItem()) break;
            QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up);
            if (found != nullptr && found->indexOfChild(this) >= 0) return found;
        }
        return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        const QQuickItem* shown = field();
        if (shown == nullptr) return {};
        switch (kind) {
        case QAccessible::Name: {
            // Qt Quick reads no Accessible.name of a password field: its
            // title, the placeholder, names it then.
            const QString named = accessibleProperty(shown, "name").toString();
            return named.isEmpty() ? shown->property("placeholderText").toString() : named;
        }
        case QAccessible::Description: return accessibleProperty(shown, "description").toString();
        case QAccessible::Value: return shown->property("displayText").toString();
        default: return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QQuickItem* shown = field();
        if (shown == nullptr) {
            // The element can outlive its item; invalid tells the reader so, and no other flag is
            // filled in.
            state.invalid = true;
            return state;
        }
        const bool readOnly = shown->property("readOnly").toBool();
        state.invisible = !shown->isVisible() || shown->opacity() <= 0;
        state.disabled = !shown->isEnabled();
        state.focusable = true;
        state.focused = shown->hasActiveFocus();
        state.editable = !readOnly;
        state.readOnly = readOnly;
        state.selectableText = true;
        // Echo mode 0 is TextInput.Normal; the other modes all hide the typed text in some way.
        state.passwordEdit = shown->property("echoMode").toInt() != 0;
        return state;
    }
    QRect rect() const override {
        const QQuickItem* shown = field();
        if (shown == nullptr || shown->window() == nullptr) return {};
        // The item's rectangle goes to scene coordinates first, which takes in the scaling and
        // offsets of its parents, and from there to the screen: the window can only map points of
        // its own.
        const QRectF scene = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        return QRect(shown->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result is a void pointer, so the cast to the exact base must happen here: with
        // several bases each lies at its own address, and a plain `this` would be read as the
        // wrong one.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // QAccessibleTextInterface, over the drawn echo.
    void selection(int index, int* start, int* end) const override {
        *start = 0;
        *end = 0;
        const QQuickItem* shown = field();
        // There is one selection at most, with index 0. Both ends are set to 0 beforehand, so that
        // another index or a vanished field still leaves the caller defined values.
        if (index != 0 || shown == nullptr) return;
        *start = shown->property("selectionStart").toInt();
        *end = shown->property("selectionEnd").toInt();
    }
    int selectionCount() const override {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        // Equal ends are a bare caret: 2 and 5 count as one selection, 5 and 5 as none.
        return start != end ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // The empty range from 0 to 0 clears the selection; the index is not looked at, since there is
    // no second one.
    void removeSelection(int) override { setSelection(0, 0, 0); }
    void setSelection(int, int start, int end) override {
        if (QQuickItem* shown = field()) QMetaObject::invokeMethod(shown, "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return field() ? field()->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int position) override {
        if (QQuickItem* shown = field()) shown->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override {
        const QString shown = text(QAccessible::Value);
        // A range of 2 to 5 gives three characters of the echo. An end past the text is cut by
        // mid, while a negative start or a reversed range gives an empty string.
        if (start < 0 || end < start) return {};
        return shown.mid(start, end - start);
    }
    // Counted on the same echo that text(start, end) cuts from, so the count and the offsets
    // agree.
    int characterCount() const override { return static_cast<int>(text(QAccessible::Value).size()); }
    // No position is given for single characters: the rectangle is empty here and the offset below
    // is -1.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

    // QAccessibleActionInterface: focus, as for any field.
    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override {
        // Any other action name is ignored.
        if (QQuickItem* shown = field(); shown != nullptr && name == setFocusAction()) shown->forceActiveFocus();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // QAccessibleObject guards its object, so this turns null once the item is destroyed; callers
    // check it before use.
    QQuickItem* field() const { return qobject_cast<QQuickItem*>(object()); }
};

QAccessibleInterface* secretFieldInterface(const QString&, QObject* object) {
    auto* field = qobject_cast<QQuickItem*>(object);
    if (field == nullptr) return nullptr;
    const ClassicSecretFieldAttached* marking = ClassicSecretFieldAttached::of(field);
    // A null answer leaves the object to the other factories. An element returned from here is
    // kept and later deleted by QAccessible.
    return marking != nullptr && marking->secret() ? new SecretFieldAccessible(field) : nullptr;
}

// The field's element is made again on the next query, by this file's
// factory while the field is secret and by Qt Quick's otherwise.
void forgetElement(QQuickItem* field) {
    if (field == nullptr) return;
    // QAccessible keeps one element per object and would go on handing out the old one, for
    // instance one made before `secret` was set. The query makes an element if there was none, and
    // it is deleted at once.
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }
}

}  // namespace

ClassicSecretFieldAttached::ClassicSecretFieldAttached(QObject* owner)
    : QObject(owner), field_(qobject_cast<QQuickItem*>(owner)) {
    // Factories are global to the process, so the installation happens once however many fields
    // are marked.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(secretFieldInterface); });
}

const ClassicSecretFieldAttached* ClassicSecretFieldAttached::of(const QObject* field) {
    if (field == nullptr) return nullptr;
    // Relies on the constructor making the owner the parent. Direct children only, so that a
    // marking on an item further down is not taken for this one's.
    return field->findChild<ClassicSecretFieldAttached*>(QString(), Qt::FindDirectChildrenOnly);
}

void ClassicSecretFieldAttached::setSecret(bool secret) {
    if (secret_ == secret) return;
    secret_ = secret;
    // The new value must be stored before the element is dropped, as the factory reads it on the
    // next query.
    forgetElement(field_);
    Q_EMIT secretChanged();
}

}  // namespace qel
