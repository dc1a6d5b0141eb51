/*
 * Holds the rules for a chat's listening settings, resume marks and series play. Changes to the
 * settings are built as a whole value and pass through setListening, so a switch of chat and a new
 * speed reach observers as one signal.
 */
#include "QELChatUI/Notes/ClassicNoteListening.h"

#include <algorithm>
#include <cmath>

namespace qel {

float rate(ClassicNoteSpeed speed) {
    static constexpr std::array<float, 4> rates{1.0f, 1.25f, 1.5f, 2.0f};
    // The enumerator's value is the index, so the table must keep the enum's order and length.
    return rates[static_cast<std::size_t>(speed)];
}

QString speedLabel(ClassicNoteSpeed speed) {
    switch (speed) {
    case ClassicNoteSpeed::normal: return QStringLiteral("1×");
    case ClassicNoteSpeed::quarter: return QStringLiteral("1,25×");
    case ClassicNoteSpeed::half: return QStringLiteral("1,5×");
    case ClassicNoteSpeed::twice: return QStringLiteral("2×");
    }
    return {};
}

ClassicNoteSpeed ClassicNoteListening::cycle(const std::string& inPeer) {
    // Resetting first keeps another chat's speed from carrying over: with chat A at twice, the
    // first press in chat B gives quarter.
    if (peer != inPeer) *this = ClassicNoteListening{inPeer, ClassicNoteSpeed::normal, false};
    speed = static_cast<ClassicNoteSpeed>((static_cast<int>(speed) + 1) % 4);
    return speed;
}

void ClassicNoteSettings::setListening(ClassicNoteListening value) {
    if (value == listening_) return;
    listening_ = std::move(value);
    Q_EMIT changed();
}

void ClassicNoteSettings::open(const std::string& peer) {
    if (listening_.peer == peer) return;
    setListening({peer, ClassicNoteSpeed::normal, false});
}

void ClassicNoteSettings::leave(const std::string& peer) {
    // A leave that arrives after another chat was opened must not wipe that chat's settings.
    if (listening_.peer != peer) return;
    setListening({});
}

void ClassicNoteSettings::turnSeries(bool on, const std::string& peer) {
    ClassicNoteListening next = listening_;
    if (next.peer != peer) {
        next.peer = peer;
        next.speed = ClassicNoteSpeed::normal;
    }
    next.series = on;
    setListening(std::move(next));
}

ClassicNoteSpeed ClassicNoteSettings::cycle(const std::string& peer) {
    ClassicNoteListening next = listening_;
    const ClassicNoteSpeed speed = next.cycle(peer);
    setListening(std::move(next));
    return speed;
}

void ClassicNotePlaces::keep(const std::string& peer, const Bytes& id, double at, double length) {
    // For a length of 10, a place from 1.0 up to just under 9.5 is kept, while 9.5 itself erases
    // the mark. NaN fails the first comparison and erases it too.
    if (at >= 1.0 && std::isfinite(at) && length > 0 && at < length - 0.5) {
        marks[{peer, id}] = std::min(length, at);
    } else {
        clear(peer, id);
    }
}

void ClassicNotePlaces::clear(const std::string& peer, const Bytes& id) { marks.erase({peer, id}); }

std::optional<double> ClassicNotePlaces::place(const std::string& peer, const Bytes& id) const {
    const auto found = marks.find({peer, id});
    if (found == marks.end()) return std::nullopt;
    return found->second;
}

namespace ClassicNoteSeries {

bool continues(const std::optional<ClassicNoteFinish>& finish, const std::optional<ClassicNoteFinish>& latest,
               const std::optional<Bytes>& loaded, const std::string& peer, const ClassicNoteListening& listening) {
    // Equality covers the serial, so an earlier finish of the same note is refused once a later
    // one exists.
    return finish && latest && *finish == *latest && !loaded && finish->peer == peer && listening.series &&
           listening.peer == peer;
}

}  // namespace ClassicNoteSeries

}  // namespace qel
