#pragma once

// The one-finger recogniser behind the swipe-back. It watches the touch
// events of its anchor's window (so it sees a finger anywhere), and admits
// one finger of a touch screen only:
// - when enabled, with the anchor in a window, the finger inside the
//   region's bounds and outside every excluded frame (anchor coordinates);
// - not when a popup (a sheet, a dialog, a menu) is open over the window;
// - not on a single-line text field, nor on any text with selected text,
//   nor while the focused text anywhere in the window has a selection.
// An admitted finger begins a swipe only when its first real move (past the
// drag distance) is mainly rightward (1.5 × |dy| < dx), and only within
// half a second of touching down; a second finger gives up (and cancels a
// swipe under way). Once begun, the items under the finger get a touch
// cancel and see nothing more of that touch; before that they see
// everything, so lists keep scrolling vertically.
//
// Callbacks, main thread: moved(dx) on every step of a swipe while
// enabled; finished((dx, dy)) when the finger lifts while enabled, and
// finished(none) when the swipe is cancelled, fails, or is disabled by then.

#include "QELChatUI/Transition/ChatSwipeArea.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>

class QTouchEvent;
class QWindow;

namespace qel {

class ConversationPan : public QObject {
    Q_OBJECT

public:
    struct Config {
        // Collected when a finger comes down.
        std::function<ChatSwipeArea()> region;
        std::function<bool()> enabled;
        std::function<void(double)> moved;
        std::function<void(std::optional<QSizeF>)> finished;
        // Seconds of uptime, for the start window.
        std::function<double()> uptime;
    };

    static constexpr double startWindow = 0.5;

    // Attaches to the anchor's window now and whenever the anchor moves to
    // another window.
    ConversationPan(QQuickItem* anchor, Config config);
    ~ConversationPan() override;

    void setConfig(Config config) { config_ = std::move(config); }
    // Leaves the window and drops the callbacks at once, and is deleted
    // later: safe from inside one of its own callbacks.
    void retire();
    QQuickWindow* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { idle, possible, began, ignoring };

    void attach(QQuickWindow* window);
    bool enabled() const { return config_.enabled && config_.enabled(); }
    // Whether a finger coming down at `scene` may start a swipe.
    bool shouldReceive(const QPointF& scene) const;
    bool handle(QTouchEvent& event);
    void giveUp();
    void finish(std::optional<QSizeF> translation);
    void cancelItems(QTouchEvent& event);

    QPointer<QQuickItem> anchor_;
    QPointer<QQuickWindow> window_;
    Config config_;
    Phase phase_ = Phase::idle;
    int primary_ = -1;
    QPointF origin_;
    double start_ = 0;
    bool cancelling_ = false;
    bool swallowing_ = false;
};

}  // namespace qel
