#pragma once

// The full-screen video's state, kept by the call face: whether it is
// open, whether its controls show, whether the peer's picture is turned,
// and a count of the user's touches that restarts the 3 s hide timer.
// Plain values; every gesture of the view is one function here.

#include <cstdint>

namespace qel {

struct ClassicCallFullScreen {
    static constexpr std::uint64_t hideNS = 3'000'000'000;
    // A downward swipe of at least this many points closes the view…
    static constexpr double swipeDown = 80;
    // …when its sideways part times this stays below its downward part.
    static constexpr double swipeSlant = 1.5;

    bool isOpen = false;
    bool controls = true;
    bool turned = false;
    int touches = 0;

    // The face opens it: controls shown, not turned, one more touch.
    ClassicCallFullScreen opened() const;
    // A double tap, the collapse control or a swipe down: closed, controls
    // shown, not turned, the touches kept.
    ClassicCallFullScreen closed() const;
    // A single tap: toggles the controls while open.
    ClassicCallFullScreen tapped() const;
    // Any round control: shows the controls while open.
    ClassicCallFullScreen touched() const;
    // The turn control: as any control, then turns or unturns.
    ClassicCallFullScreen turnedOver() const;
    // The end of a drag by (`dx`, `dy`) points (down positive): closes on a
    // swipe down, otherwise nothing.
    ClassicCallFullScreen dragged(double dx, double dy) const;
    // The hide timer fired for `remembered` touches: the controls go when
    // the view is still open, no screen reader runs and nobody touched it
    // since.
    ClassicCallFullScreen hideAfter(int remembered, bool screenReader) const;

    friend bool operator==(const ClassicCallFullScreen&, const ClassicCallFullScreen&) = default;
};

}  // namespace qel
