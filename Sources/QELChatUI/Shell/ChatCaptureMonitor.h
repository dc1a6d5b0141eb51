#pragma once

// Whether this process can keep chat content out of screen captures, and
// what the platform says about captures.
//
// Protection would need a drawing surface that the system leaves out of
// screenshots, recordings and casts. The monitor probes once, over the item
// tree of a password field, for a surface whose class name marks it as such
// ("CanvasView" or "LayoutCanvas"). On Linux none exists: any X11 client may
// read any window, and no Wayland protocol Qt speaks lets a window exclude
// itself, so the status is `Unavailable` and protected views say so.
//
// Capture signals (the screen is being recorded or cast, a screenshot was
// taken) come through ChatCaptureSignals. The desktop gives an application
// no such notice, so the production source reports "not captured" and never
// fires; tests drive their own source.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace qel {

namespace ChatCaptureShieldStatus {
Q_NAMESPACE
QML_ELEMENT

// Shielded: a capture-proof surface hosts the content. Unavailable: none
// exists, content is shown unprotected. Open: protection not asked for.
enum Value { Shielded, Unavailable, Open };
Q_ENUM_NS(Value)

}  // namespace ChatCaptureShieldStatus

// The platform's capture notices.
class ChatCaptureSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // The screen is being recorded, mirrored or cast.
    virtual bool captured() const = 0;

Q_SIGNALS:
    void capturedChanged();
    void screenshotTaken();
};

// The desktop's notices: there are none. Never captured, never fires.
class DesktopCaptureSignals final : public ChatCaptureSignals {
    Q_OBJECT

public:
    using ChatCaptureSignals::ChatCaptureSignals;
    bool captured() const override { return false; }
};

// The class-name test for a capture-proof surface: the index of the first
// name containing "CanvasView" or "LayoutCanvas", if any.
namespace ChatCaptureShieldCheck {
std::optional<qsizetype> containerIndex(const QStringList& names);
}

// The first of `views` whose runtime class name passes the check.
namespace ChatCaptureShieldProbe {
QObject* pick(const QList<QObject*>& views);
}

// The secure-entry field the probe looks into.
class ChatSecureField {
public:
    virtual ~ChatSecureField() = default;
    // The field's child items, in order.
    virtual QList<QObject*> subviews() = 0;
    // Lays the field out once (some surfaces exist only afterwards).
    virtual void layOut() = 0;
};

// A Qt Quick password field (TextInput with password echo) made off screen.
class QuickPasswordField final : public ChatSecureField {
public:
    QuickPasswordField();
    ~QuickPasswordField() override;
    QList<QObject*> subviews() override;
    void layOut() override;

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> field_;
};

class ChatCaptureMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qel::ChatCaptureShieldStatus::Value status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool captured READ captured NOTIFY capturedChanged)

public:
    // Probes `field` once: a surface found at once or after one layout pass
    // makes the status Shielded, otherwise Unavailable.
    explicit ChatCaptureMonitor(ChatSecureField& field, QObject* parent = nullptr);
    ~ChatCaptureMonitor() override;

    // The process's monitor, made on first use over a Quick password field
    // and the desktop's capture notices. Main thread only.
    static ChatCaptureMonitor& shared();
    static ChatCaptureMonitor* create(QQmlEngine*, QJSEngine*);

    ChatCaptureShieldStatus::Value status() const { return status_; }
    // One way: a view that wanted the secure surface and found none.
    void markUnavailable();

    bool captured() const;
    // The capture notices in use; nullptr goes back to the desktop's.
    // The source must outlive its use here.
    void useSignals(ChatCaptureSignals* source);
    ChatCaptureSignals& captureSignals() const;

Q_SIGNALS:
    void statusChanged();
    void capturedChanged();
    void screenshotTaken();

private:
    ChatCaptureShieldStatus::Value status_ = ChatCaptureShieldStatus::Unavailable;
    mutable DesktopCaptureSignals desktop_;
    QPointer<ChatCaptureSignals> source_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace qel
