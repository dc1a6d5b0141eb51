#pragma once

// The picture curtain's state: the shown picture follows a rightward drag of
// the unzoomed picture like a page pulled aside, and at the end of every
// horizontal swipe it goes to the next picture, back to the previous one,
// closes the viewer or springs back, settling in 16 ms steps of its own
// (an ease-out of 85 to 215 ms; at once with reduced motion).

#include "QELActor/Actor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

namespace qel {

class ConversationSettleClock;

class ChatPictureCurtainState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled MEMBER enabled_ NOTIFY changed)
    Q_PROPERTY(bool pinching READ pinching WRITE setPinching NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY changed)
    Q_PROPERTY(bool hasPrevious MEMBER hasPrevious_ NOTIFY changed)
    Q_PROPERTY(bool hasNext MEMBER hasNext_ NOTIFY changed)
    Q_PROPERTY(bool reduced MEMBER reduced_ NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(bool tracking READ tracking NOTIFY changed)
    Q_PROPERTY(double areaWidth MEMBER areaWidth_ NOTIFY changed)
    Q_PROPERTY(double areaHeight MEMBER areaHeight_ NOTIFY changed)
    // The lattice edge of the moving page (strength 0 with reduced motion).
    Q_PROPERTY(double strength READ strength NOTIFY changed)
    Q_PROPERTY(double tip READ tip NOTIFY changed)

public:
    static constexpr std::uint64_t stepNS = 16'000'000;

    explicit ChatPictureCurtainState(QObject* parent = nullptr);
    ~ChatPictureCurtainState() override;
    void setClock(std::shared_ptr<ConversationSettleClock> clock);

    bool pinching() const noexcept { return pinching_; }
    void setPinching(bool pinching);
    double zoom() const noexcept { return zoom_; }
    void setZoom(double zoom);
    double offset() const noexcept { return offset_; }
    bool tracking() const noexcept { return tracking_; }
    bool settling() const noexcept { return settling_.running(); }
    double strength() const;
    double tip() const;

    // The drag over the page, in the page's coordinates with its width.
    Q_INVOKABLE void touchBegan();
    Q_INVOKABLE void dragChanged(double dx, double dy, double width);
    Q_INVOKABLE void dragEnded(double dx, double dy, double predictedDx, double width);
    // The touch went away, with or without an end event.
    Q_INVOKABLE void touchEnded();
    Q_INVOKABLE void disappeared();

Q_SIGNALS:
    void changed();
    void turnRequested(int step);
    void closeRequested();

private:
    void springBack();
    void settle(double from, bool commit, double width);
    asio::awaitable<void> settleSteps(double from, double target, double seconds, double start, bool commit,
                                      std::uint64_t generation);

    std::shared_ptr<ConversationSettleClock> clock_;
    bool enabled_ = true;
    bool pinching_ = false;
    double zoom_ = 1;
    bool hasPrevious_ = false;
    bool hasNext_ = false;
    bool reduced_ = false;
    double offset_ = 0;
    double areaWidth_ = 1;
    double areaHeight_ = 1;
    double span_ = 1;
    bool tracking_ = false;
    bool rejected_ = false;
    bool pinched_ = false;
    bool touching_ = false;
    BackgroundTask settling_;
    std::uint64_t generation_ = 0;
};

}  // namespace qel
