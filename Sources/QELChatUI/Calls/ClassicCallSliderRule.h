#pragma once

// The incoming call's slider: a capsule with the decline cap on the left,
// the accept cap on the right and the photon between them. Dragging the
// photon 0.7 of the travel towards a cap (or tapping a cap) chooses; the
// slider only reports the choice. The travel is 0.37 of the track's width,
// never below 1 pt. The wave's colours and its two 65-point lines are
// worked out here; the QML draws them. Main thread.

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace qel {

class ClassicCallSliderRule : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY changed)
    Q_PROPERTY(double dragging READ dragging NOTIFY changed)
    Q_PROPERTY(bool tracking READ tracking NOTIFY changed)
    // −1 … 1: negative leans to decline, positive to accept.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(double travel READ travel NOTIFY changed)

public:
    static constexpr double travelShare = 0.37;
    static constexpr double choice = 0.7;

    explicit ClassicCallSliderRule(QObject* parent = nullptr) : QObject(parent) {}

    double trackWidth() const noexcept { return width_; }
    void setTrackWidth(double width);
    double dragging() const noexcept { return dragging_; }
    bool tracking() const noexcept { return tracking_; }
    double travel() const noexcept;
    double progress() const noexcept { return progressOf(dragging_); }
    double progressOf(double translation) const noexcept;

    // The grip: a drag moved to `translation` points; the drag ended there
    // (accepts or declines past 0.7 of the travel, then recentres); the
    // drag was cancelled (recentres only).
    Q_INVOKABLE void move(double translation);
    Q_INVOKABLE void release(double translation);
    Q_INVOKABLE void cancel();
    // The caps.
    Q_INVOKABLE void tapAccept() { Q_EMIT accepted(); }
    Q_INVOKABLE void tapDecline() { Q_EMIT declined(); }

    // The wave's colour at `position` (0…1 along the line) leaning by `mix`
    // (the progress); `light` for the light scheme.
    static QColor photonColor(double position, bool light, double mix);
    Q_INVOKABLE QColor color(double position, bool light, double mix) const { return photonColor(position, light, mix); }
    // One wave line of a W × H track at progress `p` and time `t` seconds:
    // 65 points from the left margin to the right one; `second` the lower,
    // shifted line.
    static QVariantList wavePoints(double width, double height, double p, double t, bool second);
    Q_INVOKABLE QVariantList wave(double width, double height, double p, double t, bool second) const {
        return wavePoints(width, height, p, t, second);
    }

Q_SIGNALS:
    void changed();
    void accepted();
    void declined();

private:
    double width_ = 0;
    double dragging_ = 0;
    bool tracking_ = false;
};

}  // namespace qel
