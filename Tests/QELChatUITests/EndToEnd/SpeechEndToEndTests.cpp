// Voice notes and speech through the screens: two people with real accounts,
// mailboxes and client models against one real qel-stand with its speech
// host (espeak-ng speaks; pocketsphinx listens under a digit grammar, so
// the words that come back can be compared). Each device records from a
// WAV-file microphone in real time and plays into a virtual sound output
// the test moves by hand.
//
// Ann records two notes; they reach Ben byte for byte although her session
// wiped its own audio as soon as the queue had them; Ben plays one at 1.5×,
// fetches its text after the consent, and hears the two one after the
// other only with "Слушать подряд" on. Ann dictates into her composer; Ben
// has her long message read aloud in two parts by a voice of the host's
// list.

#include "SpeechSides.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/Speech/ClassicSpeakViews.h"
#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <algorithm>
#include <sstream>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string word; s >> word;) out.push_back(word);
    return out;
}

// Words added plus words lost between two lists, keeping the order.
std::size_t wordsApart(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            common[i][j] = a[i - 1] == b[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
        }
    }
    return a.size() + b.size() - 2 * common[a.size()][b.size()];
}

// Every object under `object` named `name`, through the objects it owns and
// the items it lays out.
void collectNamed(QObject* object, const QString& name, QList<QObject*>& found) {
    if (object == nullptr) return;
    if (object->objectName() == name) found.push_back(object);
    for (QObject* child : object->children()) collectNamed(child, name, found);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != item) collectNamed(child, name, found);
        }
    }
}

// The card item on screen showing the file of record `id`, or null.
QQuickItem* cardItem(QQuickView& window, const Bytes& id) {
    QList<QObject*> found;
    collectNamed(window.contentItem(), QStringLiteral("attachment-card"), found);
    for (QObject* object : found) {
        auto* card = object->property("card").value<ChatAttachmentCard*>();
        if (card != nullptr && card->record().id == id) return qobject_cast<QQuickItem*>(object);
    }
    return nullptr;
}

ChatAttachmentCard* cardOf(QQuickView& window, const Bytes& id) {
    QQuickItem* item = cardItem(window, id);
    return item ? item->property("card").value<ChatAttachmentCard*>() : nullptr;
}

// The open conversation's voice-note records, in page order.
std::vector<StoredMessage> voiceRecords(Side& side) {
    std::vector<StoredMessage> out;
    ClassicConversationView* c = side.conversation();
    if (c == nullptr || !c->history()) return out;
    for (const StoredMessage& r : c->history()->records) {
        if (r.content && r.content->kind == "file") out.push_back(r);
    }
    return out;
}

// Lets the note `id` play on to its end in steps of a tenth of a second,
// each seen by the player's poll before the next, as a sound that runs in
// real time is.
void playOut(ClassicVirtualSound& sound, ClassicNotePlayer& player, const Bytes& id) {
    for (int step = 0; step < 6000 && player.playing() == std::optional<Bytes>(id); ++step) {
        const double before = player.position();
        sound.advance(0.1);
        ASSERT_TRUE(test::waitUntil(
            [&] { return player.playing() != std::optional<Bytes>(id) || player.position() != before; }, longWait));
    }
}

bool logHas(const ClassicVirtualSound::Record& record, const std::string& line) {
    return std::find(record.log.begin(), record.log.end(), line) != record.log.end();
}

// English digits spoken by the host's English voice, at 16 kHz.
Bytes spokenDigits(Side& side, const ClassicSpeechHost& host, const std::string& digits) {
    const UUID session = onRuntime(*side.runtime, side.device.account->session()).id;
    ClassicSpeakService service = ClassicSpeakService::live(host);
    ClassicSpeakService::Ticket ticket = [account = side.device.account, session]() {
        return account->speakingTicket(session);
    };
    const Bytes spoken = onRuntime(*side.runtime, service.speak(digits, "espeak-en-us", std::move(ticket)));
    return ClassicVoiceNote::speechBody(spoken);
}

// Records one note with the file microphone: held and lifted, or locked
// and sent from the panel.
void recordNote(Side& side, FileMicrophone& microphone, bool locked) {
    ClassicConversationView* c = side.conversation();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->noteButton(), nullptr);
    ClassicNoteSession* session = side.model->noteSession();
    ASSERT_NE(session, nullptr);
    const int before = microphone.opened();
    if (locked) {
        c->noteButton()->activate();
    } else {
        c->noteButton()->move(0, 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return session->phaseName() == QStringLiteral("recording"); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return microphone.opened() > before && microphone.heardAll(); }, longWait));
    // A little silence after the words, as a person leaves it.
    const double heard = session->seconds();
    ASSERT_TRUE(test::waitUntil([&] { return session->seconds() >= heard + 0.3; }, longWait));
    if (locked) {
        ASSERT_TRUE(side.showing(QStringLiteral("note-send")));
        click(*side.window, QStringLiteral("note-send"));
    } else {
        c->noteButton()->lift();
    }
    ASSERT_TRUE(test::waitUntil([&] { return session->phaseName() == QStringLiteral("idle"); }, longWait))
        << "message: " << session->messageText().toStdString();
    EXPECT_TRUE(session->pieces().empty());
    EXPECT_FALSE(session->draftWav().has_value());
}

bool opensChat(Side& side, const std::string& peer) {
    if (!side.front()) return false;
    side.view()->openConversation(QString::fromStdString(peer));
    return side.showing(QStringLiteral("conversation-screen")) && side.composerReady();
}

// The samples of a voice note's WAV.
std::vector<std::int16_t> samplesOf(const Bytes& wav) {
    const ClassicVoiceNote::Located found = ClassicVoiceNote::located(wav);
    std::vector<std::int16_t> out;
    for (std::size_t i = found.offset; i + 1 < wav.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(wav[i] | (wav[i + 1] << 8))));
    }
    return out;
}

class SpeechEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { useWordList(); }
};

TEST_F(SpeechEndToEnd, VoiceNotesArriveWholePlayFasterReadBackAsTextAndFollowEachOther) {
    SpeechStand stand;
    const std::string ann = "ann_voice";
    const std::string ben = "ben_voice";
    auto up = std::make_shared<std::atomic<bool>>(true);
    SpeakingSide sa(stand, ann, up);
    SpeakingSide sb(stand, ben, up);
    Side& a = sa.side;
    Side& b = sb.side;
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));

    // Ann records two notes of spoken digits: one held, one locked.
    const std::vector<std::vector<std::string>> words{{"one", "two", "three", "four", "five"},
                                                      {"six", "seven", "eight"}};
    const Bytes first = spokenDigits(a, stand.host(), "one two three four five");
    const Bytes second = spokenDigits(a, stand.host(), "six seven eight");
    ASSERT_TRUE(opensChat(a, ben));
    expectDrawn(*a.window, "e2e-speech-chat");
    sa.desks->microphone->hear(first);
    recordNote(a, *sa.desks->microphone, false);
    sa.desks->microphone->hear(second);
    recordNote(a, *sa.desks->microphone, true);
    ASSERT_TRUE(test::waitUntil([&] { return voiceRecords(a).size() == 2; }, longWait));
    const std::vector<StoredMessage> sent = voiceRecords(a);
    for (const StoredMessage& r : sent) {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                ChatAttachmentCard* card = cardOf(*a.window, r.id);
                return card != nullptr && card->record().status != MessageStatus::queued;
            },
            longWait));
        EXPECT_NE(cardOf(*a.window, r.id)->record().status, MessageStatus::failed);
    }
    expectDrawn(*a.window, "e2e-speech-notes-sent");

    // Ben's cards: each note downloads and is Ann's recording byte for byte,
    // holding what her microphone heard.
    ASSERT_TRUE(opensChat(b, ann));
    ASSERT_TRUE(test::waitUntil([&] { return voiceRecords(b).size() == 2; }, longWait));
    const std::vector<StoredMessage> got = voiceRecords(b);
    std::vector<Bytes> files;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(test::waitUntil([&] { return cardOf(*b.window, got[i].id) != nullptr; }, longWait));
        ChatAttachmentCard* card = cardOf(*b.window, got[i].id);
        ASSERT_TRUE(test::waitUntil([&] { return card->downloadEnabled(); }, longWait));
        card->download();
        ASSERT_TRUE(test::waitUntil([&] { return card->row() == QStringLiteral("ready") && !card->busy(); }, longWait))
            << card->error().toStdString();
        EXPECT_TRUE(card->voice());
        files.push_back(onRuntime(*b.runtime, b.model->mailbox()->attachmentBytes(got[i])));
        const auto mine = std::find_if(sent.begin(), sent.end(), [&](const StoredMessage& r) { return r.id == got[i].id; });
        ASSERT_NE(mine, sent.end());
        EXPECT_EQ(files.back(), onRuntime(*a.runtime, a.model->mailbox()->attachmentBytes(*mine)));
    }
    // Which of Ben's records is which of Ann's recordings: each holds a
    // half-second stretch from the middle of what her microphone heard (a
    // loaded machine may start capturing a moment late, so not always from
    // its first sample).
    const std::vector<std::int16_t> heardFirst = waveSamples(first);
    const std::vector<std::int16_t> heardSecond = waveSamples(second);
    const auto holds = [](const std::vector<std::int16_t>& note, const std::vector<std::int16_t>& heard) {
        const std::size_t stretch = std::min<std::size_t>(8000, heard.size() / 2);
        const auto from = heard.begin() + static_cast<std::ptrdiff_t>(heard.size() / 2 - stretch / 2);
        return std::search(note.begin(), note.end(), from, from + static_cast<std::ptrdiff_t>(stretch)) != note.end();
    };
    ASSERT_EQ(files.size(), 2u);
    // What Ben's first record of the page said.
    std::vector<std::string> saidFirst;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::int16_t> samples = samplesOf(files[i]);
        const bool isFirst = holds(samples, heardFirst);
        const bool isSecond = holds(samples, heardSecond);
        EXPECT_TRUE(isFirst != isSecond) << "note " << i << " is not what the microphone heard";
        if (i == 0) saidFirst = isFirst ? words[0] : words[1];
    }
    expectDrawn(*b.window, "e2e-speech-notes-received");

    // The first note of the page at 1.5×: the speed button twice.
    ClassicNotePlayer* player = b.model->voicePlayer();
    ASSERT_NE(player, nullptr);
    ClassicVirtualSound& sound = *sb.desks->sound;
    ChatAttachmentCard* one = cardOf(*b.window, got[0].id);
    ClassicNoteBubble* bubble = one->noteBubble();
    ASSERT_NE(bubble, nullptr);
    QQuickItem* oneItem = cardItem(*b.window, got[0].id);
    QObject* speed = findUnder(oneItem, QStringLiteral("note-speed"));
    ASSERT_NE(speed, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QMetaObject::invokeMethod(speed, "clicked"));
        test::drainEvents();
    }
    EXPECT_EQ(bubble->speed(), u("1,5×"));
    EXPECT_EQ(speed->property("text").toString(), u("Скорость 1,5×"));
    const std::size_t made = sound.records().size();
    bubble->tapPlay();
    ASSERT_TRUE(test::waitUntil([&] { return sound.records().size() == made + 1 && player->loaded(); }, longWait));
    const ClassicVirtualSound::Record& playing = sound.last();
    EXPECT_EQ(playing.wav, files[0]);
    EXPECT_TRUE(logHas(playing, "rate 1.5"));
    EXPECT_TRUE(logHas(playing, "play"));
    EXPECT_TRUE(bubble->sounding());
    ASSERT_TRUE(test::waitUntil([&] { return bubble->playLabel() == u("Пауза"); }, longWait));
    expectDrawn(*b.window, "e2e-speech-note-playing");
    // Half the note's length in wall time is three quarters of the note.
    const double length = playing.duration;
    ASSERT_GT(length, 1.0);
    sound.advance(length / 2);
    ASSERT_TRUE(test::waitUntil([&] { return player->position() >= length * 0.7; }, longWait));
    EXPECT_NEAR(sound.last().heard, length / 2, 0.01);
    // The series is off: at the end nothing follows.
    playOut(sound, *player, got[0].id);
    ASSERT_TRUE(test::waitUntil([&] { return !player->loaded() && player->finished().has_value(); }, longWait));
    EXPECT_EQ(player->finished()->id, got[0].id);
    test::drainEvents();
    test::drainEvents();
    EXPECT_EQ(sound.records().size(), made + 1);
    EXPECT_FALSE(player->loaded());

    // "Слушать подряд" from the chat menu: the first note again, then the
    // second by itself, and nothing after the last.
    click(*b.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(b.showing(QStringLiteral("chat-note-series")));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("chat-note-series")), u("Слушать подряд"));
    EXPECT_FALSE(findNamed(*b.window, QStringLiteral("chat-note-series"))->property("checked").toBool());
    expectDrawn(*b.window, "e2e-speech-series-menu");
    click(*b.window, QStringLiteral("chat-note-series"));
    ASSERT_TRUE(test::waitUntil([&] { return bubble->seriesOn(); }, longWait));
    EXPECT_TRUE(findNamed(*b.window, QStringLiteral("chat-note-series"))->property("checked").toBool());
    QObject* menu = findNamed(*b.window, QStringLiteral("chat-more-menu"));
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "close");
    test::drainEvents();
    EXPECT_EQ(bubble->seriesValue(), u("Вкл."));
    bubble->tapPlay();
    ASSERT_TRUE(test::waitUntil([&] { return sound.records().size() == made + 2 && player->loaded(); }, longWait));
    EXPECT_EQ(sound.last().wav, files[0]);
    playOut(sound, *player, got[0].id);
    ASSERT_TRUE(test::waitUntil(
        [&] { return sound.records().size() == made + 3 && player->playing() == std::optional<Bytes>(got[1].id); },
        longWait))
        << "the second note did not follow";
    EXPECT_EQ(sound.last().wav, files[1]);
    EXPECT_TRUE(logHas(sound.last(), "rate 1.5"));
    expectDrawn(*b.window, "e2e-speech-series-second");
    playOut(sound, *player, got[1].id);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !player->loaded() && player->finished() && player->finished()->id == got[1].id; }, longWait));
    test::drainEvents();
    test::drainEvents();
    EXPECT_EQ(sound.records().size(), made + 3);

    // The text of the first note: consent, then the digits back.
    ASSERT_TRUE(one->showsTextRow());
    ClassicVoiceTextRow* row = one->textRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->state(), QStringLiteral("offer"));
    row->show();
    ASSERT_TRUE(test::waitUntil([&] { return row->state() == QStringLiteral("consent"); }, longWait));
    test::drainEvents();
    EXPECT_EQ(findUnder(oneItem, QStringLiteral("voice-text-consent-title"))->property("text").toString(),
              u("Показать текст голосового?"));
    EXPECT_EQ(findUnder(oneItem, QStringLiteral("voice-text-consent-note"))->property("text").toString(),
              u("Голосовое уйдёт на сервер распознавания QEL (localhost). Сервер услышит эту запись и вернёт "
                "текст. Другие сообщения и ключи переписки останутся на устройстве."));
    expectDrawn(*b.window, "e2e-speech-text-consent");
    row->send();
    ASSERT_TRUE(test::waitUntil([&] { return row->state() == QStringLiteral("text"); }, longWait))
        << row->state().toStdString() << ": " << row->text().toStdString();
    const std::string text = row->text().toStdString();
    SCOPED_TRACE(text);
    EXPECT_LE(wordsApart(wordsOf(text), saidFirst), 1u);
    test::drainEvents();
    EXPECT_EQ(findUnder(oneItem, QStringLiteral("voice-text"))->property("text").toString(), row->text());
    expectDrawn(*b.window, "e2e-speech-text");
}

TEST_F(SpeechEndToEnd, DictationFillsTheComposerAndALongMessageIsReadInTwoParts) {
    SpeechStand stand;
    const std::string ann = "ann_speak";
    const std::string ben = "ben_speak";
    auto up = std::make_shared<std::atomic<bool>>(true);
    SpeakingSide sa(stand, ann, up);
    SpeakingSide sb(stand, ben, up);
    Side& a = sa.side;
    Side& b = sb.side;
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));

    // Ann dictates: the consent once, her words into the composer after
    // what she typed.
    sa.desks->microphone->hear(spokenDigits(a, stand.host(), "seven eight nine"));
    ASSERT_TRUE(opensChat(a, ben));
    ClassicConversationView* c = a.conversation();
    a.draft(QStringLiteral("Code:"));
    ASSERT_NE(c->dictationButton(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return c->dictationButton()->available(); }, longWait));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-dictate")));
    c->dictationButton()->tap();
    ASSERT_TRUE(a.showing(QStringLiteral("dictation-consent")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("dictation-consent-note")),
              u("Диктовка отправит ваш голос на сервер распознавания QEL (localhost). Сервер услышит запись и "
                "вернёт текст в поле ввода. Само сообщение не отправится."));
    expectDrawn(*a.window, "e2e-dictation-consent");
    click(*a.window, QStringLiteral("dictation-consent-proceed"));
    voice::ClassicSpeechDesk* speech = a.model->speechDesk();
    ASSERT_NE(speech, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return speech->dictationName() == QStringLiteral("recording"); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return sa.desks->microphone->heardAll(); }, longWait));
    ASSERT_TRUE(a.showing(QStringLiteral("dictation-status")));
    expectDrawn(*a.window, "e2e-dictation-recording");
    c->dictationButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return c->composerText().size() > 5; }, longWait))
        << "message: " << speech->messageText().toStdString();
    const std::string draft = c->composerText();
    SCOPED_TRACE(draft);
    ASSERT_EQ(draft.rfind("Code: ", 0), 0u);
    EXPECT_LE(wordsApart(wordsOf(draft.substr(6)), {"seven", "eight", "nine"}), 1u);
    EXPECT_EQ(textOf(*a.window, QStringLiteral("conversation-draft")), QString::fromStdString(draft));
    EXPECT_EQ(speech->dictationName(), QStringLiteral("idle"));
    expectDrawn(*a.window, "e2e-dictation-landed");

    // Ann's long message: two parts of the host's Russian voice for Ben.
    std::string text;
    for (int i = 0; text.size() < 2600; ++i) {
        text += "Это предложение номер " + std::to_string(i + 1) + " длинного письма, которое читают вслух. ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const QString body = QString::fromStdString(text);
    ASSERT_GT(body.size(), 1000);
    ASSERT_LT(body.size(), 2000);
    a.send(body);
    ASSERT_TRUE(a.bubbleShows(body));
    ASSERT_TRUE(opensChat(b, ann));
    ASSERT_TRUE(b.bubbleShows(body));
    voice::ClassicSpeakDesk* speak = b.model->speakDesk();
    ASSERT_NE(speak, nullptr);
    ASSERT_TRUE(b.trigger(body, "bubble-menu-speak"));
    ASSERT_TRUE(b.showing(QStringLiteral("speak-panel")));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("speak-consent-title")), u("Озвучить текст?"));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("speak-consent-note")),
              u("Текст уйдёт на сервер озвучки QEL (localhost). Сервер вернёт звук и ничего не сохранит."));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("speak-instruction")), u("Выберите голос и нажмите «Озвучить»."));
    // The cards load the host's list by themselves; the Russian voice is
    // chosen from its card (a tap when the row shows it, else the card's
    // own action).
    ASSERT_TRUE(b.showing(QStringLiteral("speak-card-body-espeak-ru")));
    EXPECT_FALSE(itemNamed(*b.window, QStringLiteral("speak-consent-go"))->isEnabled());
    expectDrawn(*b.window, "e2e-speak-asking");
    QQuickItem* card = itemNamed(*b.window, QStringLiteral("speak-card-body-espeak-ru"));
    const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    if (b.window->contentItem()->contains(centre)) {
        click(*b.window, QStringLiteral("speak-card-body-espeak-ru"));
    } else {
        b.conversation()->speakVoices()->choose(QStringLiteral("espeak-ru"));
    }
    ASSERT_TRUE(test::waitUntil([&] { return speak->chosenText() == QStringLiteral("espeak-ru"); }, longWait));
    EXPECT_EQ(*sb.desks->savedVoice, std::optional<std::string>("espeak-ru"));
    ASSERT_TRUE(test::waitUntil([&] { return itemNamed(*b.window, QStringLiteral("speak-consent-go"))->isEnabled(); },
                                longWait));
    ClassicVirtualSound& sound = *sb.desks->sound;
    const std::size_t made = sound.records().size();
    click(*b.window, QStringLiteral("speak-consent-go"));
    ASSERT_EQ(speak->partTexts().size(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return speak->phaseName() == QStringLiteral("playing"); }, longWait))
        << "message: " << speak->messageText().toStdString();
    ASSERT_TRUE(b.showing(QStringLiteral("speak-playing")));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("speak-playing")), u("Озвучивается…"));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("speak-stop")), u("Остановить"));
    expectDrawn(*b.window, "e2e-speak-playing");
    ASSERT_EQ(sound.records().size(), made + 1);
    const ClassicVirtualSound::Record& partOne = *sound.records()[made];
    EXPECT_GT(partOne.duration, 10.0);
    // Part two is fetched while part one plays and follows it at its end.
    sound.advance(partOne.duration + 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return sound.records().size() == made + 2; }, longWait))
        << "message: " << speak->messageText().toStdString();
    const ClassicVirtualSound::Record& partTwo = *sound.records()[made + 1];
    EXPECT_GT(partTwo.duration, 1.0);
    EXPECT_NE(partTwo.wav, partOne.wav);
    EXPECT_EQ(speak->phaseName(), QStringLiteral("playing"));
    sound.advance(partTwo.duration + 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return speak->phaseName() == QStringLiteral("idle"); }, longWait));
    EXPECT_EQ(sound.records().size(), made + 2);
    EXPECT_TRUE(speak->messageText().isEmpty()) << speak->messageText().toStdString();
    EXPECT_FALSE(shows(*b.window, QStringLiteral("speak-panel")));
}

}  // namespace
}  // namespace qel::testing
