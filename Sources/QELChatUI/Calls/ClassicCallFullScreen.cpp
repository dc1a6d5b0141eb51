/*
 * Each function returns a new value; on a closed view tapping, touching, turning and hiding change
 * nothing.
 */
#include "QELChatUI/Calls/ClassicCallFullScreen.h"

#include <cmath>

namespace qel {

ClassicCallFullScreen ClassicCallFullScreen::opened() const { return {true, true, false, touches + 1}; }

ClassicCallFullScreen ClassicCallFullScreen::closed() const { return {false, true, false, touches}; }

ClassicCallFullScreen ClassicCallFullScreen::tapped() const {
    if (!isOpen) return *this;
    return {isOpen, !controls, turned, touches + 1};
}

ClassicCallFullScreen ClassicCallFullScreen::touched() const {
    if (!isOpen) return *this;
    return {isOpen, true, turned, touches + 1};
}

ClassicCallFullScreen ClassicCallFullScreen::turnedOver() const {
    ClassicCallFullScreen next = touched();
    if (!next.isOpen) return next;
    next.turned = !next.turned;
    // touched() has already added one, so a turn takes touches from 4 to 6.
    next.touches += 1;
    return next;
}

ClassicCallFullScreen ClassicCallFullScreen::dragged(double dx, double dy) const {
    // With dy 80, a dx of 50 closes (75 < 80) and a dx of 60 does not (90).
    if (dy >= swipeDown && std::abs(dx) * swipeSlant < dy) return closed();
    return *this;
}

ClassicCallFullScreen ClassicCallFullScreen::hideAfter(int remembered, bool screenReader) const {
    if (!isOpen || screenReader || touches != remembered) return *this;
    // The count stays the same, so hiding does not pass for a touch.
    return {isOpen, false, turned, touches};
}

}  // namespace qel
