#pragma once

// The page area of the root view: the home page always, and at most one
// page over it. On the pages that slide (settings, contact, bluetooth,
// cloud, lan, channels, groups and conversations) one finger dragging the
// page to the right takes it away: the page follows the finger, the home
// page beneath lightens and slides back into place, and the page's leading
// edge turns into a strip of carbon lattice. On release the page either
// finishes the slide and `back` is emitted (once, after the slide), or
// springs back. Home, diagnostics and registration never slide.
//
// The item is the area itself: the swipe region pages mark (ChatSwipeRegion)
// is read in its coordinates and the recogniser (ConversationPan) is
// anchored to it. Qml/Transition/QELConversationTransition.qml draws the
// layers from the properties below; every rule lives here.
//
// Acceptance: a release at (dx, dy) completes when dx ≥ 64 and
// dx > 1.5 × |dy|. The settle animation runs on the uptime clock: from the
// release offset to 0 or the width in 85 ms (no distance) up to 215 ms (a
// full width), easing out, in 16 ms steps. Any of these puts the page back
// at 0 and cancels a settle without `back`: a size change, the scene
// leaving the active state, another page, disabling, hiding.

#include "QELActor/Actor.h"
#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatUI/Transition/ChatSwipeArea.h"
#include "QELChatUI/Transition/ConversationPan.h"
#include "QELChatUI/Transition/ConversationSettleClock.h"

#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace qel {

class ConversationTransition : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Inputs.
    Q_PROPERTY(qel::ClassicClientPage page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool sceneActive READ sceneActive WRITE setSceneActive NOTIFY sceneActiveChanged)
    Q_PROPERTY(bool reduced READ reduced WRITE setReduced NOTIFY reducedChanged)
    Q_PROPERTY(bool night READ night WRITE setNight NOTIFY nightChanged)
    // The home layer's item: its marks do not count while a page covers it.
    Q_PROPERTY(QQuickItem* homeLayer READ homeLayer WRITE setHomeLayer NOTIFY homeLayerChanged)
    // State.
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(bool tracking READ tracking NOTIFY trackingChanged)
    Q_PROPERTY(bool settling READ settling NOTIFY settlingChanged)
    // What the layers draw.
    Q_PROPERTY(bool covered READ covered NOTIFY pageChanged)
    Q_PROPERTY(bool sliding READ sliding NOTIFY pageChanged)
    // Advances by 1 whenever a new page replaces the page's view.
    Q_PROPERTY(int pageSerial READ pageSerial NOTIFY pageChanged)
    Q_PROPERTY(double pageOffset READ pageOffset NOTIFY layersChanged)
    Q_PROPERTY(double homeShift READ homeShift NOTIFY layersChanged)
    Q_PROPERTY(double dimOpacity READ dimOpacity NOTIFY layersChanged)
    Q_PROPERTY(double edgeStrength READ edgeStrength NOTIFY layersChanged)
    Q_PROPERTY(double edgeTip READ edgeTip NOTIFY layersChanged)

public:
    static constexpr double acceptDistance = 64;
    static constexpr std::uint64_t frameNS = 16'000'000;

    explicit ConversationTransition(QQuickItem* parent = nullptr);
    ~ConversationTransition() override;

    // The settle and start-window clock (the system's by default).
    void setClock(std::shared_ptr<ConversationSettleClock> clock);

    const ClassicClientPage& page() const noexcept { return page_; }
    void setPage(const ClassicClientPage& page);
    bool sceneActive() const noexcept { return sceneActive_; }
    void setSceneActive(bool value);
    bool reduced() const noexcept { return reduced_; }
    void setReduced(bool value);
    bool night() const noexcept { return night_; }
    void setNight(bool value);
    QQuickItem* homeLayer() const { return homeLayer_; }
    void setHomeLayer(QQuickItem* item);

    double offset() const noexcept { return offset_; }
    bool tracking() const noexcept { return tracking_; }
    bool settling() const noexcept { return settling_.running(); }
    bool covered() const noexcept { return !page_.isHome(); }
    bool sliding() const noexcept { return slides(page_); }
    int pageSerial() const noexcept { return pageSerial_; }
    double pageOffset() const noexcept { return sliding() ? offset_ : 0; }
    double homeShift() const;
    double dimOpacity() const;
    double edgeStrength() const;
    double edgeTip() const;

    // W: the area's width, at least 1.
    double areaWidth() const { return std::max(width(), 1.0); }
    static bool slides(const ClassicClientPage& page);
    // Whether drags are taken now: enabled, the scene active, no settle.
    bool acceptsDrags() const;

    // The recogniser's callbacks.
    void moved(double dx);
    void finishDrag(std::optional<QSizeF> translation, double width);
    void reset();

    // Reads the marked frames now; `feed` keeps the value.
    ChatSwipeArea collectRegion();
    const ChatSwipeArea& feed() const noexcept { return feed_; }
    // The current page's recogniser, none on a page that does not slide.
    ConversationPan* pan() const noexcept { return pan_; }

Q_SIGNALS:
    void back();
    void pageChanged();
    void sceneActiveChanged();
    void reducedChanged();
    void nightChanged();
    void homeLayerChanged();
    void offsetChanged();
    void trackingChanged();
    void settlingChanged();
    void layersChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void setOffset(double value);
    void setTracking(bool value);
    void stopSettling();
    void rebuildPan();
    asio::awaitable<void> settle(double from, double to, bool accepted, double start, double duration,
                                 std::uint64_t generation);

    std::shared_ptr<ConversationSettleClock> clock_;
    ClassicClientPage page_;
    bool sceneActive_ = true;
    bool reduced_ = false;
    bool night_ = false;
    QPointer<QQuickItem> homeLayer_;
    int pageSerial_ = 0;

    ChatSwipeArea feed_;
    double offset_ = 0;
    bool tracking_ = false;
    BackgroundTask settling_;
    // Raised by every reset and every new settle; a settle step of an older
    // generation writes nothing.
    std::uint64_t generation_ = 0;
    ConversationPan* pan_ = nullptr;
};

}  // namespace qel
