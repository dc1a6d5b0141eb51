#include "QELChatUI/Shell/ClassicAccessibleButton.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <mutex>

namespace qel {

namespace {

// Notes a control's click during a press.
class ClickSeen final : public QObject {
    Q_OBJECT

public:
    bool seen = false;

public Q_SLOTS:
    void clicked() { seen = true; }
};

// An item's element: Qt Quick's own element of the item, kept in the
// accessibility cache under an id of its own, with the enabled state added.
// The role an item has is often set after its element is made, so every
// item's element is one of these.
class ButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonAccessible(QQuickItem* item, QAccessibleInterface* quick)
        : item_(item), quick_(quick), quickId_(QAccessible::uniqueId(quick)) {}
    ~ButtonAccessible() override {
        // Qt Quick's element goes with this one (its item is going, or
        // the cache is emptied).
        QAccessible::deleteAccessibleInterface(quickId_);
    }

    bool isValid() const override { return item_ != nullptr && quick_->isValid(); }
    QObject* object() const override { return item_; }
    QWindow* window() const override { return quick_->window(); }
    QAccessibleInterface* parent() const override { return quick_->parent(); }
    QAccessibleInterface* child(int index) const override { return quick_->child(index); }
    int childCount() const override { return quick_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return quick_->indexOfChild(child); }
    QAccessibleInterface* childAt(int x, int y) const override { return quick_->childAt(x, y); }
    QAccessibleInterface* focusChild() const override { return quick_->focusChild(); }
    // An item with a property accessibleValue reads it as its value (a
    // slider's place as a time, a switch's state as a word); Qt Quick
    // gives a value text to editable texts only.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value && item_ != nullptr) {
            const QVariant value = item_->property("accessibleValue");
            if (value.isValid()) return value.toString();
        }
        return quick_->text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override { quick_->setText(kind, text); }
    QRect rect() const override { return quick_->rect(); }
    QAccessible::Role role() const override { return quick_->role(); }
    QAccessible::State state() const override {
        QAccessible::State state = quick_->state();
        if (item_ != nullptr && !item_->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
            state.focused = false;
        }
        return state;
    }
    QColor foregroundColor() const override { return quick_->foregroundColor(); }
    QColor backgroundColor() const override { return quick_->backgroundColor(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return quick_->relations(match);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return quick_->interface_cast(type);
    }

    // QAccessibleActionInterface: Qt Quick's actions while enabled, none
    // while disabled.
    // An item with a context menu of its own (a function openContextMenu())
    // adds the show-menu action, which opens that menu.
    // A control a tap presses (a list's or a menu's entry too, which Qt
    // Quick gives no press) offers the press action.
    QStringList actionNames() const override {
        if (!enabled()) return {};
        QAccessibleActionInterface* actions = quickActions();
        QStringList names = actions != nullptr ? actions->actionNames() : QStringList();
        if (item_->inherits("QQuickAbstractButton") && !names.contains(QAccessibleActionInterface::pressAction())) {
            names.prepend(QAccessibleActionInterface::pressAction());
        }
        if (offersMenu()) names.append(QAccessibleActionInterface::showMenuAction());
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        QAccessibleActionInterface* actions = quickActions();
        return actions != nullptr ? actions->localizedActionName(name) : QString();
    }
    QString localizedActionDescription(const QString& name) const override {
        QAccessibleActionInterface* actions = quickActions();
        return actions != nullptr ? actions->localizedActionDescription(name) : QString();
    }
    void doAction(const QString& name) override {
        if (!enabled()) return;
        if (name == QAccessibleActionInterface::showMenuAction() && offersMenu()) {
            QMetaObject::invokeMethod(item_, "openContextMenu");
            return;
        }
        QAccessibleActionInterface* actions = quickActions();
        if (actions == nullptr) return;
        if (name != QAccessibleActionInterface::pressAction() || !item_->inherits("QQuickAbstractButton")) {
            actions->doAction(name);
            return;
        }
        // Qt Quick's press runs the item's own press handler; a control's
        // click, where nothing else made one, follows as a tap's would.
        ClickSeen seen;
        QObject::connect(item_, SIGNAL(clicked()), &seen, SLOT(clicked()));
        actions->doAction(name);
        if (seen.seen || item_ == nullptr || !item_->isEnabled()) return;
        QQuickItem* button = item_;
        if (button->property("checkable").toBool()) {
            QMetaObject::invokeMethod(button, "toggle");
            QMetaObject::invokeMethod(button, "toggled");
        }
        QMetaObject::invokeMethod(button, "clicked");
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        QAccessibleActionInterface* actions = quickActions();
        return actions != nullptr ? actions->keyBindingsForAction(name) : QStringList();
    }

private:
    bool enabled() const { return item_ != nullptr && item_->isEnabled(); }
    bool offersMenu() const {
        return item_ != nullptr && item_->metaObject()->indexOfMethod("openContextMenu()") >= 0;
    }
    QAccessibleActionInterface* quickActions() const { return quick_->actionInterface(); }

    QPointer<QQuickItem> item_;
    QAccessibleInterface* quick_;
    QAccessible::Id quickId_;
};

// Set while Qt Quick makes its own element of an item, so that the factory
// leaves that one to it.
bool makingQuickElement = false;

QAccessibleInterface* buttonInterface(const QString&, QObject* object) {
    if (makingQuickElement || object == nullptr || !object->isQuickItemType()) return nullptr;
    makingQuickElement = true;
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    makingQuickElement = false;
    if (quick == nullptr) return nullptr;
    return new ButtonAccessible(static_cast<QQuickItem*>(object), quick);
}

}  // namespace

void installAccessibleButtons() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(buttonInterface); });
}

}  // namespace qel

#include "ClassicAccessibleButton.moc"
