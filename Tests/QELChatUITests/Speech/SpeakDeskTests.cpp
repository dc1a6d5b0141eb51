/*
 * Drives the read-aloud desk through its public calls with scripted audio, clock, voice list,
 * avatars and speech service. A test makes a request, which settles the limit and the voice list,
 * then starts a reading or a sample, and checks the phase, the message and who holds the audio.
 * The scripted callbacks are coroutines, so their results show only after the event queue is
 * drained; checks placed before a drain pin down what the desk does at once. Gates hold single
 * answers so that the moments in between can be checked.
 */
#include "QELChatUI/Speech/ClassicSpeakDesk.h"

#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include "SpeechFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::Gate;
using testing::ScriptedSound;
using Desk = voice::ClassicSpeakDesk;
using Phase = Desk::Phase;
using namespace std::chrono_literals;

std::string problemText(ClassicSpeakProblem::Reason reason) { return ClassicSpeakProblem(reason).text(); }

// `count` scalars of one Cyrillic letter.
std::string letters(std::size_t count) {
    std::string text;
    // Each letter takes two bytes in UTF-8, so letters(890) is 1780 bytes long. That makes a
    // length counted in bytes differ from one counted in scalars.
    for (std::size_t i = 0; i < count; ++i) text += "а";
    return text;
}

class SpeakDeskTest : public ::testing::Test {
protected:
    // The first desk is built with no saved voice. Tests that need one set `saved` and call make()
    // again, so that the new desk finds it in place.
    SpeakDeskTest() { make(); }

    // Replaces only the desk. The audio, the sound log, the counters and the saved choice belong
    // to the fixture and carry over to the new desk.
    void make() {
        Desk::Setup setup;
        setup.audio = audio;
        setup.choice = {[this] { return saved; }, [this](const std::optional<std::string>& v) { saved = v; }};
        setup.fetch = [this]() -> asio::awaitable<ClassicSpeakVoices> {
            ++fetches;
            std::shared_ptr<Gate> gate = listGate;
            if (gate) {
                auto w = gate->wait();
                co_await std::move(w);
            }
            // Read after the gate, so a held fetch succeeds or fails by the flag's value when the
            // gate opens.
            if (listFails) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::noService);
            co_return list;
        };
        setup.makeSound = [this] { return std::make_unique<ScriptedSound>(sounds); };
        setup.now = [this] { return now; };
        setup.fetchFace = [this](std::string path) -> asio::awaitable<Bytes> {
            // Recorded before the failure below, so a path that cannot be loaded still counts as
            // asked.
            facesAsked.push_back(path);
            if (path.find("broken") != std::string::npos) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::broken);
            co_return testing::bytesOf("face");
        };
        setup.decodeFace = [](const Bytes&) {
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        };
        desk = std::make_unique<Desk>(std::move(setup));
    }

    // The speech service: one answer per call, held while the call's text
    // has a gate, failing for texts in `failing`.
    Desk::Send service() {
        return [this](std::string text, std::string voice) -> asio::awaitable<Bytes> {
            // Recorded before the gate: `asked` lists the calls that have begun, whether or not
            // they were answered.
            asked.push_back(text);
            voices.push_back(voice);
            std::shared_ptr<Gate> gate;
            // Gates are found by the exact text of the call, so a test can hold one part and let
            // the others through. A text without an entry is answered without waiting.
            if (auto found = gates.find(text); found != gates.end()) gate = found->second;
            if (gate) {
                auto w = gate->wait();
                co_await std::move(w);
            }
            if (failing.count(text)) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::late);
            co_return testing::bytesOf("wav:" + text.substr(0, 4));
        };
    }
    static Desk::Limit limitOf(std::optional<std::int64_t> limit) {
        return [limit]() -> asio::awaitable<std::optional<std::int64_t>> { co_return limit; };
    }

    void ask(const std::string& text, std::optional<std::int64_t> limit = 5000, Desk::IsCurrent isCurrent = nullptr,
             const std::string& peer = "anna") {
        // The message id is the same in every call, so requests made through here differ by peer
        // and text, not by message.
        static_cast<void>(desk->request({peer, testing::bytesOf("m1")}, text, limitOf(limit), std::move(isCurrent),
                                        service()));
        // The limit arrives through a coroutine. Once drained, the request is either refused, with
        // the desk idle, or waiting in the asking phase.
        test::drainEvents();
    }

    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::optional<std::string> saved;
    // The avatar paths matter: the first two voices share one, the third climbs out of the folder
    // with "..", and the fourth makes fetchFace throw. Four voices therefore give two avatar
    // requests and one picture.
    ClassicSpeakVoices list{{testing::voiceOf("v-1", "Алиса", "/tts/v1/avatars/alisa.png"),
                             testing::voiceOf("v-2", "Борис", "/tts/v1/avatars/alisa.png"),
                             testing::voiceOf("v-3", "Вера", "/tts/v1/avatars/../x.png"),
                             testing::voiceOf("v-4", "Глеб", "/tts/v1/avatars/broken.webp")},
                            {"Silero Models"}};
    std::shared_ptr<Gate> listGate;
    bool listFails = false;
    int fetches = 0;
    std::vector<std::string> facesAsked;
    // Time stands still unless a test moves it, so the age of the voice list is exact.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 1000h;
    std::shared_ptr<ScriptedSound::Log> sounds = std::make_shared<ScriptedSound::Log>();
    std::vector<std::string> asked;
    std::vector<std::string> voices;
    std::map<std::string, std::shared_ptr<Gate>> gates;
    std::set<std::string> failing;
    // Declared last so that it is destroyed first, while the fields its callbacks reach through
    // `this` still exist.
    std::unique_ptr<Desk> desk;
};

TEST_F(SpeakDeskTest, RequestRefusals) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> limit;
        bool inCall;
        std::optional<ClassicAudioUse::Use> use;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no reading on the server", std::nullopt, false, std::nullopt, "Привет",
         problemText(ClassicSpeakProblem::Reason::unavailable)},
        {"a call", 5000, true, std::nullopt, "Привет", problemText(ClassicSpeakProblem::Reason::busy)},
        {"a recording", 5000, false, ClassicAudioUse::Use::recording, "Привет",
         problemText(ClassicSpeakProblem::Reason::busy)},
        {"dictation", 5000, false, ClassicAudioUse::Use::dictation, "Привет",
         problemText(ClassicSpeakProblem::Reason::busy)},
        {"the trial", 5000, false, ClassicAudioUse::Use::trial, "Привет",
         problemText(ClassicSpeakProblem::Reason::busy)},
        {"blank text", 5000, false, std::nullopt, " \n\t ", problemText(ClassicSpeakProblem::Reason::empty)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set for every case, so a call or a use from one case does not leak into
        // the next.
        audio->inCall = c.inCall;
        audio->current = c.use;
        ask(c.text, c.limit);
        EXPECT_EQ(desk->phase(), Phase::idle);
        EXPECT_FALSE(desk->key());
        EXPECT_EQ(desk->message(), c.message);
        EXPECT_EQ(desk->messagePeer(), "anna");
    }
    // Playback does not block a request: the audio is claimed at start.
    audio->inCall = false;
    audio->current = ClassicAudioUse::Use::playing;
    ask("Привет");
    EXPECT_EQ(desk->phase(), Phase::asking);
}

// Russian picks the noun by the last digits: 1 and 21 take "знак", 22 takes "знака". 111 also ends
// in 1, but its last two digits are 11, so it takes "знаков" like 5000.
TEST_F(SpeakDeskTest, TruncationNoticeNouns) {
    struct Case {
        std::int64_t limit;
        const char* noun;
    };
    for (const Case& c : {Case{5000, "знаков"}, Case{111, "знаков"}, Case{1, "знак"}, Case{21, "знак"},
                          Case{22, "знака"}}) {
        SCOPED_TRACE(c.limit);
        // With the limit 5000 this text has 5000 scalars but 10000 bytes, so the expectation below
        // holds only if the desk counts scalars.
        ask(letters(static_cast<std::size_t>(c.limit)), c.limit);
        ASSERT_EQ(desk->phase(), Phase::asking);
        EXPECT_FALSE(desk->notice()) << "exactly the limit is not cut";
        ask(letters(static_cast<std::size_t>(c.limit) + 1), c.limit);
        EXPECT_EQ(desk->notice(), "Озвучим только начало сообщения. Лимит сервера — " + std::to_string(c.limit) +
                                      " " + c.noun + ".");
    }
}

// Builds three sentences of 895, 894 and 894 scalars joined by spaces, 2685 in all, which fits the
// default limit of 5000. The tests expect the desk to cut exactly at the sentence ends, without
// the joining spaces.
class ReadingTest : public SpeakDeskTest {
protected:
    ReadingTest() {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) text += " ";
            part[i] = std::string(i == 0 ? "Один" : i == 1 ? "Два" : "Три") + letters(890) + ".";
            text += part[i];
        }
        // The base constructor has already built a desk without a saved voice, so the desk is made
        // again after this.
        saved = "v-1";
        make();
    }
    // Asked, the list loaded, reading started with v-1.
    void reading() {
        ask(text);
        // Nothing here calls loadVoices. The request itself has to load the list, because a saved
        // voice becomes usable only once the list contains it.
        ASSERT_EQ(desk->usableVoice(), "v-1");
        desk->start("v-1");
        // Checked without draining: the text is already split when start() returns, before any
        // part has been answered.
        ASSERT_EQ(desk->partTexts().size(), 3u);
    }
    std::string part[3];
    std::string text;
};

TEST_F(ReadingTest, PartsPlayBackToBackWithOneFetchedAhead) {
    // One gate per part lets the test deliver the answers one by one and see which calls the desk
    // makes between them.
    for (const std::string& p : part) gates[p] = std::make_shared<Gate>();
    reading();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::preparing);
    EXPECT_EQ(audio->current, ClassicAudioUse::Use::speaking);
    ASSERT_EQ(asked, std::vector<std::string>({part[0]}));

    gates[part[0]]->open();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::playing);
    EXPECT_EQ(asked, std::vector<std::string>({part[0], part[1]})) << "the next part is asked while one plays";
    gates[part[1]]->open();
    test::drainEvents();
    EXPECT_TRUE(desk->hasReady());
    EXPECT_EQ(asked.size(), 2u) << "never two parts ahead";

    // Ending part 1 moves the part held ready into playback, and the freed place lets the desk ask
    // for part 3, which makes three calls.
    sounds->ended();
    test::drainEvents();
    EXPECT_EQ(desk->playingIndex(), 1);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(audio->current, ClassicAudioUse::Use::speaking) << "the gap between parts keeps the audio";

    // Part 3 is still behind its gate, so the desk has nothing to play and goes back to preparing
    // until the answer comes.
    sounds->ended();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::preparing) << "part 3 is not here yet";
    gates[part[2]]->open();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::playing);
    EXPECT_EQ(desk->playingIndex(), 2);
    sounds->ended();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_FALSE(audio->current);
    EXPECT_EQ(sounds->played.size(), 3u);
    EXPECT_EQ(voices, std::vector<std::string>(3, "v-1"));
    EXPECT_FALSE(desk->message());
    EXPECT_TRUE(desk->consented());
}

TEST_F(ReadingTest, SecondOfThreeFailingShowsThePartialTextAfterTheFirst) {
    // The second part has no gate, so its failure arrives while the first is still playing. The
    // desk has to keep it until that sound ends, then report one part read out of three.
    failing.insert(part[1]);
    reading();
    test::drainEvents();
    ASSERT_EQ(desk->phase(), Phase::playing);
    ASSERT_EQ(desk->playingIndex(), 0);
    EXPECT_FALSE(desk->message()) << "part 1 plays to its end first";
    sounds->ended();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_EQ(desk->message(), "Озвучено 1 из 3 частей: " + problemText(ClassicSpeakProblem::Reason::late));
    EXPECT_EQ(desk->messagePeer(), "anna");
}

// With no part played there is no count to give, so the message is the bare problem text, without
// the "Озвучено … из …" opening.
TEST_F(SpeakDeskTest, OnlyPartFailingShowsTheProblemAlone) {
    saved = "v-1";
    make();
    failing.insert("Коротко.");
    ask("Коротко.");
    desk->start("v-1");
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_EQ(desk->message(), problemText(ClassicSpeakProblem::Reason::late));
}

TEST_F(SpeakDeskTest, ChangedMessageIsNotRead) {
    saved = "v-1";
    make();
    // The check answers that the message has changed. It has to be asked before the text goes to
    // the service, which is why `asked` must stay empty. Tests that pass nullptr read without such
    // a check.
    ask("Привет", 5000, []() -> asio::awaitable<bool> { co_return false; });
    desk->start("v-1");
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(desk->message(), "Исходное сообщение недоступно");
}

TEST_F(SpeakDeskTest, VoiceNoteStartedDuringAReadingEndsIt) {
    saved = "v-1";
    make();
    ask("Привет");
    desk->start("v-1");
    test::drainEvents();
    ASSERT_EQ(desk->phase(), Phase::playing);
    // A reading gives way to playback. No drain follows, so the desk must have stopped its sound
    // and gone idle by the time begin() returns.
    ASSERT_TRUE(audio->begin(ClassicAudioUse::Use::playing, nullptr));
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_FALSE(sounds->playing);
    EXPECT_EQ(audio->current, ClassicAudioUse::Use::playing) << "the reading does not release the new use";
}

TEST_F(SpeakDeskTest, StartRefusedByTheArbiter) {
    saved = "v-1";
    make();
    ask("Привет");
    // Dictation begins after the request was accepted, so the refusal has to come from start()
    // claiming the audio, not from the earlier check in request(). Unlike playback against a
    // reading, dictation is not pushed aside.
    ASSERT_TRUE(audio->begin(ClassicAudioUse::Use::dictation, nullptr));
    desk->start("v-1");
    EXPECT_EQ(desk->phase(), Phase::idle);
    EXPECT_EQ(desk->message(), problemText(ClassicSpeakProblem::Reason::busy));
}

TEST_F(SpeakDeskTest, VoiceListIsRefreshedAtTwentyFourHours) {
    desk->loadVoices(false);
    test::drainEvents();
    ASSERT_EQ(fetches, 1);
    const auto loadedAt = now;

    now = loadedAt + 23h;
    desk->loadVoices(false);
    test::drainEvents();
    EXPECT_EQ(fetches, 1) << "younger than a day";

    listGate = std::make_shared<Gate>();
    // Exactly 24 hours already counts as old, while 23 hours did not.
    now = loadedAt + 24h;
    desk->loadVoices(false);
    EXPECT_EQ(desk->list().kind, Desk::ListState::Kind::loading) << "a visible refresh";
    listGate->open();
    test::drainEvents();
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(desk->list().kind, Desk::ListState::Kind::loaded);

    // A forced refresh of a fresh list is quiet, and so is its failure.
    listGate = std::make_shared<Gate>();
    listFails = true;
    desk->loadVoices(true);
    EXPECT_EQ(desk->list().kind, Desk::ListState::Kind::loaded);
    // The first forced refresh is still held by its gate, so this call must not start another
    // fetch. The count goes from 2 to 3, not to 4.
    desk->loadVoices(true);
    listGate->open();
    test::drainEvents();
    EXPECT_EQ(fetches, 3) << "one request at a time";
    EXPECT_EQ(desk->list().kind, Desk::ListState::Kind::loaded);
    // The failed refresh leaves the four voices loaded earlier in place.
    EXPECT_EQ(desk->voices().size(), 4u);

    // Past a day the failure shows.
    now = loadedAt + 49h;
    listGate.reset();
    // The last successful load was at 24 hours, so at 49 the list is 25 hours old. The quiet
    // failure in between did not renew it.
    desk->loadVoices(false);
    test::drainEvents();
    EXPECT_EQ(desk->list(), (Desk::ListState{Desk::ListState::Kind::failed,
                                             problemText(ClassicSpeakProblem::Reason::noService)}));
}

TEST_F(SpeakDeskTest, AvatarsAreAskedOncePerPath) {
    desk->loadVoices(true);
    test::drainEvents();
    desk->loadVoices(true);
    test::drainEvents();
    EXPECT_EQ(fetches, 2);
    // The shared path is asked once, the one with ".." not at all, and the failing one is not
    // tried again on the second load.
    EXPECT_EQ(facesAsked, std::vector<std::string>({"/tts/v1/avatars/alisa.png", "/tts/v1/avatars/broken.webp"}));
    EXPECT_EQ(desk->faces().size(), 1u);
    EXPECT_TRUE(desk->faces().count("/tts/v1/avatars/alisa.png"));
}

TEST_F(SpeakDeskTest, SavedVoiceIsUsableOnlyOnceTheListHasIt) {
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        std::optional<std::string> chosen;
        std::optional<std::string> usable;
    };
    // The second identifier is well formed but absent from the list, so it stays chosen without
    // being usable. The third is malformed and is not even taken as chosen.
    for (const Case& c : {Case{"listed", "v-2", "v-2", "v-2"}, Case{"not listed", "v-9", "v-9", std::nullopt},
                          Case{"bad identifier", "V 1", std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        saved = c.saved;
        make();
        EXPECT_EQ(desk->chosen(), c.chosen);
        EXPECT_FALSE(desk->usableVoice()) << "the list is not loaded yet";
        desk->loadVoices(false);
        test::drainEvents();
        EXPECT_EQ(desk->usableVoice(), c.usable);
    }
    // The loop leaves `saved` at "V 1" from its last case and the desk with a loaded list. The
    // checks below rely on both.
    desk->choose("bad voice!");
    EXPECT_EQ(saved, "V 1") << "a bad identifier is never saved";
    desk->choose("v-3");
    EXPECT_EQ(saved, "v-3");
    EXPECT_EQ(desk->name(desk->usableVoice()), "Вера");
}

TEST_F(SpeakDeskTest, ChatsEndTheirOwnReadingsAndNotices) {
    saved = "v-1";
    make();
    ask("Привет", 5000, nullptr, "anna");
    ASSERT_EQ(desk->phase(), Phase::asking);
    desk->leaveChat("boris");
    EXPECT_EQ(desk->phase(), Phase::asking) << "another chat's leaving does not end it";
    // Opening another chat ends a pending request just as leaving its own chat would.
    desk->openChat("boris");
    EXPECT_EQ(desk->phase(), Phase::idle);

    // A message belongs to the peer it was set for: opening that peer's chat keeps it, while
    // opening another chat or leaving its own clears it.
    desk->setMessage("про Анну", "anna");
    desk->openChat("anna");
    EXPECT_EQ(desk->message(), "про Анну");
    desk->openChat("boris");
    EXPECT_FALSE(desk->message());
    desk->setMessage("про Анну", "anna");
    desk->leaveChat("anna");
    EXPECT_FALSE(desk->message());
}

TEST_F(SpeakDeskTest, ASecondRequestDropsTheFirstLimitCheck) {
    auto gate = std::make_shared<Gate>();
    static_cast<void>(desk->request({"anna", testing::bytesOf("m1")}, "Первое",
                                    [gate]() -> asio::awaitable<std::optional<std::int64_t>> {
                                        auto w = gate->wait();
                                        co_await std::move(w);
                                        co_return 5000;
                                    },
                                    nullptr, service()));
    test::drainEvents();
    // The second request is refused and leaves the desk idle. If the first one's limit of 5000
    // were still accepted when its gate opens, the phase would turn to asking.
    ask("Второе", std::nullopt);
    EXPECT_EQ(desk->message(), problemText(ClassicSpeakProblem::Reason::unavailable));
    gate->open();
    test::drainEvents();
    EXPECT_EQ(desk->phase(), Phase::idle) << "the first request's late limit is dropped";
}

TEST_F(SpeakDeskTest, SampleThenStop) {
    // The request also loads the voice list, which gives the sample the name it speaks. The sample
    // runs within the asking phase and returns to it when the sound ends.
    ask("Привет");
    desk->sample("v-2");
    // The voice is marked at once, before the sound has been fetched, so the two states can be
    // told apart.
    EXPECT_EQ(desk->sampling(), "v-2");
    EXPECT_FALSE(desk->samplePlaying());
    test::drainEvents();
    EXPECT_TRUE(desk->samplePlaying());
    EXPECT_EQ(asked.back(), "Здравствуйте! Меня зовут Борис.");
    EXPECT_EQ(desk->chosen(), std::nullopt) << "a sample does not choose";
    EXPECT_TRUE(desk->consented());
    sounds->ended();
    EXPECT_FALSE(desk->sampling());
    EXPECT_FALSE(audio->current);
    EXPECT_EQ(desk->phase(), Phase::asking);

    ASSERT_TRUE(audio->begin(ClassicAudioUse::Use::recording, nullptr));
    // A sample refused for busy audio leaves the request open, whereas a refused start() ends it.
    desk->sample("v-2");
    EXPECT_EQ(desk->message(), problemText(ClassicSpeakProblem::Reason::busy));
    EXPECT_EQ(desk->phase(), Phase::asking);
}

TEST_F(SpeakDeskTest, AccountCloseKeepsConsentOnlyWhenAsked) {
    ask("Привет");
    desk->sample("v-1");
    test::drainEvents();
    ASSERT_TRUE(desk->consented());
    // Closing the account ends the pending request in either case; the argument decides only
    // whether the consent given by the sample survives.
    desk->accountClosed(true);
    EXPECT_TRUE(desk->consented());
    EXPECT_EQ(desk->phase(), Phase::idle);
    desk->accountClosed(false);
    EXPECT_FALSE(desk->consented());
}

TEST(SpeakRulesTest, DescriptionsAndCredits) {
    ClassicSpeakVoice voice = testing::voiceOf("v", "Алиса");
    // With neither a gender nor a hint there is no description at all, rather than an empty one.
    EXPECT_FALSE(ClassicSpeakRules::hint(voice));
    voice.gender = "f";
    voice.hint = "спокойный";
    EXPECT_EQ(ClassicSpeakRules::hint(voice), "женский, спокойный");
    EXPECT_EQ(ClassicSpeakRules::spoken(voice, true), "Алиса, женский, спокойный, выбран");
    // An unknown gender code is left out, and the rest of the description stays without a stray
    // comma.
    voice.gender = "x";
    EXPECT_EQ(ClassicSpeakRules::spoken(voice, false), "Алиса, спокойный");

    // Reading is offered for the kind "text" with something other than whitespace in it. A missing
    // kind is refused even when there is text.
    EXPECT_TRUE(ClassicSpeakRules::offers(std::string("text"), std::string(" да ")));
    EXPECT_FALSE(ClassicSpeakRules::offers(std::string("text"), std::string(" \n ")));
    EXPECT_FALSE(ClassicSpeakRules::offers(std::string("voice"), std::string("да")));
    EXPECT_FALSE(ClassicSpeakRules::offers(std::nullopt, std::string("да")));

    // The given credits come first, unchanged and in order, and the fixed lines follow. No line is
    // added for the engine that the second credit already names in capitals.
    EXPECT_EQ(ClassicSpeakRules::attribution({"Свои голоса", "uses SILERO models"}),
              std::vector<std::string>({"Свои голоса", "uses SILERO models",
                                        "Text-to-speech powered by TeraTTSv2 by TeraSpace",
                                        "Vosk TTS by Alpha Cephei"}));
}

}  // namespace
}  // namespace qel
