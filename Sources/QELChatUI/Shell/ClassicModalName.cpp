#include "QELChatUI/Shell/ClassicModalName.h"

#include <QQuickItem>
#include <QTimer>

namespace qel {

ClassicModalNameAttached::ClassicModalNameAttached(QObject* popup) : QObject(popup), popup_(popup) {
    QAccessible::installActivationObserver(this);
    if (popup != nullptr && popup->metaObject()->indexOfSignal("aboutToShow()") >= 0)
        connect(popup, SIGNAL(aboutToShow()), this, SLOT(apply()));
}

ClassicModalNameAttached::~ClassicModalNameAttached() { QAccessible::removeActivationObserver(this); }

void ClassicModalNameAttached::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    apply();
    Q_EMIT textChanged();
}

void ClassicModalNameAttached::accessibilityActiveChanged(bool active) {
    // The popup's item makes its element once told, after this.
    if (active) QTimer::singleShot(0, this, &ClassicModalNameAttached::apply);
}

void ClassicModalNameAttached::apply() {
    if (!popup_) return;
    // The popup draws its background and content inside its own item.
    QQuickItem* item = nullptr;
    for (const char* part : {"contentItem", "background"}) {
        auto* inside = popup_->property(part).value<QQuickItem*>();
        if (inside != nullptr && inside->parentItem() != nullptr) {
            item = inside->parentItem();
            break;
        }
    }
    if (item == nullptr) return;
    // The item's accessibility object, which the popup's item makes while
    // accessibility is on; without one nothing reads the popup.
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            child->setProperty("name", text_);
            return;
        }
    }
}

}  // namespace qel
