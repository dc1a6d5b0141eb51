#pragma once

// The state of one capture-protected piece of chat content; QML draws it
// (Qml/Shell/ChatCaptureProtected.qml, where this type is
// ChatCaptureProtectedState).
//
// Status: Open when protection is not asked for, otherwise the monitor's.
// While protected and the screen is captured the content is blurred under a
// veil. Content views (not previews) show a line when the status is
// Unavailable, a line while blurred, and after a screenshot a notice row the
// user closes; a screenshot while the call face covers the chat shows no
// notice (the call cover says so for every view, a view may say so itself).

#include "QELChatUI/Shell/ChatCaptureMonitor.h"
#include "QELChatUI/Shell/ChatCaptureRole.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

namespace ClassicCapturePolicy {
// The blur over captured content, in points.
inline constexpr int blurRadius = 24;
}

// Whether the call face covers the app, for every protected view of the
// process at once: the client view keeps it current. Main thread only.
class ChatCallCover : public QObject {
    Q_OBJECT

public:
    static ChatCallCover& shared();
    bool covered() const noexcept { return covered_; }
    void setCovered(bool covered);

Q_SIGNALS:
    void changed();

private:
    bool covered_ = false;
};

class ChatCaptureProtected : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatCaptureProtectedState)
    Q_PROPERTY(bool isProtected READ isProtected WRITE setProtected NOTIFY changed)
    Q_PROPERTY(int role READ role WRITE setRole NOTIFY changed)
    Q_PROPERTY(bool coveredByCall READ coveredByCall WRITE setCoveredByCall NOTIFY changed)
    Q_PROPERTY(int status READ status NOTIFY changed)
    Q_PROPERTY(bool secure READ secure NOTIFY changed)
    Q_PROPERTY(bool interactive READ interactive NOTIFY changed)
    Q_PROPERTY(bool captured READ captured NOTIFY changed)
    Q_PROPERTY(bool blurred READ blurred NOTIFY changed)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    Q_PROPERTY(bool showsUnavailableLine READ showsUnavailableLine NOTIFY changed)
    Q_PROPERTY(bool showsRecordingLine READ showsRecordingLine NOTIFY changed)
    Q_PROPERTY(int blurRadius READ blurRadius CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(QString recordingText READ recordingText CONSTANT)
    Q_PROPERTY(QString noticeText READ noticeText CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)

public:
    // Over the process's monitor.
    explicit ChatCaptureProtected(QObject* parent = nullptr);
    ChatCaptureProtected(ChatCaptureMonitor& monitor, QObject* parent = nullptr);

    bool isProtected() const { return protected_; }
    void setProtected(bool value);
    int role() const { return role_; }
    void setRole(int value);
    // Set here, or for the whole app by the call cover.
    bool coveredByCall() const { return coveredByCall_ || ChatCallCover::shared().covered(); }
    void setCoveredByCall(bool value);

    // A ChatCaptureShieldStatus value.
    int status() const;
    // The content sits on a capture-proof surface.
    bool secure() const { return status() == ChatCaptureShieldStatus::Shielded; }
    // The container takes touches (content, not previews).
    bool interactive() const { return role_ == ChatCaptureRole::Content; }
    bool captured() const { return captured_; }
    bool blurred() const { return protected_ && captured_; }
    bool noticeShown() const { return notice_; }
    bool showsUnavailableLine() const;
    bool showsRecordingLine() const;

    static int blurRadius() { return ClassicCapturePolicy::blurRadius; }
    static QString unavailableText();
    static QString recordingText();
    static QString noticeText();
    static QString closeText();

    // The notice row's close button.
    Q_INVOKABLE void dismissNotice();

Q_SIGNALS:
    void changed();

private:
    void readCaptured();
    void screenshotTaken();
    void checkSurface();
    bool contentShown() const;

    QPointer<ChatCaptureMonitor> monitor_;
    bool protected_ = true;
    int role_ = ChatCaptureRole::Content;
    bool coveredByCall_ = false;
    bool captured_ = false;
    bool notice_ = false;
};

}  // namespace qel
