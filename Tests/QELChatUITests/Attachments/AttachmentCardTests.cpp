// The attachment card against a fake mailbox, clock and network: what it
// shows for each state, when it polls, the automatic download of small
// incoming photos and how cards take turns, the actions with their errors,
// the viewer sheet and the exporter, and the voice face.

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "../Notes/NoteFixtures.h"
#include "../Speech/FakeSpeechMailbox.h"
#include "FakeAttachmentMailbox.h"
#include "PictureFixtures.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace qel {
namespace {

using test::fileInfo;
using test::fileRecord;
using test::toBytes;

// The polling pause in nanoseconds: 700,000,000 ns are 0.7 s.
constexpr std::uint64_t ms700 = 700'000'000;

// Gives each test a fresh mailbox, clock, decoder, network and preview folder, shared by the cards
// the test makes. The tests change the mailbox's answers and drive time and network by hand, then
// read what the card shows.
class Card : public ::testing::Test {
protected:
    Card() {
        auto path = std::make_unique<test::FakePath>();
        // The raw pointer is taken before the path moves into the network, which owns it from then
        // on. It can be used to report changes for as long as the network exists.
        networkPath = path.get();
        network = std::make_unique<ChatAttachmentNetwork>(std::move(path));
        root = std::make_unique<ChatPreviewRoot>(std::filesystem::path(folder.path().toStdString()) / "qel" / "QELFilePreviews");
    }

    // Brings a card to the point where its first state read and whatever follows from it are done.
    // Mailbox answers and the network report have to be set before the call, because the automatic
    // download and the thumbnail are decided while events drain in here.
    std::unique_ptr<ChatAttachmentCard> make(StoredMessage record, bool online = true, bool visible = true) {
        ChatAttachmentCardServices services{clock, decoder, root.get()};
        auto card = std::make_unique<ChatAttachmentCard>(box, std::move(record), QStringLiteral("alice"), network.get(),
                                                         services);
        card->setOnline(online);
        card->appeared();
        card->setVisible(visible);
        test::drainEvents();
        return card;
    }

    // Reports through the path the network listens to and drains, so the cards have already
    // reacted when this returns.
    void unmetered(bool value) {
        networkPath->report(value);
        test::drainEvents();
    }

    // Declared first and so destroyed last: the preview root inside this folder goes before the
    // folder is removed.
    QTemporaryDir folder;
    std::shared_ptr<test::FakeAttachmentMailbox> box = std::make_shared<test::FakeAttachmentMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::InlineDecoder> decoder = std::make_shared<test::InlineDecoder>();
    test::FakePath* networkPath = nullptr;
    std::unique_ptr<ChatAttachmentNetwork> network;
    std::unique_ptr<ChatPreviewRoot> root;
};

// While the state cannot be read, the name comes from the record if it has one and is the general
// word otherwise. Once the state is there, its name and size take over.
TEST_F(Card, NameBeforeAndAfterTheState) {
    const auto bare = fileRecord(1, RecordDirection::incoming, MessageStatus::received);
    const auto named = fileRecord(2, RecordDirection::incoming, MessageStatus::received, "отчёт.pdf");
    box->failState = true;
    auto first = make(bare);
    auto second = make(named);
    EXPECT_EQ(first->name(), QStringLiteral("Вложение"));
    EXPECT_EQ(second->name(), QStringLiteral("отчёт.pdf"));
    EXPECT_EQ(first->error(), QStringLiteral("Не удалось прочитать сведения о вложении."));
    EXPECT_TRUE(first->showsReadAgain());
    EXPECT_FALSE(first->spinning());

    box->failState = false;
    box->infos[bare.id] = fileInfo("plan.txt", 1536, "file", false);
    first->readAgain();
    test::drainEvents();
    EXPECT_EQ(first->name(), QStringLiteral("plan.txt"));
    // 1536 bytes divided by 1024 give 1.5, written with a decimal comma.
    EXPECT_EQ(first->sizeText(), QStringLiteral("1,5 КБ"));
    EXPECT_EQ(first->row(), QStringLiteral("download"));
}

// The row under the card depends on direction, readiness and note: a note takes the place of the
// download button, and an outgoing file that is not here gets no row at all. Resending is separate
// from the row, as the failed file shows both.
TEST_F(Card, RowsFollowTheState) {
    struct Case {
        const char* name;
        RecordDirection direction;
        MessageStatus status;
        bool ready;
        std::optional<std::string> note;
        const char* row;
        bool resend;
    } cases[] = {
        {"incoming, not here", RecordDirection::incoming, MessageStatus::received, false, std::nullopt, "download", false},
        {"incoming with a note", RecordDirection::incoming, MessageStatus::received, false, "too big", "note", false},
        {"incoming, here", RecordDirection::incoming, MessageStatus::received, true, std::nullopt, "ready", false},
        {"outgoing failed", RecordDirection::outgoing, MessageStatus::failed, true, std::nullopt, "ready", true},
        {"outgoing sent, not here", RecordDirection::outgoing, MessageStatus::sent, false, std::nullopt, "", false},
    };
    // Increased before each use, so every row has a record of its own and no state in the mailbox
    // is reused by a later card.
    std::uint8_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(++id, c.direction, c.status);
        auto info = fileInfo("a.bin", 10, "file", c.ready);
        info.note = c.note;
        box->infos[record.id] = info;
        auto card = make(record);
        EXPECT_EQ(card->row(), QString::fromUtf8(c.row));
        EXPECT_EQ(card->showsResend(), c.resend);
        if (c.note) {
            EXPECT_EQ(card->note(), QString::fromStdString(*c.note));
        }
    }
}

// A negative progress or NaN means there is nothing to show, and the bar then reads 0. Values
// above the end are cut: 1.7 becomes a full bar of 1, while 0.25 stays as it is.
TEST_F(Card, ProgressBar) {
    struct Case {
        double progress;
        bool shows;
        double bar;
    } cases[] = {{-1, false, 0}, {std::numeric_limits<double>::quiet_NaN(), false, 0}, {1.7, true, 1}, {0.25, true, 0.25}};
    std::uint8_t id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const auto record = fileRecord(++id, RecordDirection::outgoing, MessageStatus::sent);
        auto info = fileInfo("a.bin", 10, "file", false);
        info.progress = c.progress;
        box->infos[record.id] = info;
        auto card = make(record);
        EXPECT_EQ(card->showsBar(), c.shows);
        EXPECT_DOUBLE_EQ(card->bar(), c.bar);
    }
}

// Resending and downloading need the server, the thumbnail of a stored file does not. Going online
// has to enable resending on the living card, without making it anew.
TEST_F(Card, OfflineDisablesServerActionsOnly) {
    const auto record = fileRecord(40, RecordDirection::outgoing, MessageStatus::failed);
    box->infos[record.id] = fileInfo("a.png", 10, "image", true);
    auto card = make(record, false);
    EXPECT_FALSE(card->resendEnabled());
    EXPECT_FALSE(card->downloadEnabled());
    EXPECT_TRUE(card->thumbEnabled());
    card->setOnline(true);
    EXPECT_TRUE(card->resendEnabled());
}

// The limit is 2 MiB inclusive: 2 * 1024 * 1024 = 2,097,152 bytes still load and one byte more
// does not. Each row after the first breaks one condition: size, kind, network, link or file
// extension.
TEST_F(Card, SmallIncomingPhotosComeByThemselves) {
    struct Case {
        const char* name;
        std::int64_t size;
        const char* kind;
        const char* file;
        bool unmetered;
        bool online;
        bool downloads;
    } cases[] = {
        {"2 MiB photo", 2'097'152, "image", "p.jpg", true, true, true},
        {"one byte more", 2'097'153, "image", "p.jpg", true, true, false},
        {"a file named like a picture", 1000, "file", "p.jpg", true, true, false},
        {"metered network", 1000, "image", "p.jpg", false, true, false},
        {"offline", 1000, "image", "p.jpg", true, false, false},
        {"installer", 1000, "image", "p.exe", true, true, false},
    };
    std::uint8_t id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reported before the card is made, since the card decides about the download while it is
        // being set up.
        unmetered(c.unmetered);
        const auto record = fileRecord(++id, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo(c.file, c.size, c.kind, false);
        box->downloads.clear();
        auto card = make(record, c.online);
        EXPECT_EQ(box->downloads.size(), c.downloads ? 1u : 0u);
        // The shared turn must be free again after each row, whether it was taken for a download
        // or not at all; a turn left taken would block the following cards.
        EXPECT_FALSE(network->inUse);
    }
}

// Two cards share one turn through the network object. The second does not queue for it but looks
// again after a pause, so the test has to move the clock to let it in.
TEST_F(Card, CardsTakeTurnsForAutomaticDownloads) {
    unmetered(true);
    // Keeps the first download running, which keeps the turn taken while the second card is made.
    box->holdDownloads = true;
    const auto a = fileRecord(60, RecordDirection::incoming, MessageStatus::received);
    const auto b = fileRecord(61, RecordDirection::incoming, MessageStatus::received);
    box->infos[a.id] = fileInfo("a.jpg", 100, "image", false);
    box->infos[b.id] = fileInfo("b.jpg", 100, "image", false);
    auto first = make(a);
    auto second = make(b);
    ASSERT_EQ(box->downloads, std::vector<Bytes>{a.id});
    EXPECT_TRUE(network->inUse);
    // The waiting card has asked the clock for 500,000,000 ns, half a second. The search goes
    // through all requests because other waits may be listed too.
    EXPECT_NE(std::find(clock->requested.begin(), clock->requested.end(), 500'000'000u), clock->requested.end());
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->downloads.size(), 1u);  // still waiting its turn
    // Exactly one download was held, which also shows that the second card had not started one.
    ASSERT_EQ(box->release(), 1);
    test::drainEvents();
    EXPECT_FALSE(network->inUse);
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->downloads, (std::vector<Bytes>{a.id, b.id}));
    // Lets the second card's download end before the cards are destroyed.
    box->release();
    test::drainEvents();
}

// An automatic download that fails is tried once and leaves its error on the card. Asking by hand
// still works, clears the error and brings the picture.
TEST_F(Card, FailedAutomaticDownloadIsNotRepeated) {
    unmetered(true);
    box->downloadError = ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
    const auto record = fileRecord(70, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("a.jpg", 100, "image", false);
    auto card = make(record);
    EXPECT_EQ(box->downloads.size(), 1u);
    EXPECT_EQ(card->error(), QStringLiteral("Файл больше недоступен на сервере."));
    // A new state read and a new network report are both moments when an automatic download could
    // begin. Neither may repeat the failed one, or an unavailable file would be asked for over and
    // over.
    card->readAgain();
    unmetered(true);
    EXPECT_EQ(box->downloads.size(), 1u);
    box->downloadError.reset();
    // A real picture is needed here, because the card goes on to decode a thumbnail once the file
    // is there.
    box->bytes[record.id] = toBytes(test::encoded(test::gradient(40, 30), "png"));
    card->download();
    test::drainEvents();
    EXPECT_EQ(box->downloads.size(), 2u);
    EXPECT_TRUE(card->error().isEmpty());
    EXPECT_EQ(card->row(), QStringLiteral("ready"));
    EXPECT_TRUE(card->hasThumb());
}

// A queued message may change at any time, so its card reads the state again after each pause.
// When the message is sent and nothing is in flight, the polling has to end by itself.
TEST_F(Card, PollsWhileQueuedAndStopsWhenIdle) {
    const auto queued = fileRecord(80, RecordDirection::outgoing, MessageStatus::queued);
    box->infos[queued.id] = fileInfo("a.bin", 10, "file", false);
    auto card = make(queued);
    // One wait and no more: the card asks for the next pause after a read, it does not keep
    // several running.
    ASSERT_EQ(clock->requested.size(), 1u);
    EXPECT_EQ(clock->requested.back(), ms700);
    const std::size_t reads = box->stateReads.size();
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->stateReads.size(), reads + 1);

    auto sent = queued;
    sent.status = MessageStatus::sent;
    card->setRecord(sent);
    test::drainEvents();
    // Lets a wait that was asked for while the message was still queued run out, so the reads
    // counted next are those of an idle card.
    clock->tick();
    test::drainEvents();
    const std::size_t idle = box->stateReads.size();
    // tick tells how many waits it ended.
    EXPECT_EQ(clock->tick(), 0);  // nothing in flight: no further wait
    EXPECT_EQ(box->stateReads.size(), idle);

    // Out of the visible band a card reads once and waits for nothing.
    auto hidden = make(fileRecord(81, RecordDirection::outgoing, MessageStatus::queued), true, false);
    EXPECT_EQ(clock->tick(), 0);
}

// 30000 by 30000 are 900 million pixels, yet the one-colour PNG that declares them is a small
// file. The size in bytes therefore says nothing, and the card must turn the picture down and show
// the file face, without an error.
TEST_F(Card, PictureDeclaringTooManyPixelsShowsTheFileFace) {
    const auto record = fileRecord(90, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("huge.png", 200, "image", true);
    box->bytes[record.id] = toBytes(test::monoPNG(30000, 30000, false));
    auto card = make(record);
    EXPECT_EQ(box->byteReads.size(), 1u);
    EXPECT_FALSE(card->hasThumb());
    EXPECT_FALSE(card->showsThumb());
    EXPECT_TRUE(card->error().isEmpty());
    // The decoding turn has to be given back after a refused picture too; the next card in this
    // test needs it for its own thumbnail.
    EXPECT_FALSE(network->decoding);

    const auto fine = fileRecord(91, RecordDirection::incoming, MessageStatus::received);
    box->infos[fine.id] = fileInfo("fine.png", 200, "image", true);
    box->bytes[fine.id] = toBytes(test::encoded(test::gradient(640, 480), "png"));
    auto shown = make(fine);
    ASSERT_TRUE(shown->hasThumb());
    // 640 by 480 is halved to 320 by 240, which keeps the proportions.
    EXPECT_EQ(shown->thumb().size(), QSize(320, 240));
    // Leaving the visible band drops the thumbnail; coming back decodes
    // again. Its place stays meanwhile, as large as the picture shown.
    EXPECT_TRUE(shown->showsThumb());
    shown->setVisible(false);
    EXPECT_FALSE(shown->hasThumb());
    EXPECT_TRUE(shown->showsThumb()) << "the picture's place goes with the decoded picture";
    // The size outlives the decoded picture, so the conversation does not jump when a card scrolls
    // out and back.
    EXPECT_EQ(shown->thumbSize(), QSizeF(320, 240));
    shown->setVisible(true);
    test::drainEvents();
    EXPECT_TRUE(shown->hasThumb());
}

// Four files take four ways on opening: text gets a preview in the viewer, unknown binary data is
// offered for saving, a picture opens as a picture, and a broken picture shows an error.
TEST_F(Card, OpeningFilesAndPictures) {
    const auto text = fileRecord(100, RecordDirection::incoming, MessageStatus::received);
    box->infos[text.id] = fileInfo("notes.txt", 5, "file", true);
    box->bytes[text.id] = toBytes("hello world, plain text\n");
    auto textCard = make(text);
    textCard->open();
    test::drainEvents();
    ASSERT_NE(textCard->viewer(), nullptr);
    EXPECT_FALSE(textCard->viewer()->isPicture());
    EXPECT_EQ(textCard->viewer()->filePreview()->kind(), QStringLiteral("text"));

    const auto binary = fileRecord(101, RecordDirection::incoming, MessageStatus::received);
    box->infos[binary.id] = fileInfo("data.bin", 5, "file", true);
    // Zero bytes and other values that make no text: there is no preview for this, so no viewer
    // opens and the error text points to saving.
    box->bytes[binary.id] = Bytes{0x00, 0x01, 0xfe, 0x02, 0x00, 0x9c, 0x11};
    auto binaryCard = make(binary);
    binaryCard->open();
    test::drainEvents();
    EXPECT_EQ(binaryCard->viewer(), nullptr);
    EXPECT_EQ(binaryCard->error(), QStringLiteral("Для этого файла доступно сохранение."));

    const auto photo = fileRecord(102, RecordDirection::incoming, MessageStatus::received);
    box->infos[photo.id] = fileInfo("p.png", 5, "image", true);
    box->bytes[photo.id] = toBytes(test::encoded(test::gradient(64, 48), "png"));
    auto photoCard = make(photo);
    EXPECT_EQ(photoCard->openAction(), ChatAttachmentCard::Action::picture);
    photoCard->open();
    test::drainEvents();
    ASSERT_NE(photoCard->viewer(), nullptr);
    EXPECT_TRUE(photoCard->viewer()->isPicture());
    int drawn = 0;
    // Drawing hands the picture over after the viewer has closed. The size is the full 64 by 48 of
    // the file.
    QObject::connect(photoCard.get(), &ChatAttachmentCard::drawOnImage, [&](const QImage& image) {
        ++drawn;
        EXPECT_EQ(photoCard->viewer(), nullptr);  // the sheet is gone first
        EXPECT_EQ(image.size(), QSize(64, 48));
    });
    photoCard->viewer()->drawNow();
    // Checked without draining events: the signal is sent before drawNow returns.
    EXPECT_EQ(drawn, 1);

    // Bytes that are no picture: the media error's text.
    const auto broken = fileRecord(103, RecordDirection::incoming, MessageStatus::received);
    box->infos[broken.id] = fileInfo("b.png", 5, "image", true);
    box->bytes[broken.id] = toBytes("not a png");
    auto brokenCard = make(broken);
    brokenCard->open();
    test::drainEvents();
    EXPECT_EQ(brokenCard->error(), QStringLiteral("Не удалось открыть изображение."));
}

// The card decodes a copy of the decrypted bytes; its own buffer from the
// mailbox is wiped before the decoder starts, for the sampled thumbnail and
// for the opened picture alike.
TEST_F(Card, DecryptedPictureBytesAreWipedWhenHandedToTheDecoder) {
    const auto photo = fileRecord(104, RecordDirection::incoming, MessageStatus::received);
    box->infos[photo.id] = fileInfo("p.png", 200, "image", true);
    box->bytes[photo.id] = toBytes(test::encoded(test::gradient(64, 48), "png"));
    // One entry for each decoder run, so the list at the end shows the number of runs as well as
    // the result of each.
    std::vector<bool> wiped;
    decoder->beforeDecode = [&] {
        ASSERT_FALSE(box->handed.empty());
        // A view of the buffer the mailbox handed out last, not a copy. It has to be looked at
        // from this hook, because the moment just before decoding is the one in question.
        const ByteView held = box->handed.back();
        wiped.push_back(std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0; }));
    };
    auto card = make(photo);
    EXPECT_TRUE(card->hasThumb());
    card->open();
    test::drainEvents();
    ASSERT_NE(card->viewer(), nullptr);
    EXPECT_TRUE(card->viewer()->isPicture());
    // The hook captures local variables by reference, while the decoder belongs to the fixture and
    // lives on after them.
    decoder->beforeDecode = nullptr;
    // Two reads: the thumbnail does not keep the decrypted bytes, so opening asks the mailbox
    // again.
    EXPECT_EQ(box->handed.size(), 2u);
    EXPECT_EQ(wiped, (std::vector<bool>{true, true}));
}

// Saving first prepares a copy in the preview root and then asks for a target. The three rounds
// end in a move, a cancel and a failed move, and none of them may leave the decrypted copy behind.
TEST_F(Card, SavingExportsIntoACopyThenMovesIt) {
    const auto record = fileRecord(110, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("report.pdf", 5, "file", true);
    box->bytes[record.id] = toBytes("%PDF-1.4 not really");
    auto card = make(record);
    card->save();
    test::drainEvents();
    ASSERT_TRUE(card->exporting());
    EXPECT_EQ(card->exportName(), QStringLiteral("report.pdf"));
    const std::filesystem::path target = std::filesystem::path(folder.path().toStdString()) / "saved.pdf";
    // The move is done when this returns, so the file can be read without draining events.
    card->exportTo(QUrl::fromLocalFile(QString::fromStdString(target.string())));
    EXPECT_FALSE(card->exporting());
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 not really");
    EXPECT_TRUE(card->error().isEmpty());

    card->save();
    test::drainEvents();
    // Cancelling is the user's choice and no failure, so the card shows no error.
    card->exportCancelled();
    EXPECT_TRUE(card->error().isEmpty());
    card->save();
    test::drainEvents();
    // The folders in this path do not exist, which makes the final move fail.
    card->exportTo(QUrl::fromLocalFile(folder.path() + QStringLiteral("/missing/folder/x.pdf")));
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось сохранить файл."));
    // Nothing is left in the preview root.
    EXPECT_TRUE(std::filesystem::is_empty(root->path()));
}

// A second download while the first runs is ignored. A call covering the conversation cancels the
// running action, and no action can start until the cover is gone.
TEST_F(Card, ActionsWaitForEachOtherAndForTheCall) {
    box->holdDownloads = true;
    const auto record = fileRecord(120, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("a.bin", 10, "file", false);
    auto card = make(record);
    card->download();
    test::drainEvents();
    EXPECT_TRUE(card->busy());
    card->download();
    test::drainEvents();
    EXPECT_EQ(box->downloads.size(), 1u);

    card->setCallFace(true);
    test::drainEvents();
    EXPECT_FALSE(card->busy());
    EXPECT_TRUE(card->error().isEmpty());  // a cancelled action shows nothing
    // The card is no longer busy, so what stops this download is the call alone.
    card->download();
    test::drainEvents();
    EXPECT_EQ(box->downloads.size(), 1u);
    card->setCallFace(false);
    test::drainEvents();
}

// The call's cover coming and going reaches what is bound to the card, with
// a mailbox and without one (where no poll result follows to refresh it).
TEST_F(Card, BindingsFollowTheCallCover) {
    const auto record = fileRecord(121, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("a.bin", 10, "file", false);
    for (const bool withMailbox : {true, false}) {
        SCOPED_TRACE(withMailbox ? "with a mailbox" : "without a mailbox");
        ChatAttachmentCardServices services{clock, decoder, root.get()};
        // Built directly and not through the fixture's helper, because the helper passes the
        // mailbox in every case.
        ChatAttachmentCard card(withMailbox ? box : nullptr, record, QStringLiteral("alice"), network.get(), services);
        card.setOnline(true);
        card.appeared();
        test::drainEvents();
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("card"), &card);
        QQmlComponent component(&engine);
        // A QML binding is evaluated again only when the property's change signal is sent. Reading
        // the property from C++ would give the right value even if that signal were missing.
        component.setData("import QtQml\nQtObject { property bool covered: card.callFace }", QUrl());
        std::unique_ptr<QObject> reader(component.create());
        ASSERT_NE(reader, nullptr) << component.errorString().toStdString();
        // Goes through the cover twice, so a change is noticed on every switch and not just on the
        // first one.
        for (const bool covered : {true, false, true, false}) {
            card.setCallFace(covered);
            test::drainEvents();
            EXPECT_EQ(reader->property("covered").toBool(), covered);
        }
    }
}

// Covers what the viewer leaves behind: a replaced viewer must not close its successor, and saving
// from the viewer closes it before the export begins.
TEST_F(Card, ViewerOutcomesRunAfterTheSheetHasGone) {
    const auto record = fileRecord(140, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("p.png", 5, "image", true);
    box->bytes[record.id] = toBytes(test::encoded(test::gradient(30, 20), "png"));
    auto card = make(record);
    card->open();
    test::drainEvents();
    // A guarded pointer, because the card may delete the first viewer when the second one comes;
    // it then reads as null and the call below is left out.
    QPointer<ChatAttachmentViewer> first = card->viewer();
    ASSERT_NE(first, nullptr);
    // A newer entry replaces the first; the first one's curtain then closes nothing.
    card->open();
    test::drainEvents();
    ChatAttachmentViewer* second = card->viewer();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first.data());
    if (first) first->curtainClosed();
    EXPECT_EQ(card->viewer(), second);

    // "Сохранить в…" before any turn saves the card's own record and name.
    second->saveNow();
    EXPECT_EQ(card->viewer(), nullptr);
    test::drainEvents();
    EXPECT_TRUE(card->exporting());
    EXPECT_EQ(card->exportName(), QStringLiteral("p.png"));
    ASSERT_EQ(box->exports.size(), 1u);
    EXPECT_EQ(box->exports[0], record.id);

    // A call covering the conversation closes the exporter and the sheet.
    card->setCallFace(true);
    EXPECT_FALSE(card->exporting());
    // Closing the exporter also removes the prepared copy, so no decrypted file waits on disk
    // through the call.
    EXPECT_TRUE(std::filesystem::is_empty(root->path()));
    card->setCallFace(false);
    test::drainEvents();
}

// An empty state is an answer, not a failed read: the attachment no longer exists. A viewer that
// is open on it has to close.
TEST_F(Card, GoneStateClosesTheSheet) {
    const auto record = fileRecord(130, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("p.png", 5, "image", true);
    box->bytes[record.id] = toBytes(test::encoded(test::gradient(30, 20), "png"));
    auto card = make(record);
    card->open();
    test::drainEvents();
    ASSERT_NE(card->viewer(), nullptr);
    box->infos[record.id] = std::nullopt;
    // The new number of deletions makes the card read its state again without waiting for a poll.
    card->setDeletions(1);
    test::drainEvents();
    EXPECT_EQ(card->viewer(), nullptr);
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось прочитать сведения о вложении."));
}

// A voice note plays through the one player from its bubble; a note the
// card can no longer read leaves the player and its place goes.
TEST_F(Card, AVoiceNotePlaysInItsBubbleAndIsForgottenWhenGone) {
    auto audio = std::make_shared<ClassicAudioUse>();
    auto sound = std::make_shared<ClassicVirtualSound>();
    // The manual ticker and the virtual sound leave playback without real time or a sound device,
    // so the position moves only as the test says.
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, sound, nullptr, std::make_unique<testing::ManualTicker>()});
    const auto record = fileRecord(140, RecordDirection::incoming, MessageStatus::received);
    // The size fits the note made below: 48000 samples of 2 bytes are 96000 bytes, and a 44-byte
    // WAV header makes 96044.
    ClassicAttachmentInfo info = fileInfo("Голосовое.wav", 96044, "voice", true);
    info.seconds = 3;
    box->infos[record.id] = info;
    const Bytes wav = testing::noteOf(48000);
    box->bytes[record.id] = wav;
    auto card = make(record);
    card->setNotePlayer(&player);
    ASSERT_TRUE(card->voice());
    ClassicNoteBubble* bubble = card->noteBubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->time(), QStringLiteral("0:03"));

    // In a call the card says why nothing plays.
    audio->inCall = true;
    bubble->tapPlay();
    test::drainEvents();
    EXPECT_FALSE(player.loaded());
    EXPECT_EQ(card->error().toStdString(), ChatAttachmentCard::cannotListen);
    audio->inCall = false;

    bubble->tapPlay();
    test::drainEvents();
    ASSERT_TRUE(bubble->sounding());
    // The sound got exactly the bytes from the mailbox, so the check before playing did not change
    // them.
    EXPECT_EQ(sound->last().wav, wav);
    player.seek(2);
    player.pause();
    // Pausing stores the place under the peer and the record id, 2 seconds after the seek.
    EXPECT_EQ(player.places().place("alice", record.id), 2.0);

    box->infos[record.id] = std::nullopt;
    card->setDeletions(1);
    test::drainEvents();
    EXPECT_FALSE(player.loaded());
    // The stored place goes along with the note; otherwise marks would be kept for records that no
    // longer exist.
    EXPECT_TRUE(player.places().marks.empty());
}

// Listening checks the file as a voice note first: a refused one says why
// and shows the file face from then on; an accepted one gives the bubble
// the length of the file itself.
TEST_F(Card, AVoiceNoteTheCheckRefusesTurnsIntoAFile) {
    const Bytes wav = testing::noteOf(48000);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"not a WAV", bytesOf("это не запись")},
        {"cut inside its header", Bytes(wav.begin(), wav.begin() + 30)},
    };
    std::uint8_t n = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        // The expected text is taken from the check itself, so the card has to pass on the exact
        // reason for these bytes.
        try {
            (void)ClassicVoiceNote::info(c.bytes);
            FAIL() << "the check takes the file";
        } catch (const ClassicVoiceNote::Failure& failure) {
            expected = failure.text();
        }
        auto audio = std::make_shared<ClassicAudioUse>();
        auto sound = std::make_shared<ClassicVirtualSound>();
        ClassicNotePlayer player(
            ClassicNotePlayer::Setup{audio, sound, nullptr, std::make_unique<testing::ManualTicker>()});
        const auto record = fileRecord(n++, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", true);
        box->bytes[record.id] = c.bytes;
        auto card = make(record);
        card->setNotePlayer(&player);
        ASSERT_TRUE(card->voice());
        card->noteBubble()->tapPlay();
        test::drainEvents();
        EXPECT_EQ(card->voiceProblem().toStdString(), expected);
        EXPECT_FALSE(card->voice()) << "the voice face stays";
        EXPECT_FALSE(card->showsTextRow());
        EXPECT_TRUE(card->error().isEmpty()) << card->error().toStdString();
        EXPECT_FALSE(player.loaded());
        // The refusal has to end the action too, or the card could neither save nor open the file
        // it now shows.
        EXPECT_FALSE(card->busy());
        card->disappeared();
    }
    EXPECT_EQ(std::string(ClassicVoiceNote::Failure(ClassicVoiceNote::Failure::Code::notWave).text()),
              "Файл не является поддерживаемым PCM WAV");

    auto audio = std::make_shared<ClassicAudioUse>();
    auto sound = std::make_shared<ClassicVirtualSound>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, sound, nullptr, std::make_unique<testing::ManualTicker>()});
    // n has moved past the ids used in the loop, so this record does not meet the state or bytes
    // of a refused one.
    const auto record = fileRecord(n, RecordDirection::incoming, MessageStatus::received);
    ClassicAttachmentInfo info = fileInfo("Голосовое.wav", 96044, "voice", true);
    // Wrong on purpose: the file lasts 3 seconds. With two different lengths the bubble's time
    // tells which source it uses, 0:07 before the check and 0:03 after it.
    info.seconds = 7;
    box->infos[record.id] = info;
    box->bytes[record.id] = wav;
    auto card = make(record);
    card->setNotePlayer(&player);
    EXPECT_EQ(card->noteBubble()->time(), QStringLiteral("0:07"));
    card->noteBubble()->tapPlay();
    test::drainEvents();
    ASSERT_TRUE(card->voiceFacts());
    EXPECT_EQ(card->voiceFacts()->frames, 48000);
    EXPECT_TRUE(card->voice());
    EXPECT_TRUE(card->voiceProblem().isEmpty());
    EXPECT_TRUE(player.loaded());
    // Taken out of the player first, so the time read next is the bubble's own length and not a
    // playing position.
    player.release(false);
    test::drainEvents();
    EXPECT_EQ(card->noteBubble()->time(), QStringLiteral("0:03")) << "the bubble keeps the state's length";
}

// The row object and its visibility are two things: a received note that is not stored yet already
// has a row, but it stays hidden. Our own notes get none, and being offline disables the row
// without hiding it.
TEST_F(Card, AReceivedReadyNoteHasItsTextRow) {
    struct Case {
        const char* name;
        RecordDirection direction;
        bool ready;
        bool online;
        bool rowMade;
        bool shows;
        bool enabled;
    };
    const Case cases[] = {
        {"received and stored", RecordDirection::incoming, true, true, true, true, true},
        {"received offline", RecordDirection::incoming, true, false, true, true, false},
        {"not stored yet", RecordDirection::incoming, false, true, true, false, true},
        {"sent by us", RecordDirection::outgoing, true, true, false, false, false},
    };
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    // The microphone, the speech desk and the player are declared before the cards, so they
    // outlive each card that points to them.
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech(audio, microphone.make(), [] { return std::make_shared<testing::SpeechRecorder>(); });
    std::uint8_t n = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(++n, c.direction, MessageStatus::received);
        box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", c.ready);
        auto card = make(record, c.online);
        card->setNotePlayer(&player);
        card->setSpeech(&speech, std::make_shared<testing::FakeSpeechMailbox>(), QStringLiteral("speech.example"));
        EXPECT_EQ(card->textRow() != nullptr, c.rowMade);
        EXPECT_EQ(card->showsTextRow(), c.shows);
        if (card->textRow() != nullptr) {
            EXPECT_EQ(card->textRow()->enabled(), c.enabled);
            // Texts are kept by peer and record id, so the row must carry both to find its own.
            EXPECT_EQ(card->textRow()->key().id, record.id);
            EXPECT_EQ(card->textRow()->key().peer, "alice");
        }
    }
}

// When a note is gone its text must go too, but only its own: the second text has the same peer
// and another id, and it has to stay.
TEST_F(Card, ANoteThatIsGoneLosesItsText) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech(audio, microphone.make(), [] { return std::make_shared<testing::SpeechRecorder>(); });
    const auto record = fileRecord(170, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", true);
    auto card = make(record);
    card->setNotePlayer(&player);
    card->setSpeech(&speech, std::make_shared<testing::FakeSpeechMailbox>(), QStringLiteral("speech.example"));
    speech.setText({"alice", record.id}, ClassicVoiceTextState::text("привет"));
    speech.setText({"alice", Bytes(16, 1)}, ClassicVoiceTextState::text("другое"));
    ASSERT_TRUE(card->showsTextRow());

    box->infos[record.id] = std::nullopt;
    card->setDeletions(1);
    test::drainEvents();
    EXPECT_FALSE(card->showsTextRow()) << "the card shows its message instead";
    EXPECT_FALSE(speech.text({"alice", record.id}));
    EXPECT_TRUE(speech.text({"alice", Bytes(16, 1)}));
}

// The bubble of a note plays from the device: a downloaded note plays
// offline, one not downloaded needs the server, and no note starts while
// the card works on something else.
TEST_F(Card, TheNoteBubbleIsEnabledByTheLinkOrADownloadedNote) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    struct Case {
        const char* name;
        bool online;
        bool ready;
        bool busy;
        bool enabled;
    };
    const Case cases[] = {
        {"online, downloaded", true, true, false, true},
        {"online, not downloaded", true, false, false, true},
        {"offline, downloaded", false, true, false, true},
        {"offline, not downloaded", false, false, false, false},
        {"online, busy", true, true, true, false},
        {"offline, downloaded, busy", false, true, true, false},
    };
    std::uint8_t n = 180;
    // Holds the downloads that make the busy rows busy; the other rows start none.
    box->holdDownloads = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(++n, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", c.ready);
        box->bytes[record.id] = testing::noteOf(48000);
        auto card = make(record, c.online);
        card->setNotePlayer(&player);
        ASSERT_TRUE(card->voice());
        if (c.busy) {
            // A download held open keeps the card busy; it goes online for
            // the download and back.
            card->setOnline(true);
            card->download();
            test::drainEvents();
            card->setOnline(c.online);
            test::drainEvents();
            ASSERT_TRUE(card->busy());
        }
        EXPECT_EQ(card->noteBubble()->enabled(), c.enabled);
        // The card leaves first and the held download is let go after it, so each row ends with
        // nothing running that could reach the next one.
        card->disappeared();
        box->release();
        test::drainEvents();
    }

    // Offline, a downloaded note plays when tapped.
    const auto record = fileRecord(++n, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", true);
    box->bytes[record.id] = testing::noteOf(48000);
    auto card = make(record, false);
    card->setNotePlayer(&player);
    card->noteBubble()->tapPlay();
    test::drainEvents();
    EXPECT_TRUE(player.loaded());
    // Being loaded is not enough: the player is shared by the cards, so the id shows that it took
    // this note.
    EXPECT_TRUE(player.playing() == record.id);
    player.release(false);
}

// Listening to a note not on the device yet fetches it through the
// mailbox's bytes, which download it first, and plays it.
TEST_F(Card, ListeningFetchesANoteNotDownloadedYet) {
    auto audio = std::make_shared<ClassicAudioUse>();
    auto sound = std::make_shared<ClassicVirtualSound>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, sound, nullptr, std::make_unique<testing::ManualTicker>()});
    const auto record = fileRecord(190, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", false);
    const Bytes wav = testing::noteOf(48000);
    box->bytes[record.id] = wav;
    auto card = make(record);
    card->setNotePlayer(&player);
    EXPECT_EQ(card->row(), QString()) << "no \"Скачать\": the bubble fetches the note";
    card->noteBubble()->tapPlay();
    test::drainEvents();
    // One read is enough for both the check and the player.
    EXPECT_EQ(std::count(box->byteReads.begin(), box->byteReads.end(), record.id), 1);
    ASSERT_TRUE(player.loaded());
    EXPECT_EQ(sound->last().wav, wav);
    player.release(false);
}

// A state read that fails is one error among others: the note keeps its
// place and its text, and the player goes on. Only a state that is gone
// lets the note go.
TEST_F(Card, AFailedStateReadKeepsTheNote) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech(audio, microphone.make(), [] { return std::make_shared<testing::SpeechRecorder>(); });
    const auto record = fileRecord(200, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("Голосовое.wav", 96044, "voice", true);
    box->bytes[record.id] = testing::noteOf(48000);
    auto card = make(record);
    card->setNotePlayer(&player);
    card->setSpeech(&speech, std::make_shared<testing::FakeSpeechMailbox>(), QStringLiteral("speech.example"));
    speech.setText({"alice", record.id}, ClassicVoiceTextState::text("привет"));
    card->noteBubble()->tapPlay();
    test::drainEvents();
    ASSERT_TRUE(player.loaded());
    player.seek(2);

    // The read fails while the note plays, the moment when a wrong clean-up would be heard.
    box->failState = true;
    card->setDeletions(1);
    test::drainEvents();
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось прочитать сведения о вложении."));
    EXPECT_TRUE(player.loaded()) << "the note plays on";
    EXPECT_TRUE(player.playing() == record.id);
    player.pause();
    // The place is still stored after the failed read, so the note would continue at 2 seconds.
    EXPECT_EQ(player.places().place("alice", record.id), 2.0);
    EXPECT_TRUE(speech.text({"alice", record.id}));
    EXPECT_TRUE(card->showsTextRow()) << "the text row stays under the error";

    box->failState = false;
    box->infos[record.id] = std::nullopt;
    // The number of deletions changes again, which causes the read that now gets an empty state.
    card->setDeletions(2);
    test::drainEvents();
    EXPECT_FALSE(player.loaded());
    EXPECT_FALSE(player.places().place("alice", record.id));
    EXPECT_FALSE(speech.text({"alice", record.id}));
}

// The voice face: the bubble stands for the name, and there is neither a
// size nor "Открыть"; "Скачать" is left to the bubble.
TEST_F(Card, TheVoiceFaceLeavesOutTheNameSizeAndOpen) {
    auto audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player(ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()});
    struct Case {
        const char* name;
        const char* kind;
        bool ready;
        bool voice;
        QString row;
    };
    const Case cases[] = {
        {"downloaded note", "voice", true, true, QStringLiteral("ready")},
        {"note not downloaded", "voice", false, true, QString()},
        {"file downloaded", "file", true, false, QStringLiteral("ready")},
        {"file not downloaded", "file", false, false, QStringLiteral("download")},
    };
    std::uint8_t n = 210;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = fileRecord(++n, RecordDirection::incoming, MessageStatus::received);
        box->infos[record.id] = fileInfo("Голосовое.wav", 96044, c.kind, c.ready);
        auto card = make(record);
        card->setNotePlayer(&player);
        EXPECT_EQ(card->voice(), c.voice);
        EXPECT_EQ(card->showsName(), !c.voice);
        EXPECT_EQ(card->showsSize(), !c.voice);
        EXPECT_EQ(card->showsOpen(), !c.voice);
        EXPECT_EQ(card->row(), c.row);
    }
}

// Opening the viewer or the exporter stops a dictation running meanwhile.
TEST_F(Card, PresentingCancelsDictation) {
    auto audio = std::make_shared<ClassicAudioUse>();
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech(audio, microphone.make(), [] {
        auto recorder = std::make_shared<testing::SpeechRecorder>();
        recorder->record(32000);
        return recorder;
    });
    const auto record = fileRecord(220, RecordDirection::incoming, MessageStatus::received);
    box->infos[record.id] = fileInfo("p.png", 5, "image", true);
    box->bytes[record.id] = toBytes(test::encoded(test::gradient(30, 20), "png"));
    auto card = make(record);
    card->setSpeech(&speech, std::make_shared<testing::FakeSpeechMailbox>(), QStringLiteral("speech.example"));
    // Starts a dictation and tells whether it is recording. It runs again for each row, because
    // showing the viewer or the exporter ends the one before.
    const auto dictate = [&] {
        speech.setDictationConsented(true);
        speech.startDictation("alice", []() -> asio::awaitable<bool> { co_return true; },
                              [](Secret, std::function<void()>) -> asio::awaitable<std::string> { co_return "x"; });
        test::drainEvents();
        return speech.dictation() == voice::ClassicSpeechDesk::Dictation::recording;
    };
    struct Case {
        const char* name;
        std::function<void()> present;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"viewer", [&] { card->open(); }, [&] { return card->viewer() != nullptr; }},
        {"exporter", [&] { card->save(); }, [&] { return card->exporting(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dictate());
        c.present();
        test::drainEvents();
        ASSERT_TRUE(c.shown());
        EXPECT_EQ(speech.dictation(), voice::ClassicSpeechDesk::Dictation::idle);
        // The call's cover closes whatever the row has opened, so the next row starts with neither
        // a viewer nor an exporter.
        card->setCallFace(true);
        card->setCallFace(false);
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel
