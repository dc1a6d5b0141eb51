#pragma once

// The player of the My data sound sheet: one sound file held in memory,
// four speeds, a clock of the play position every 0.1 s, seeking and
// 15-second skips, and the sheet's previous and next over the desk's list
// of sounds. It holds the app's "playing" audio use while a sound is
// loaded and gives it back when it closes. Main thread only.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Audio/ClassicSoundDecoder.h"
#include "QELChatUI/Audio/ClassicSoundPlayer.h"
#include "QELChatUI/Horizon/HorizonOpened.h"
#include "QELChatUI/Notes/ClassicNoteTicker.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace qel {

class ClassicAudioSession;
class ClassicHorizonDesk;

enum class HorizonSpeed { normal, quick, fast, twice };

namespace HorizonSpeeds {
inline constexpr HorizonSpeed all[] = {HorizonSpeed::normal, HorizonSpeed::quick, HorizonSpeed::fast,
                                       HorizonSpeed::twice};
double rate(HorizonSpeed speed);
// Only 1.0, 1.25, 1.5 and 2.0 name a speed.
std::optional<HorizonSpeed> of(double rate);
QString label(HorizonSpeed speed);
}  // namespace HorizonSpeeds

class HorizonPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the My data screen")
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double length READ length NOTIFY changed)
    Q_PROPERTY(int speed READ speedIndex NOTIFY changed)
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
    Q_PROPERTY(double sliderTo READ sliderTo NOTIFY changed)
    Q_PROPERTY(QString playIcon READ playIcon NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)

public:
    static constexpr int clockMilliseconds = 100;
    static constexpr double ranOutMargin = 0.5;
    static constexpr double endMargin = 0.05;
    static constexpr double skip = 15;
    static constexpr double smallestSlider = 0.1;

    struct Setup {
        std::shared_ptr<ClassicAudioUse> audio;
        // Plays any sound file the sound reader decodes (makeDecodingSoundOutput).
        std::shared_ptr<ClassicSoundOutput> output;
        // The process's audio session; none in tests that have no session.
        ClassicAudioSession* session = nullptr;
        std::unique_ptr<ClassicNoteTicker> ticker;
        // Turns the file into the WAV `output` plays, off the main thread
        // (makePoolSoundDecoder with the PulseAudio output); none: `output`
        // takes the file as it is.
        std::shared_ptr<ClassicSoundDecoder> decoder;
    };
    explicit HorizonPlayer(Setup setup, QObject* parent = nullptr);
    // The production player: the PulseAudio output behind the sound reader,
    // the process's audio session and a Qt timer for the clock.
    static HorizonPlayer* system(std::shared_ptr<ClassicAudioUse> audio, QObject* parent);
    ~HorizonPlayer() override;

    // Stops what is loaded and plays `data` from its start, once decoded;
    // a result that comes after another load or a close is dropped.
    void load(const QByteArray& data);
    // Stops, clears the position and length and gives the audio back; any
    // number of times.
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void seek(double seconds);
    // The 15-second skips of the sheet.
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void setSpeed(int index);
    void setSpeed(HorizonSpeed speed);

    // The sheet appeared over `desk`: its sound is loaded now and whenever
    // it changes to another one.
    Q_INVOKABLE void attach(qel::ClassicHorizonDesk* desk);
    // The sheet went away: the player closes and the desk's sound is cleared.
    Q_INVOKABLE void detach();
    // The sheet's previous (−1) and next (+1): nothing while the desk fetches.
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();

    bool playing() const noexcept { return playing_; }
    double position() const noexcept { return position_; }
    double length() const noexcept { return length_; }
    HorizonSpeed speed() const noexcept { return speed_; }
    const std::optional<QString>& problem() const noexcept { return problem_; }
    bool loaded() const noexcept { return player_ != nullptr; }
    bool holding() const noexcept { return holding_; }
    bool clockRunning() const noexcept { return clockRunning_; }
    // A loaded sound is still being decoded.
    bool decoding() const noexcept { return decoding_; }

    int speedIndex() const { return static_cast<int>(speed_); }
    QStringList speedLabels() const;
    QString problemText() const { return problem_.value_or(QString()); }
    QString positionText() const;
    QString lengthText() const;
    double sliderTo() const { return length_ > smallestSlider ? length_ : smallestSlider; }
    QString playIcon() const;
    QString playLabel() const;
    QString name() const;
    bool busy() const;
    bool previousEnabled() const;
    bool nextEnabled() const;

    // The skip target from `position` by `by` seconds within 0 … `length`.
    static double skipTarget(double position, double length, double by);

Q_SIGNALS:
    void changed();

private:
    void play(Secret wav);
    void run();
    void tick();
    void step(int offset);
    void follow();
    void fail();

    const std::shared_ptr<ClassicAudioUse> audio_;
    const std::shared_ptr<ClassicSoundOutput> output_;
    ClassicAudioSession* const session_;
    const std::unique_ptr<ClassicNoteTicker> ticker_;
    const std::shared_ptr<ClassicSoundDecoder> decoder_;

    bool playing_ = false;
    double position_ = 0;
    double length_ = 0;
    HorizonSpeed speed_ = HorizonSpeed::normal;
    std::optional<QString> problem_;

    std::unique_ptr<ClassicSoundPlayer> player_;
    bool clockRunning_ = false;
    bool sessionActive_ = false;
    bool holding_ = false;
    bool decoding_ = false;
    // Counts loads and closes; a decoded sound plays only under the count it started with.
    std::uint64_t loading_ = 0;

    QPointer<ClassicHorizonDesk> desk_;
    QMetaObject::Connection following_;
    std::optional<HorizonSound> followed_;
    // Lets the arbiter's stop action and the clock find out that the player is gone.
    std::shared_ptr<HorizonPlayer*> self_;
};

}  // namespace qel
