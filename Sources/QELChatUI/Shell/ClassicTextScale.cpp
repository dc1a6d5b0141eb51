#include "QELChatUI/Shell/ClassicTextScale.h"

#include <QQuickWindow>

namespace qel {

ClassicWindowTextScale* ClassicWindowTextScale::of(QQuickWindow* window) {
    if (window == nullptr) return nullptr;
    if (auto* held = window->findChild<ClassicWindowTextScale*>(QString(), Qt::FindDirectChildrenOnly)) return held;
    return new ClassicWindowTextScale(window);
}

void ClassicWindowTextScale::setSource(ClassicTextSize* size) {
    if (source_ == size) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = size;
    if (source_) connect(source_, &ClassicTextSize::changed, this, &ClassicWindowTextScale::changed);
    Q_EMIT changed();
}

ClassicTextScaleAttached::ClassicTextScaleAttached(QObject* owner) : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
    if (!item_) return;
    connect(item_, &QQuickItem::windowChanged, this, &ClassicTextScaleAttached::follow);
    follow(item_->window());
}

double ClassicTextScaleAttached::scale() const {
    ClassicTextSize* size = window_ ? window_->source() : nullptr;
    return size ? size->scale() : 1.0;
}

void ClassicTextScaleAttached::setSource(ClassicTextSize* size) {
    if (source_ == size) return;
    source_ = size;
    if (window_) window_->setSource(size);
    Q_EMIT sourceChanged();
}

void ClassicTextScaleAttached::follow(QQuickWindow* window) {
    const double before = scale();
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = ClassicWindowTextScale::of(window);
    if (window_) {
        if (source_) window_->setSource(source_);
        connect(window_, &ClassicWindowTextScale::changed, this, &ClassicTextScaleAttached::scaleChanged);
    }
    if (scale() != before) Q_EMIT scaleChanged();
}

}  // namespace qel
