// The sound sheet's player on the virtual-clock output, fed through the
// real sound reader with sounds FFmpeg makes at test time: loading and its
// refusals, speeds, the clock and the end, seeking and skips, the audio
// owner taking the sound away, and the sheet's following of the desk.

#include "../Notes/NoteFixtures.h"
#include "HorizonPlayFakes.h"
#include "HorizonSoundMaker.h"
#include "QELChatUI/Audio/ClassicSoundDecoder.h"
#include "QELChatUI/Audio/ClassicSoundReader.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Horizon/HorizonSeek.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>
#include <limits>

namespace qel {
namespace {

using horizon_test::makeSound;
using testing::ManualTicker;
using testing::ScriptedAudioSystem;

// Both texts are compared word for word with problem(). The first belongs to audio that a call or
// a recording holds; the second covers a failed decode, an output that refuses to play and a
// session that cannot be activated alike.
const QString busyText = QStringLiteral("Сейчас звук занят: идёт звонок или запись.");
const QString unplayable = QStringLiteral("Этот звук открыть не удалось.");

// The shape is read back from the decoded WAV through ClassicVoiceNote::info, so the cases check
// what came out of the reader and not what was asked of the encoder.
struct WavShape {
    int channels = 0;
    int rate = 0;
    double seconds = 0;
};

WavShape shapeOf(const Secret& wav) {
    const auto info = ClassicVoiceNote::info(wav.view());
    return {static_cast<int>(info.channels), static_cast<int>(info.rate), info.seconds()};
}

// Borrows the array's memory without a copy, so the array must outlive the view and stay
// unchanged. That is why the tests keep each file in a named variable or a case before they pass
// it here.
ByteView viewOf(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

TEST(ClassicSoundReader, DecodesTheBoardsSoundsToPCM) {
    struct Case {
        const char* name;
        horizon_test::SoundFormat format;
        int rate;
        int channels;
        WavShape expected;
    };
    // 44100 and 22050 come through as they are, 96000 comes down to 48000 and 6000 goes up to
    // 8000. Resampling must leave the length at 1.5 s.
    const Case cases[] = {
        {"Ogg Vorbis stereo", horizon_test::oggVorbis, 44100, 2, {2, 44100, 1.5}},
        {"MP3 mono", horizon_test::mp3, 22050, 1, {1, 22050, 1.5}},
        {"FLAC above 48 kHz is resampled", horizon_test::flac, 96000, 2, {2, 48000, 1.5}},
        {"WAV below 8 kHz is resampled", horizon_test::wav, 6000, 1, {1, 8000, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = makeSound(c.format, 1.5, c.rate, c.channels);
        const Secret wav = ClassicSoundReader::wav(viewOf(file));
        const WavShape got = shapeOf(wav);
        EXPECT_EQ(got.channels, c.expected.channels);
        EXPECT_EQ(got.rate, c.expected.rate);
        // Encoders pad a little at either end.
        EXPECT_NEAR(got.seconds, c.expected.seconds, 0.1);
        // The tone is there, not silence.
        const auto located = ClassicVoiceNote::located(wav.view());
        int loud = 0;
        // The scan starts 4000 bytes into the samples to get past the padding at the front, and
        // steps by two because a sample is 16 bits. The check on i + 1 matters for the shortest
        // output: 1.5 s of mono at 8000 is about 24000 bytes, so the data ends before the 40000
        // mark.
        for (std::size_t i = located.offset + 4000; i + 1 < wav.count() && i < located.offset + 40000; i += 2) {
            // Samples lie low byte first, and the cast brings the sign back: 0x00 then 0x80 gives
            // 0x8000, which is -32768. The next line widens to int before abs, since 32768 does
            // not fit in 16 bits.
            const auto s = static_cast<std::int16_t>(wav.data()[i] | (wav.data()[i + 1] << 8));
            if (std::abs(static_cast<int>(s)) > 3000) ++loud;
        }
        EXPECT_GT(loud, 100);
    }
}

TEST(ClassicSoundReader, RefusesWhatIsNoSoundAndNeverLeavesTheBytes) {
    // A whole sound is made first so that the cut case below begins with a true Ogg header and
    // lacks only what follows its first 60 bytes.
    const QByteArray ogg = makeSound(horizon_test::oggVorbis, 1.0);
    // A WAV whose header claims 1.7 GHz: resampled, it took gigabytes and gave
    // a few samples back; long enough that those samples are there.
    QByteArray racing = makeSound(horizon_test::wav, 450, 8000, 1);
    // Offset 24 of a plain WAV header is the four-byte sample rate. Four bytes replace four, so
    // the rest of the header and the samples stay where they were and the rate is the only thing
    // wrong.
    racing.replace(24, 4, QByteArray::fromHex("401f0066"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The playlist and the concatenation list are text that points to another file. A refusal here
    // means the reader takes a sound from the bytes it was given and does not follow such a path.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("just some words, no sound at all")},
        {"a cut Ogg header", ogg.left(60)},
        {"a playlist naming a local file",
         QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n")},
        {"a concatenation list", QByteArray("ffconcat version 1.0\nfile '/etc/passwd'\n")},
        {"a picture", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")},
        {"a sample rate no sound has", racing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_THROW also fails on an exception of another type, so each refusal has to arrive
        // as Unreadable, the type that ManualSoundDecoder catches further down.
        EXPECT_THROW((void)ClassicSoundReader::wav(viewOf(c.bytes)), ClassicSoundReader::Unreadable);
    }
}

// A sound is decoded up to the player's 15 minutes at its own rate and no
// further: a longer one is refused, however small its file.
TEST(ClassicSoundReader, RefusesASoundPastFifteenMinutes) {
    // The limit is inclusive: 900 s passes and 901 s does not. The last case starts at 6000 and so
    // goes through the resampler to 8000, which shows that the limit holds on that path as well.
    const struct {
        const char* name;
        double seconds;
        int rate;
        bool accepted;
    } cases[] = {
        {"exactly 15 minutes", 900, 8000, true},
        {"a second more", 901, 8000, false},
        {"a second more once resampled", 901, 6000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = makeSound(horizon_test::wav, c.seconds, c.rate, 1);
        if (c.accepted) {
            const Secret wav = ClassicSoundReader::wav(viewOf(file));
            EXPECT_NEAR(shapeOf(wav).seconds, c.seconds, 0.01);
        } else {
            EXPECT_THROW((void)ClassicSoundReader::wav(viewOf(file)), ClassicSoundReader::Unreadable);
        }
    }
}

struct Player {
    // The order of the members matters. The session is built from system, so system stands before
    // it, and the player comes last so that it is destroyed first, while the session it points to
    // is still alive.
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ScriptedAudioSystem> system = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession session{system};
    // Not owned: the ticker belongs to the player once it is built, so this pointer is good only
    // as long as that player lives.
    ManualTicker* ticker = nullptr;
    std::unique_ptr<HorizonPlayer> player;

    Player() {
        auto t = std::make_unique<ManualTicker>();
        ticker = t.get();
        // The last member of Setup, the decoder, is null here and the output is the decoding one.
        // The tests therefore look at playing() or problem() straight after load(), without
        // waiting for an answer.
        player = std::make_unique<HorizonPlayer>(
            HorizonPlayer::Setup{audio, makeDecodingSoundOutput(sound), &session, std::move(t), nullptr});
    }
    // Virtual time passes and the clock looks once.
    void pass(double seconds) {
        // Time moves before the tick so that the single look sees the new time. The other way
        // round, the look would see the moment before the step.
        sound->advance(seconds);
        ticker->fire();
    }
};

const QByteArray& tenSeconds() {
    // Encoded once and shared by the tests, which saves running the encoder for each of them; the
    // returned reference stays good for the whole run. The length is only near 10 s because MP3
    // encoding pads.
    static const QByteArray bytes = makeSound(horizon_test::mp3, 10.0, 22050, 1);
    return bytes;
}

// Holds each file the player hands over until the test answers it with
// the real reader.
class ManualSoundDecoder final : public ClassicSoundDecoder {
public:
    struct Request {
        Secret file;
        std::function<void(std::optional<Secret>)> done;
    };
    void decode(Secret file, std::function<void(std::optional<Secret>)> done) override {
        requests.push_back({std::move(file), std::move(done)});
    }
    // Plays the decoder's reply to the request numbered i, counted in the order of the loads. A
    // refusal by the reader leaves wav empty, and an empty optional is how the player learns that
    // the file is no sound.
    void answer(std::size_t i) {
        std::optional<Secret> wav;
        try {
            wav = ClassicSoundReader::wav(requests.at(i).file.view());
        } catch (const ClassicSoundReader::Unreadable&) {
        }
        requests.at(i).done(std::move(wav));
    }
    // Answered requests stay in the list, so an index keeps its meaning throughout a test: 0 is
    // the first load, 1 the second, and so on.
    std::vector<Request> requests;
};

TEST(HorizonPlayer, PlaysWhatTheDecoderGivesBackAndDropsLateResults) {
    auto audio = std::make_shared<ClassicAudioUse>();
    auto sound = std::make_shared<ClassicVirtualSound>();
    auto decoder = std::make_shared<ManualSoundDecoder>();
    // The virtual sound is passed in without the decoding wrapper that Player uses, because this
    // decoder already hands back a WAV.
    HorizonPlayer player(HorizonPlayer::Setup{audio, sound, nullptr, std::make_unique<ManualTicker>(), decoder});

    // Nothing plays while the file is decoded; the audio is held meanwhile.
    player.load(tenSeconds());
    ASSERT_EQ(decoder->requests.size(), 1u);
    EXPECT_TRUE(player.decoding());
    EXPECT_FALSE(player.loaded());
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(audio->current, std::optional(ClassicAudioUse::Use::playing));

    // A second load before the first result: the first is dropped.
    const QByteArray threeSeconds = makeSound(horizon_test::oggVorbis, 3.0);
    player.load(threeSeconds);
    ASSERT_EQ(decoder->requests.size(), 2u);
    // The outdated answer comes first, while the second file is still being decoded and the audio
    // is still held. The player has to tell the two results apart by the load they belong to, not
    // by whether it is waiting for one.
    decoder->answer(0);
    EXPECT_FALSE(player.loaded());
    // Checking the records shows more than loaded() does: the dropped sound did not even reach the
    // output.
    EXPECT_TRUE(sound->records().empty());
    decoder->answer(1);
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.decoding());
    EXPECT_NEAR(player.length(), 3.0, 0.1);
    ASSERT_EQ(sound->records().size(), 1u);

    // Closed while decoding: the result comes to nothing and the audio is back.
    player.load(tenSeconds());
    player.close();
    EXPECT_FALSE(audio->current.has_value());
    decoder->answer(2);
    EXPECT_FALSE(player.loaded());
    EXPECT_FALSE(audio->current.has_value());
    // Still the one record of the three-second sound, so the result that came after close() was
    // not turned into a new one.
    EXPECT_EQ(sound->records().size(), 1u);

    // What the reader refuses gives the problem text and the audio back.
    player.load(QByteArray("no sound at all"));
    decoder->answer(3);
    EXPECT_EQ(player.problem(), std::optional(unplayable));
    EXPECT_FALSE(player.loaded());
    EXPECT_FALSE(audio->current.has_value());
}

TEST(HorizonPlayer, ThePoolDecoderAnswersOnTheMainThread) {
    const std::shared_ptr<ClassicSoundDecoder> decoder = makePoolSoundDecoder();
    const struct {
        const char* name;
        QByteArray file;
        bool sound;
    } cases[] = {{"a sound", tenSeconds(), true}, {"no sound", QByteArray("just words"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        bool onMain = false;
        std::optional<Secret> got;
        decoder->decode(Secret(viewOf(c.file)), [&](std::optional<Secret> wav) {
            answered = true;
            // The decoder may work on any thread, but its answer touches the player, which is
            // driven from the main one. The application object's thread stands for that main
            // thread.
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            got = std::move(wav);
        });
        EXPECT_FALSE(answered);  // never inside the call
        ASSERT_TRUE(test::waitUntil([&] { return answered; }));
        EXPECT_TRUE(onMain);
        // This has to be an ASSERT, as the next lines dereference got when a sound is expected.
        ASSERT_EQ(got.has_value(), c.sound);
        if (c.sound) {
            EXPECT_NEAR(shapeOf(*got).seconds, 10.0, 0.1);
        }
    }
}

TEST(HorizonPlayer, LoadsPlaysAndGivesTheAudioBack) {
    Player p;
    p.player->load(tenSeconds());
    EXPECT_TRUE(p.player->playing());
    EXPECT_NEAR(p.player->length(), 10.0, 0.1);
    EXPECT_EQ(p.player->position(), 0);
    EXPECT_EQ(p.audio->current, std::optional(ClassicAudioUse::Use::playing));
    EXPECT_TRUE(p.session.active());
    EXPECT_EQ(p.session.category(), ClassicAudioSession::Category::playback);
    EXPECT_EQ(p.ticker->period, 100);
    // The rate is the first thing logged for a new sound, so it is set before playing starts and
    // no moment is heard at the wrong speed.
    EXPECT_EQ(p.sound->last().log.front(), "rate 1");

    p.pass(2.0);
    // The position can be held to 1e-6 because time is virtual and moves by exactly what pass()
    // adds. The length needs the wider 0.1, since it comes from an encoded file.
    EXPECT_NEAR(p.player->position(), 2.0, 1e-6);
    EXPECT_EQ(p.player->positionText(), QStringLiteral("0:02"));
    EXPECT_EQ(p.player->lengthText(), HorizonSeek::clock(p.player->length()));

    p.player->close();
    p.player->close();  // twice is harmless
    EXPECT_FALSE(p.player->playing());
    EXPECT_EQ(p.player->length(), 0);
    EXPECT_FALSE(p.audio->current.has_value());
    EXPECT_FALSE(p.session.active());
    EXPECT_EQ(p.system->steps.back(), "inactive notify");
    // No sound is left alive, so close() lets go of the output's sound and does not merely pause
    // it.
    EXPECT_EQ(p.sound->alive(), 0u);
}

TEST(HorizonPlayer, RefusalsLeaveNothingLoaded) {
    {
        SCOPED_TRACE("the audio is held by a recording");
        Player p;
        // A recording is not pushed aside: the load is refused and the recording still holds the
        // audio afterwards. A read-aloud, in a later test, does take the audio from a playing
        // sound.
        ASSERT_TRUE(p.audio->begin(ClassicAudioUse::Use::recording, [](ClassicAudioUse::Cause) { return nullptr; }));
        p.player->load(tenSeconds());
        EXPECT_EQ(p.player->problem(), std::optional(busyText));
        EXPECT_FALSE(p.player->playing());
        EXPECT_TRUE(p.sound->records().empty());
        EXPECT_EQ(p.audio->current, std::optional(ClassicAudioUse::Use::recording));
    }
    {
        SCOPED_TRACE("a call holds it");
        Player p;
        // The call flag alone is enough for a refusal, with no use begun.
        p.audio->inCall = true;
        p.player->load(tenSeconds());
        EXPECT_EQ(p.player->problem(), std::optional(busyText));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        std::function<void(Player&)> setup;
    };
    // The three cases fail at different stages: in the decoding, in the output and in the session.
    // Whatever was taken before the failure must be given back, so all three end in the same state
    // and with the same text.
    const Case cases[] = {
        {"bytes that are no sound", QByteArray("no sound here"), [](Player&) {}},
        {"the output will not play", tenSeconds(), [](Player& p) { p.sound->refusePlay = true; }},
        {"the session cannot be activated", tenSeconds(), [](Player& p) { p.system->refuseActive = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        c.setup(p);
        p.player->load(c.bytes);
        EXPECT_EQ(p.player->problem(), std::optional(unplayable));
        EXPECT_FALSE(p.player->playing());
        EXPECT_EQ(p.player->length(), 0);
        EXPECT_FALSE(p.player->loaded());
        EXPECT_FALSE(p.audio->current.has_value());  // given back
        EXPECT_FALSE(p.session.active());
        EXPECT_EQ(p.sound->alive(), 0u);
        // The problem stays until the next load, which clears it.
        p.sound->refusePlay = false;
        // Both switches are turned off whichever case is running. The load that follows then shows
        // that the failed one left nothing behind that would block a good sound.
        p.system->refuseActive = false;
        p.player->load(tenSeconds());
        EXPECT_FALSE(p.player->problem().has_value());
        EXPECT_TRUE(p.player->playing());
    }
}

TEST(HorizonPlayer, ASecondSoundReplacesTheFirstAndKeepsTheSpeed) {
    Player p;
    // The number is an index into the speeds, and it is accepted with nothing loaded. The choice
    // belongs to the player and not to a sound, which is why the second load below starts at 1.5
    // too.
    p.player->setSpeed(2);  // 1,5×
    p.player->load(tenSeconds());
    p.pass(2.0);
    EXPECT_NEAR(p.player->position(), 3.0, 1e-6);  // 2 s at 1.5
    const QByteArray other = makeSound(horizon_test::oggVorbis, 4.0, 16000, 1);
    p.player->load(other);
    EXPECT_EQ(p.sound->alive(), 1u);
    EXPECT_EQ(p.player->position(), 0);
    EXPECT_NEAR(p.player->length(), 4.0, 0.1);
    EXPECT_EQ(p.player->speed(), HorizonSpeed::fast);
    EXPECT_EQ(p.sound->last().log.front(), "rate 1.5");
}

TEST(HorizonPlayer, TheEndAndPlayingAgain) {
    Player p;
    p.player->load(tenSeconds());
    const double length = p.player->length();
    // With a length of 10 s this look sees 9.7, and the next step runs past the end. At the
    // following look the output has stopped with 0.3 s left by the last known position, which
    // counts as the natural end, so the position becomes the full length.
    p.sound->advance(length - 0.3);
    p.ticker->fire();
    p.sound->advance(1.0);  // runs out between two looks
    p.ticker->fire();
    EXPECT_FALSE(p.player->playing());
    EXPECT_EQ(p.player->position(), length);  // less than 0.5 s was left
    EXPECT_TRUE(p.player->loaded());
    // The clock goes on running after the end as long as the sound stays loaded.
    EXPECT_TRUE(p.player->clockRunning());

    p.player->toggle();  // at the end: from the start
    EXPECT_TRUE(p.player->playing());
    EXPECT_EQ(p.player->position(), 0);
    EXPECT_EQ(p.sound->last().log.back(), "play");

    // Stopped by the system well before the end: the position stays.
    Player q;
    q.player->load(tenSeconds());
    q.pass(3.0);
    q.sound->interrupt();
    // The stop is found at the next look. About 7 s were left, far more than the 0.5 s taken for
    // an end, so the position is not moved to the length.
    q.ticker->fire();
    EXPECT_FALSE(q.player->playing());
    EXPECT_NEAR(q.player->position(), 3.0, 1e-6);
}

TEST(HorizonPlayer, SeekAndSkipBounds) {
    Player p;
    p.player->seek(5);  // nothing loaded
    EXPECT_EQ(p.player->position(), 0);
    p.player->load(tenSeconds());
    const double length = p.player->length();
    struct Case {
        const char* name;
        bool playing;
        double to;
        double expected;
    };
    // A seek while playing halts 0.05 s short of the end, while a paused sound may stand right on
    // it: with a length of 10 s, 99 becomes 9.95 or 10. The order matters too, as the last case
    // leaves the player paused at 4.5 for the check after the loop.
    const Case cases[] = {
        {"below zero", true, -3, 0},
        {"past the end while playing", true, 99, length - 0.05},
        {"past the end while paused", false, 99, length},
        {"inside", false, 4.5, 4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (p.player->playing() != c.playing) p.player->toggle();
        p.player->seek(c.to);
        EXPECT_DOUBLE_EQ(p.player->position(), c.expected);
    }
    // NaN compares false with every number, so limiting it to a range would not reliably catch it.
    // The seek must be ignored and the position kept.
    p.player->seek(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(p.player->position(), 4.5);

    struct Skip {
        double position, length, by, expected;
    };
    // In turn: 10 - 15 is held at 0, 50 + 15 at the length of 60, and 20 + 15 gives 35. A position
    // that is not finite, or a length of zero, gives 0.
    const Skip skips[] = {{10, 60, -15, 0}, {50, 60, 15, 60}, {20, 60, 15, 35},
                          {std::numeric_limits<double>::infinity(), 60, 15, 0}, {5, 0, 15, 0}};
    for (const auto& s : skips) EXPECT_DOUBLE_EQ(HorizonPlayer::skipTarget(s.position, s.length, s.by), s.expected);

    if (!p.player->playing()) p.player->toggle();
    // The sound is about 10 s long, so this lands near the start, and 15 s forward from there
    // overshoots. The result is the same 0.05 s margin as for a plain seek while playing; going
    // back 15 s then stops at 0.
    p.player->seek(length - 10);
    p.player->forward();  // past the end while playing
    EXPECT_DOUBLE_EQ(p.player->position(), length - 0.05);
    p.player->back();
    EXPECT_DOUBLE_EQ(p.player->position(), std::max(0.0, length - 0.05 - 15));
}

TEST(HorizonPlayer, SpeedsAndThePickedOneWhilePaused) {
    // Each speed must be found again from its own rate. The two checks after the loop show that a
    // rate off the list gives nothing and is not rounded to a neighbour.
    for (std::size_t i = 0; i < std::size(HorizonSpeeds::all); ++i) {
        const HorizonSpeed s = HorizonSpeeds::all[i];
        EXPECT_EQ(HorizonSpeeds::of(HorizonSpeeds::rate(s)), std::optional(s));
    }
    EXPECT_FALSE(HorizonSpeeds::of(1.1).has_value());
    EXPECT_FALSE(HorizonSpeeds::of(0.5).has_value());
    Player p;
    EXPECT_EQ(p.player->speedLabels(),
              (QStringList{QStringLiteral("1×"), QStringLiteral("1,25×"), QStringLiteral("1,5×"), QStringLiteral("2×")}));
    p.player->load(tenSeconds());
    p.player->toggle();  // pause
    p.player->setSpeed(2);
    EXPECT_EQ(p.sound->last().log.back(), "rate 1.5");  // at once, also while paused
    p.player->toggle();
    p.pass(2.0);
    EXPECT_NEAR(p.player->position(), 3.0, 1e-6);
    // There are four speeds, so indexes run from 0 to 3. One outside them is ignored and the
    // earlier choice stays.
    p.player->setSpeed(7);  // no such speed
    EXPECT_EQ(p.player->speed(), HorizonSpeed::fast);
}

TEST(HorizonPlayer, TheAudioOwnerTakesTheSoundAway) {
    struct Case {
        const char* name;
        std::function<void(ClassicAudioUse&)> take;
    };
    // Each case acts on the shared ClassicAudioUse and never on the player, which has to unload by
    // itself in response.
    const Case cases[] = {
        {"a read-aloud begins",
         [](ClassicAudioUse& a) { EXPECT_TRUE(a.begin(ClassicAudioUse::Use::speaking, [](ClassicAudioUse::Cause) { return nullptr; })); }},
        {"the account closes", [](ClassicAudioUse& a) { (void)a.accountClosed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        p.player->load(tenSeconds());
        p.pass(1.0);
        c.take(*p.audio);
        EXPECT_FALSE(p.player->playing());
        EXPECT_EQ(p.player->position(), 0);
        EXPECT_EQ(p.player->length(), 0);
        EXPECT_FALSE(p.player->holding());
        // Losing the audio to another use is no failure, so no text is shown. Compare the refused
        // loads above, which do set one.
        EXPECT_FALSE(p.player->problem().has_value());
        EXPECT_EQ(p.sound->alive(), 0u);
    }
}

TEST(HorizonPlayer, TheSheetFollowsTheDesk) {
    using namespace play_test;
    auto cloud = std::make_shared<PlayCloud>();
    cloud->stored = secretBytes();
    const QByteArray first = makeSound(horizon_test::mp3, 3.0, 22050, 1);
    const QByteArray second = makeSound(horizon_test::oggVorbis, 6.0, 16000, 1);
    auto file = [](std::uint8_t id, const char* name, std::int64_t atMS) {
        ClassicHorizonFile f;
        f.peer = "alice";
        f.row.id = {id};
        f.row.direction = RecordDirection::incoming;
        f.row.at = atMS;
        f.info.name = name;
        f.info.size = 50'000;
        // The kind says "file" for both, yet the desk lists them as sounds below, so this field
        // alone does not decide it.
        f.info.kind = "file";
        return f;
    };
    // The first file is one second later than the second, and the desk puts it at index 0. That
    // order is what previous() and next() walk through.
    cloud->chats["alice"] = {{file(1, "one.mp3", 1'700'000'002'000), file(2, "two.ogg", 1'700'000'001'000)}};
    cloud->attachments["01"] = first;
    cloud->attachments["02"] = second;
    ChatSummary chat;
    chat.peer = "alice";
    ClassicHorizonDesk desk(cloud, {chat});
    desk.start();
    ASSERT_TRUE(test::waitUntil([&] { return desk.idle(); }));
    test::drainEvents();
    ASSERT_EQ(desk.sounds().size(), 2u);

    desk.open(desk.sounds()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !desk.opening(); }));
    ASSERT_EQ(desk.openedKind(), QStringLiteral("sound"));

    Player p;
    // The desk has already fetched the first sound, so attaching loads and plays it at once; no
    // wait is needed before the checks.
    p.player->attach(&desk);  // the sheet appears
    EXPECT_TRUE(p.player->playing());
    EXPECT_NEAR(p.player->length(), 3.0, 0.1);
    EXPECT_EQ(p.player->name(), QStringLiteral("one.mp3"));
    EXPECT_FALSE(p.player->previousEnabled());
    EXPECT_TRUE(p.player->nextEnabled());

    p.player->previous();  // nothing before the first
    EXPECT_FALSE(desk.opening().has_value());
    p.player->next();
    EXPECT_TRUE(p.player->busy());
    p.player->next();  // ignored while the desk fetches
    ASSERT_TRUE(test::waitUntil([&] { return !desk.opening(); }));
    test::drainEvents();
    EXPECT_EQ(p.player->name(), QStringLiteral("two.ogg"));
    EXPECT_NEAR(p.player->length(), 6.0, 0.1);
    // One record for each sound. The ignored next() and the previous() before the first added
    // none.
    EXPECT_EQ(p.sound->records().size(), 2u);
    EXPECT_TRUE(p.player->previousEnabled());
    EXPECT_FALSE(p.player->nextEnabled());

    p.player->detach();  // the sheet goes away
    EXPECT_FALSE(p.player->loaded());
    // Detaching clears the desk's open sound as well as the player's.
    EXPECT_FALSE(desk.sound().has_value());
    EXPECT_FALSE(p.audio->current.has_value());
}

}  // namespace
}  // namespace qel
