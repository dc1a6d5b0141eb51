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
    // The photon is on its way back to the centre after a drag; it moves
    // there at once with reduced motion.
    Q_PROPERTY(bool returning READ returning NOTIFY returningChanged)
    Q_PROPERTY(bool reduced READ reduced WRITE setReduced NOTIFY returningChanged)
    // The wave's clock: `epoch` (ms since 1970) is when the slider came on
    // screen; `still` (reduced motion, or a scene that is not active) holds
    // the wave at time 0; otherwise `time` is the seconds since `epoch` at
    // the last tick, less the first second of rest.
    Q_PROPERTY(double epoch READ epoch WRITE setEpoch NOTIFY changed)
    Q_PROPERTY(bool still READ still WRITE setStill NOTIFY changed)
    Q_PROPERTY(double time READ time NOTIFY changed)
    Q_PROPERTY(int returnDuration READ returnDuration CONSTANT)
    Q_PROPERTY(int frameInterval READ frameInterval CONSTANT)

public:
    static constexpr double travelShare = 0.37;
    static constexpr double choice = 0.7;
    static constexpr int returnMS = 220;
    static constexpr int frameMS = 50;

    explicit ClassicCallSliderRule(QObject* parent = nullptr) : QObject(parent) {}

    double trackWidth() const noexcept { return width_; }
    void setTrackWidth(double width);
    double dragging() const noexcept { return dragging_; }
    bool tracking() const noexcept { return tracking_; }
    double travel() const noexcept;
    double progress() const noexcept { return progressOf(dragging_); }
    Q_INVOKABLE double progressOf(double translation) const noexcept;
    int returnDuration() const noexcept { return returnMS; }
    int frameInterval() const noexcept { return frameMS; }
    bool returning() const noexcept { return returning_; }
    bool reduced() const noexcept { return reduced_; }
    void setReduced(bool reduced);
    double epoch() const noexcept { return epoch_; }
    void setEpoch(double ms);
    bool still() const noexcept { return still_; }
    void setStill(bool still);
    double time() const noexcept;
    // A frame of the wave's timeline at `nowMS`.
    Q_INVOKABLE void tick(double nowMS);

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
    void returningChanged();
    void accepted();
    void declined();

private:
    void recenter();

    double width_ = 0;
    bool returning_ = false;
    bool reduced_ = false;
    double epoch_ = 0;
    double now_ = 0;
    bool still_ = false;
    double dragging_ = 0;
    bool tracking_ = false;
};

}  // namespace qel
