#pragma once

// The listening settings of the open chat (speed and play in series), the
// kept resume places of voice notes, and the finish signal with the series
// rule. In memory only: nothing here is stored.

#include "QELWire/Bytes.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qel {

// In cycling order.
enum class ClassicNoteSpeed { normal, quarter, half, twice };

// 1.0, 1.25, 1.5, 2.0.
float rate(ClassicNoteSpeed speed);
// The button's label: "1×", "1,25×", "1,5×", "2×".
QString speedLabel(ClassicNoteSpeed speed);

struct ClassicNoteListening {
    // The chat the settings belong to; none when no chat is open.
    std::optional<std::string> peer;
    ClassicNoteSpeed speed = ClassicNoteSpeed::normal;
    bool series = false;

    // The speed button in the chat `peer`: advances the speed, first
    // resetting the settings to that chat when they belong to another.
    ClassicNoteSpeed cycle(const std::string& inPeer);

    friend bool operator==(const ClassicNoteListening&, const ClassicNoteListening&) = default;
};

class ClassicNoteSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the voice-note player")
    Q_PROPERTY(QString speedLabel READ speedLabelText NOTIFY changed)
    Q_PROPERTY(bool series READ seriesOn NOTIFY changed)

public:
    explicit ClassicNoteSettings(QObject* parent = nullptr) : QObject(parent) {}

    const ClassicNoteListening& listening() const { return listening_; }
    // Publishes only a changed value.
    void setListening(ClassicNoteListening value);

    // The conversation of `peer` is shown or became the open chat: settings
    // of another chat reset to `peer`, normal speed, series off.
    void open(const std::string& peer);
    // The conversation screen went away: settings of `peer` become neutral.
    void leave(const std::string& peer);
    // The series switch in the chat `peer`.
    void turnSeries(bool on, const std::string& peer);
    // The speed button; returns the new speed.
    ClassicNoteSpeed cycle(const std::string& peer);

    QString speedLabelText() const { return speedLabel(listening_.speed); }
    bool seriesOn() const { return listening_.series; }

Q_SIGNALS:
    void changed();

private:
    ClassicNoteListening listening_;
};

struct ClassicNotePlaceKey {
    std::string peer;
    Bytes id;
    friend auto operator<=>(const ClassicNotePlaceKey&, const ClassicNotePlaceKey&) = default;
};

struct ClassicNotePlaces {
    std::map<ClassicNotePlaceKey, double> marks;

    // Keeps `at` only between 1 s after the start and 0.5 s before the end;
    // anywhere else the note's mark is removed.
    void keep(const std::string& peer, const Bytes& id, double at, double length);
    void clear(const std::string& peer, const Bytes& id);
    std::optional<double> place(const std::string& peer, const Bytes& id) const;

    friend bool operator==(const ClassicNotePlaces&, const ClassicNotePlaces&) = default;
};

// A note heard to the end; the serial tells two finishes of one note apart.
struct ClassicNoteFinish {
    std::string peer;
    Bytes id;
    std::uint64_t serial = 0;
    friend bool operator==(const ClassicNoteFinish&, const ClassicNoteFinish&) = default;
};

namespace ClassicNoteSeries {

// Whether `finish` should start the next note of the chat `peer`: it is the
// latest finish, nothing is loaded, it belongs to `peer`, and series is on
// in the settings of `peer`.
bool continues(const std::optional<ClassicNoteFinish>& finish, const std::optional<ClassicNoteFinish>& latest,
               const std::optional<Bytes>& loaded, const std::string& peer, const ClassicNoteListening& listening);

}  // namespace ClassicNoteSeries

}  // namespace qel
