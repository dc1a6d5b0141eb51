/*
 * Decides once whether a password field contains a surface with a recognised class name, and
 * forwards capture notices from a replaceable source. The probe reads the field's child items,
 * lays the field out if nothing matched, and reads them again; the result becomes the status,
 * which can later only drop to Unavailable. Notices come from the installed source or, when there
 * is none, from the built-in desktop one, and useSignals() moves the connections between them.
 */
#include "QELChatUI/Shell/ChatCaptureMonitor.h"

#include "QELChatUI/Shell/ChatLocalNetwork.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace qel {

std::optional<qsizetype> ChatCaptureShieldCheck::containerIndex(const QStringList& names) {
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].contains(QLatin1String("CanvasView")) || names[i].contains(QLatin1String("LayoutCanvas")))
            return i;
    }
    return std::nullopt;
}

QObject* ChatCaptureShieldProbe::pick(const QList<QObject*>& views) {
    QStringList names;
    names.reserve(views.size());
    // The meta-object gives the run-time class, not the static QObject type. Names are added in
    // the order of the views, so the index found in one list is valid in the other.
    for (QObject* view : views) names.append(QString::fromLatin1(view->metaObject()->className()));
    std::optional<qsizetype> index = ChatCaptureShieldCheck::containerIndex(names);
    return index ? views[*index] : nullptr;
}

QuickPasswordField::QuickPasswordField() : engine_(std::make_unique<QQmlEngine>()) {
    ChatLocalNetwork::install(*engine_);
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nTextInput { echoMode: TextInput.Password }\n", QUrl());
    // If the component cannot be created, field_ stays null; subviews() then returns an empty list
    // and the probe ends as Unavailable.
    field_.reset(component.create());
}

QuickPasswordField::~QuickPasswordField() {
    // The item is destroyed before the engine that created it.
    field_.reset();
    engine_.reset();
}

QList<QObject*> QuickPasswordField::subviews() {
    QList<QObject*> views;
    auto* item = qobject_cast<QQuickItem*>(field_.get());
    if (item == nullptr) return views;
    for (QQuickItem* child : item->childItems()) views.append(child);
    return views;
}

void QuickPasswordField::layOut() {
    auto* item = qobject_cast<QQuickItem*>(field_.get());
    if (item == nullptr) return;
    // Nothing else sizes this item, so it takes its implicit size, and ensurePolished() then runs
    // the pending polish at once instead of waiting for a window to render a frame.
    item->setSize(QSizeF(item->implicitWidth(), item->implicitHeight()));
    item->polish();
    item->ensurePolished();
}

ChatCaptureMonitor::ChatCaptureMonitor(ChatSecureField& field, QObject* parent) : QObject(parent) {
    QObject* surface = ChatCaptureShieldProbe::pick(field.subviews());
    if (surface == nullptr) {
        field.layOut();
        surface = ChatCaptureShieldProbe::pick(field.subviews());
    }
    status_ = surface != nullptr ? ChatCaptureShieldStatus::Shielded : ChatCaptureShieldStatus::Unavailable;
    // Starts on the desktop source; without this call no notices would be connected.
    useSignals(nullptr);
}

ChatCaptureMonitor::~ChatCaptureMonitor() {
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
}

ChatCaptureMonitor& ChatCaptureMonitor::shared() {
    // Made once and never deleted. The password field lives only for the probe, as the monitor
    // keeps no reference to it.
    static ChatCaptureMonitor* monitor = [] {
        QuickPasswordField field;
        return new ChatCaptureMonitor(field);
    }();
    return *monitor;
}

ChatCaptureMonitor* ChatCaptureMonitor::create(QQmlEngine*, QJSEngine*) {
    ChatCaptureMonitor* monitor = &shared();
    // QML would otherwise be free to delete the singleton together with its engine, although C++
    // callers of shared() still use it.
    QJSEngine::setObjectOwnership(monitor, QJSEngine::CppOwnership);
    return monitor;
}

void ChatCaptureMonitor::markUnavailable() {
    if (status_ == ChatCaptureShieldStatus::Unavailable) return;
    status_ = ChatCaptureShieldStatus::Unavailable;
    Q_EMIT statusChanged();
}

bool ChatCaptureMonitor::captured() const { return captureSignals().captured(); }

ChatCaptureSignals& ChatCaptureMonitor::captureSignals() const {
    // source_ is a guarded pointer, so a destroyed source reads as null and the desktop's notices
    // take over.
    if (source_ != nullptr) return *source_;
    return desktop_;
}

void ChatCaptureMonitor::useSignals(ChatCaptureSignals* source) {
    // Read before the swap so the two sources can be compared. Going from a source that reports
    // true to the desktop's false emits capturedChanged once; equal values emit nothing.
    const bool before = captured();
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
    connections_.clear();
    source_ = source;
    ChatCaptureSignals* active = &captureSignals();
    connections_.append(connect(active, &ChatCaptureSignals::capturedChanged, this, &ChatCaptureMonitor::capturedChanged));
    connections_.append(connect(active, &ChatCaptureSignals::screenshotTaken, this, &ChatCaptureMonitor::screenshotTaken));
    if (captured() != before) Q_EMIT capturedChanged();
}

}  // namespace qel
