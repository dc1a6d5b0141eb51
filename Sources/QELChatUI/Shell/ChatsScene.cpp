/*
 * Puts the root QML view in a window and boils window events down to one flag, active_. The
 * constructor loads the view and connects the signals; show() then queues a single start-up step.
 * That step and the four window events meet in phaseMayHaveChanged(), which asks for the window's
 * state and acts only when it differs from active_. A change of the privacy activation goes
 * straight to render(), which passes both values on.
 */
#include "QELChatUI/Shell/ChatsScene.h"

#include "QELChatUI/Shell/ChatLocalNetwork.h"

#include <QMetaObject>
#include <QQmlError>
#include <QVariantMap>

namespace qel {

ChatsScene::ChatsScene(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), view_(std::make_unique<QQuickView>(parts_.engine, nullptr)) {
    // Nothing the views draw reaches the network, before anything loads.
    ChatLocalNetwork::install(*parts_.engine);
    // Where `import QEL.ChatUI` finds the module's own QML types.
    if (!parts_.engine->importPathList().contains(moduleImportPath())) parts_.engine->addImportPath(moduleImportPath());
    view_->setTitle(QStringLiteral("QEL"));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setColor(Qt::black);
    view_->resize(420, 860);
    QVariantMap initial;
    initial.insert(QStringLiteral("client"), QVariant::fromValue(parts_.client));
    initial.insert(QStringLiteral("settings"), QVariant::fromValue(static_cast<QObject*>(parts_.settings)));
    view_->setInitialProperties(initial);
    // The initial properties have to be set before this call, since the root object is created
    // with them.
    view_->setSource(parts_.root);
    for (const QQmlError& error : view_->errors()) errors_ += error.toString() + QLatin1Char('\n');

    render_ = new ChatSceneRender(*parts_.privacy, *parts_.events, view_->contentItem());
    connect(view_->contentItem(), &QQuickItem::widthChanged, this, [this] {
        render_->setWidth(view_->contentItem()->width());
        if (parts_.refreshRotation) parts_.refreshRotation();
    });
    connect(view_->contentItem(), &QQuickItem::heightChanged, this, [this] {
        render_->setHeight(view_->contentItem()->height());
        if (parts_.refreshRotation) parts_.refreshRotation();
    });

    ChatSceneEvents& events = *parts_.events;
    for (auto signal : {&ChatSceneEvents::activated, &ChatSceneEvents::willDeactivate,
                        &ChatSceneEvents::enteredBackground, &ChatSceneEvents::disconnected}) {
        // The window in the signal is ignored: the state of this view is looked up afresh, so an
        // event of another window that leaves it as it was ends at the comparison with active_.
        connect(&events, signal, this, [this](QQuickWindow*) { phaseMayHaveChanged(); });
    }
    connect(parts_.privacy, &ChatScenePrivacy::activationChanged, this, &ChatsScene::render);
}

ChatsScene::~ChatsScene() = default;

void ChatsScene::show() {
    view_->show();
    if (shown_) return;
    shown_ = true;
    if (parts_.refreshRotation) parts_.refreshRotation();
    QPointer<ChatsScene> self(this);
    // The start-up step: runs once the window is up.
    QMetaObject::invokeMethod(this, [self] {
        if (self == nullptr) return;
        // Brings active_ up to date before the next line reads it; if the window is not active by
        // now, the session is not told from here.
        self->phaseMayHaveChanged();
        if (self->active_) self->parts_.session->becameActive();
    }, Qt::QueuedConnection);
}

void ChatsScene::phaseMayHaveChanged() {
    const bool active = parts_.events->state(view_.get()) == ChatSceneState::ForegroundActive;
    if (active == active_) return;
    // Set before the signal, so a handler that reads active() gets the new value. As active_
    // starts false, a first look at an inactive window emits and renders nothing.
    active_ = active;
    Q_EMIT activeChanged();
    if (active_) parts_.settings->reread();
    render();
}

void ChatsScene::render() {
    if (render_ != nullptr) render_->update(active_, parts_.privacy->activation());
}

}  // namespace qel
