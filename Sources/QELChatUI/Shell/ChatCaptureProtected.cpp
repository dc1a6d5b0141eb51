/*
 * Combines a view's protection wish and role with the monitor's status and notices into the lines
 * a chat view shows. Setters and monitor signals update the stored flags and emit one shared
 * changed() signal, while the status and the line tests are computed on request. A protected view
 * that finds the monitor Shielded also makes it drop to Unavailable, which reaches the other views
 * through statusChanged.
 */
#include "QELChatUI/Shell/ChatCaptureProtected.h"

#include <QMetaObject>

namespace qel {

// One cover state serves the whole process, so a change reaches each view connected in the
// constructor.
ChatCallCover& ChatCallCover::shared() {
    static ChatCallCover cover;
    return cover;
}

void ChatCallCover::setCovered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    Q_EMIT changed();
}

ChatCaptureProtected::ChatCaptureProtected(QObject* parent)
    : ChatCaptureProtected(ChatCaptureMonitor::shared(), parent) {}

ChatCaptureProtected::ChatCaptureProtected(ChatCaptureMonitor& monitor, QObject* parent)
    : QObject(parent), monitor_(&monitor) {
    connect(&monitor, &ChatCaptureMonitor::statusChanged, this, &ChatCaptureProtected::changed);
    connect(&monitor, &ChatCaptureMonitor::capturedChanged, this, &ChatCaptureProtected::readCaptured);
    connect(&monitor, &ChatCaptureMonitor::screenshotTaken, this, &ChatCaptureProtected::screenshotTaken);
    connect(&ChatCallCover::shared(), &ChatCallCover::changed, this, &ChatCaptureProtected::changed);
    // The monitor may already be capturing when the view is made, and no signal would announce
    // that, so the value is read here.
    captured_ = protected_ && monitor.captured();
    checkSurface();
}

void ChatCaptureProtected::setProtected(bool value) {
    if (protected_ == value) return;
    protected_ = value;
    // Protection gates the captured flag, so it is recomputed here, before changed() lets
    // listeners read it.
    captured_ = protected_ && monitor_ != nullptr && monitor_->captured();
    checkSurface();
    Q_EMIT changed();
}

void ChatCaptureProtected::setRole(int value) {
    // Any value other than Preview becomes Content, so an unknown number from outside cannot
    // produce a third role.
    const int role = value == ChatCaptureRole::Preview ? ChatCaptureRole::Preview : ChatCaptureRole::Content;
    if (role_ == role) return;
    role_ = role;
    Q_EMIT changed();
}

void ChatCaptureProtected::setCoveredByCall(bool value) {
    if (coveredByCall_ == value) return;
    coveredByCall_ = value;
    Q_EMIT changed();
}

int ChatCaptureProtected::status() const {
    // Open comes first: an unprotected view reports it whatever the monitor says. A protected view
    // whose monitor is gone reports Unavailable.
    if (!protected_) return ChatCaptureShieldStatus::Open;
    return monitor_ != nullptr ? monitor_->status() : ChatCaptureShieldStatus::Unavailable;
}

bool ChatCaptureProtected::contentShown() const {
    // Despite its name, this is false for unprotected content too, because its status is Open.
    // Both text lines depend on it, so previews and unprotected views show neither.
    return role_ == ChatCaptureRole::Content && status() != ChatCaptureShieldStatus::Open;
}

bool ChatCaptureProtected::showsUnavailableLine() const {
    return contentShown() && status() == ChatCaptureShieldStatus::Unavailable;
}

bool ChatCaptureProtected::showsRecordingLine() const { return contentShown() && blurred(); }

QString ChatCaptureProtected::unavailableText() {
    return QStringLiteral("Защита от снимков экрана на этой версии системы не работает");
}

QString ChatCaptureProtected::recordingText() { return QStringLiteral("Идёт запись экрана — переписка скрыта"); }

QString ChatCaptureProtected::noticeText() {
    return QStringLiteral("Снимок экрана сделан. В этом чате собеседник не разрешал снимки.");
}

QString ChatCaptureProtected::closeText() { return QStringLiteral("Скрыть"); }

void ChatCaptureProtected::dismissNotice() {
    if (!notice_) return;
    notice_ = false;
    Q_EMIT changed();
}

void ChatCaptureProtected::readCaptured() {
    // An unprotected view compares false with false and stays silent while the screen is captured;
    // setProtected() picks up the real value later.
    const bool captured = protected_ && monitor_ != nullptr && monitor_->captured();
    if (captured == captured_) return;
    captured_ = captured;
    Q_EMIT changed();
}

void ChatCaptureProtected::screenshotTaken() {
    // The notice is raised only for protected content not covered by a call. While it is up,
    // further screenshots change nothing; after dismissNotice() the next one raises it again.
    if (role_ == ChatCaptureRole::Preview || coveredByCall() || !protected_ || notice_) return;
    notice_ = true;
    Q_EMIT changed();
}

// The container drawn here is a plain item: it never holds a capture-proof
// surface. A monitor that believes one exists learns otherwise from the
// first protected view, after that view is set up.
void ChatCaptureProtected::checkSurface() {
    if (status() != ChatCaptureShieldStatus::Shielded) return;
    QPointer<ChatCaptureMonitor> monitor = monitor_;
    // The queued call runs once control returns to the event loop, so the constructor or setter
    // finishes first. It is dropped if this view is destroyed before then, and the guarded pointer
    // covers a monitor that has gone. Several views may queue it, but markUnavailable() signals
    // only the first time.
    QMetaObject::invokeMethod(this, [monitor] {
        if (monitor != nullptr) monitor->markUnavailable();
    }, Qt::QueuedConnection);
}

}  // namespace qel
