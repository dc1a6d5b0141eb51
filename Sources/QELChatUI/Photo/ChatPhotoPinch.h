#pragma once

// A two-finger pinch for a screen whose content has gestures of its own.
//
// ChatPhotoPinch is an invisible item placed behind the content. It does
// not take touches itself: it watches the touches of the window it is in,
// wherever the content above it lies, and never consumes them, so every
// other handler keeps working. It reports when a pinch begins at a point,
// how far it has scaled since then and where its fingers are, and when it
// is over. Scale and position only; no rotation.

#include "QELChatUI/Drawing/ChatInkHold.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <span>
#include <utility>

class QQuickWindow;

namespace qel {

// Turns the touch frames of a window into the states of a platform pinch
// recogniser: it begins once two fingers are down and one of them moves,
// goes on while any of its fingers is down (with one finger it reports one
// touch and keeps its scale), and ends when the last one lifts. The scale
// runs on continuously when fingers come and go.
class ChatPhotoPinchRecognizer {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };

    struct Report {
        State state;
        int touches = 0;
        double scale = 1;
        QPointF location;  // the fingers' centre, in the frames' coordinates
    };

    // One frame: every finger the recogniser follows, with its phase.
    std::optional<Report> frame(std::span<const ChatInkTouchPoint> points);
    // The touches were taken away: a running pinch is cancelled.
    std::optional<Report> cancel();

    State state() const noexcept { return state_; }
    double scale() const noexcept { return scale_; }

private:
    State state_ = State::possible;
    int count_ = 0;       // fingers in the last span
    double span_ = 0;     // their mean distance from their centre then
    double scale_ = 1;    // the scale reached then
    double current_ = 1;  // the scale reported last
};

// What the owner hears of a pinch, and the rules deciding it.
class ChatPhotoPinchCoordinator {
public:
    struct Config {
        bool enabled = true;
        std::function<void(QPointF)> began;
        std::function<void(double, QPointF)> changed;
        std::function<void()> ended;
    };

    // One action of the recogniser: its state, its touches, its scale and
    // its location in the anchor (none when the anchor is gone).
    void pinched(ChatPhotoPinchRecognizer::State state, int touches, double scale,
                 std::optional<QPointF> location);

    Config config;
    bool active = false;  // `began` reported, `ended` not yet
    int fingers = 0;      // touches last taken note of
    double base = 1;      // the recogniser's scale when the pinch last began
};

class ChatPhotoPinch : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ChatPhotoPinch(QQuickItem* parent = nullptr);
    ~ChatPhotoPinch() override;

    // The window whose touches are watched now, if any.
    QQuickWindow* watched() const { return watched_.data(); }
    // Whether a touch down at `scenePoint` would be followed: enabled, in a
    // window, inside this item and not under a popup presented over it.
    bool receives(QPointF scenePoint) const;

Q_SIGNALS:
    void began(QPointF point);
    void changed(double scale, QPointF point);
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);
    void report(const std::optional<ChatPhotoPinchRecognizer::Report>& report);
    bool frontmost() const;

    QPointer<QQuickWindow> watched_;
    ChatPhotoPinchRecognizer recognizer_;
    ChatPhotoPinchCoordinator coordinator_;
    QSet<int> fingers_;  // ids of the touches this pinch follows
};

}  // namespace qel
