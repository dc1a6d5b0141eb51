// The photo desk and picked photos: which draft is open for which peer,
// sending through the conversation's action and matching its outcome by
// draft id, the lost-edit flag when the account closes in the background,
// the watch, and turning picked file bytes into a stripped JPEG.
#include "PhotoHeldWork.h"
#include "PhotoJpegFixtures.h"
#include "QtWait.h"

#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The bytes are just the given text and the pixels a flat 40 × 30 fill unrelated to them. The text
// serves as a marker, so a test can tell the picked bytes from a rendering made out of the pixels.
ChatPickedPhoto pickedOf(const char* bytes) {
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(QColor(30, 140, 200));
    ChatPickedPhoto picked;
    picked.plain = ChatAttachmentDraft{QStringLiteral("Фото.jpg"), QByteArray(bytes), QStringLiteral("image"),
                                       QByteArray("thumb")};
    picked.pixels = pixels;
    return picked;
}

// The conversation's send action: every attachment handed to it waits
// until the test answers.
class HeldSend {
public:
    HeldSend() = default;
    // Not copyable, because the action and its installer hold this object's address.
    HeldSend(const HeldSend&) = delete;
    HeldSend& operator=(const HeldSend&) = delete;
    // Sends still waiting end with an error, so their tasks finish.
    ~HeldSend() {
        for (const Continuation<int>& c : waiting) c.fail(std::runtime_error("test over"));
        test::drainEvents();
    }
    ChatPhotoDesk::Send action() {
        return [this](ChatAttachmentDraft draft) -> asio::awaitable<void> {
            // Recorded before the coroutine suspends, so sent counts the sends that were started,
            // whether or not they were answered.
            sent.push_back(draft);
            auto install = [this](Continuation<int> c) { waiting.push_back(std::move(c)); };
            auto op = suspend<int>(std::move(install));
            co_await std::move(op);
        };
    }
    // Ends send number k as queued. Answered entries stay in waiting, so k counts sends from the
    // start: after two sends, queue(1) answers the second even if the first has already ended. The
    // value 0 means nothing, since the action awaits an int merely to wait. An index out of range
    // fails the test but leaves only this helper.
    void queue(std::size_t k = 0) {
        ASSERT_LT(k, waiting.size());
        waiting[k].resume(0);
        test::drainEvents();
    }
    template <class E>
    void fail(E error, std::size_t k = 0) {
        ASSERT_LT(k, waiting.size());
        waiting[k].fail(std::move(error));
        test::drainEvents();
    }

    std::vector<ChatAttachmentDraft> sent;
    std::vector<Continuation<int>> waiting;
};

// A desk on held work with a held send action.
struct Bench {
    // Tests that look at a draft after the desk has let it go take the shared pointer from
    // desk.draft() beforehand.
    ChatPhotoDraft* start(const char* bytes = "plain") {
        desk.start(pickedOf(bytes), QStringLiteral("bob"));
        return desk.draftObject();
    }
    // Opens the editor, turns the photo and renders it.
    void edited(ChatPhotoDraft& draft) {
        // Two drains are needed: the first runs the preparation, without which rotate is refused,
        // the second the rendering queued by finish. The turn matters too, because finishing an
        // unchanged photo renders nothing.
        draft.edit();
        work->drain();
        draft.rotate();
        draft.finish();
        work->drain();
        ASSERT_TRUE(draft.rendered());
    }
    // The drain lets the send reach the held action, so an empty sent afterwards means a refusal
    // and not a task that has yet to start.
    void send(ChatPhotoDraft* draft) {
        desk.send(draft, held.action());
        test::drainEvents();
    }

    // The order of these members matters. The desk is built from work, so work comes first.
    // Destruction runs backwards, so held fails its waiting sends while the desk still exists.
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDesk desk{work};
    HeldSend held;
    std::unique_ptr<ChatPhotoDraft> stray;
};

// The fixture is itself a Bench, so test bodies use desk, held and start directly. The table tests
// build a fresh Bench for each row, so no draft or held send carries over.
class PhotoDesk : public ::testing::Test, protected Bench {};

TEST_F(PhotoDesk, StartOpensADraftForOnePeer) {
    EXPECT_EQ(desk.draftObject(), nullptr);
    desk.setLost(true);
    ChatPhotoDraft* first = start();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(desk.lost()) << "a new pick clears the notice";
    EXPECT_EQ(desk.draft(QStringLiteral("bob")), first);
    EXPECT_EQ(desk.draft(QStringLiteral("carol")), nullptr);

    const std::shared_ptr<ChatPhotoDraft> kept = desk.draft();
    desk.start(pickedOf("second"), QStringLiteral("carol"));
    EXPECT_TRUE(kept->closed()) << "the old draft is closed";
    EXPECT_EQ(desk.draft(QStringLiteral("bob")), nullptr);
    EXPECT_EQ(desk.draft(QStringLiteral("carol"))->plain().bytes, QByteArray("second"));

    desk.drop();
    EXPECT_EQ(desk.draftObject(), nullptr);
    EXPECT_EQ(desk.draft(QStringLiteral("carol")), nullptr);
}

TEST_F(PhotoDesk, AnUneditedPhotoGoesAsPickedAndIsDroppedOnceQueued) {
    ChatPhotoDraft* draft = start();
    const std::shared_ptr<ChatPhotoDraft> kept = desk.draft();
    send(draft);
    ASSERT_EQ(held.sent.size(), 1u);
    EXPECT_EQ(held.sent[0].bytes, QByteArray("plain"));
    EXPECT_EQ(held.sent[0].name, QStringLiteral("Фото.jpg"));
    EXPECT_EQ(held.sent[0].kind, QStringLiteral("image"));
    EXPECT_EQ(held.sent[0].thumbnail, QByteArray("thumb"));
    EXPECT_TRUE(draft->sending());
    EXPECT_EQ(desk.draftObject(), draft) << "kept until queued";
    held.queue();
    EXPECT_EQ(desk.draftObject(), nullptr);
    EXPECT_TRUE(kept->closed());
}

TEST_F(PhotoDesk, AnEditedPhotoGoesAsItsRendering) {
    ChatPhotoDraft* draft = start();
    edited(*draft);
    send(draft);
    ASSERT_EQ(held.sent.size(), 1u);
    EXPECT_EQ(held.sent[0].bytes, draft->result()->item.bytes);
    EXPECT_NE(held.sent[0].bytes, QByteArray("plain"));
    EXPECT_FALSE(jpegHasMetadata(held.sent[0].bytes));
}

TEST_F(PhotoDesk, SendsThatTheDraftRefusesDoNothing) {
    struct Case {
        const char* title;
        std::function<ChatPhotoDraft*(Bench&)> draft;
    };
    const Case cases[] = {
        {"another draft",
         [](Bench& t) {
             // The stray draft shares the bench's work but was never given to the desk, which has
             // a draft of its own open. The desk must go by which draft is sent, not by whether it
             // has one.
             t.stray = std::make_unique<ChatPhotoDraft>(pickedOf("stray"), t.work);
             t.start();
             return t.stray.get();
         }},
        {"no draft in the desk",
         [](Bench& t) {
             t.start();
             ChatPhotoDraft* d = t.desk.draftObject();
             t.desk.drop();
             return d;
         }},
        {"the editor is open",
         [](Bench& t) {
             ChatPhotoDraft* d = t.start();
             d->edit();
             t.work->drain();
             return d;
         }},
        {"a rendering runs",
         [](Bench& t) {
             ChatPhotoDraft* d = t.start();
             d->edit();
             t.work->drain();
             // The turn makes finish queue a rendering, which is left undrained so that the draft
             // is still working when it is sent.
             d->rotate();
             d->finish();
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Bench t;
        ChatPhotoDraft* d = c.draft(t);
        t.send(d);
        EXPECT_TRUE(t.held.sent.empty());
    }

    // Twice in a row: the second is refused while the first is awaited.
    ChatPhotoDraft* draft = start();
    send(draft);
    send(draft);
    EXPECT_EQ(held.sent.size(), 1u);
}

TEST_F(PhotoDesk, AFailedSendShowsItsTextAndLetsTheUserTryAgain) {
    struct Case {
        const char* title;
        std::function<void(HeldSend&)> fail;
        QString problem;
    };
    // The first row expects the media error's own text, the second a general sentence: the word
    // "socket" from the plain runtime_error must not reach the user.
    const Case cases[] = {
        {"media error", [](HeldSend& h) { h.fail(ChatMediaError(ChatMediaError::Code::tooLarge)); },
         QString::fromStdString(ChatMediaError(ChatMediaError::Code::tooLarge).text())},
        {"an error without a text", [](HeldSend& h) { h.fail(std::runtime_error("socket")); },
         QStringLiteral("Не удалось добавить вложение.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Bench t;
        ChatPhotoDraft* draft = t.start();
        t.send(draft);
        c.fail(t.held);
        EXPECT_EQ(t.desk.draftObject(), draft);
        EXPECT_FALSE(draft->sending());
        EXPECT_EQ(draft->problemText(), c.problem);
        EXPECT_FALSE(t.desk.lost());
        t.send(draft);
        EXPECT_EQ(t.held.sent.size(), 2u) << "it can be sent again";
        EXPECT_TRUE(draft->problemText().isEmpty());
    }
}

TEST_F(PhotoDesk, ALateOutcomeLeavesANewerDraftAlone) {
    ChatPhotoDraft* first = start("first");
    send(first);
    ChatPhotoDraft* second = start("second");
    // This answers send 0, made for the first draft, while the second is open. Were outcomes given
    // to whichever draft is current, the second would show an error for a send it never made.
    held.fail(ChatMediaError(ChatMediaError::Code::unreadable));
    EXPECT_EQ(desk.draftObject(), second);
    EXPECT_TRUE(second->problemText().isEmpty());
    EXPECT_FALSE(second->sending());

    send(second);
    ChatPhotoDraft* third = start("third");
    // Index 1 is the second draft's send, because the failed one still occupies index 0.
    held.queue(1);
    EXPECT_EQ(desk.draftObject(), third) << "queuing the old one drops nothing newer";
}

TEST_F(PhotoDesk, ClosingTheAccountDropsTheDraftAndRemembersLostEdits) {
    struct Case {
        const char* title;
        bool minimized;
        bool edit;
        bool lost;
    };
    // The flag rises only when both inputs hold: the account closed while minimized, and the draft
    // had edits. The draft itself is dropped and closed in each row.
    const Case cases[] = {
        {"foreground, edited", false, true, false},
        {"background, edited", true, true, true},
        {"background, unedited", true, false, false},
        {"foreground, unedited", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Bench t;
        ChatPhotoDraft* draft = t.start();
        const std::shared_ptr<ChatPhotoDraft> kept = t.desk.draft();
        if (c.edit) {
            draft->edit();
            // Rotate is refused until preparation has run, so without this drain the edited rows
            // would have no edit.
            t.work->drain();
            draft->rotate();
        }
        t.desk.accountClosed(c.minimized);
        EXPECT_EQ(t.desk.draftObject(), nullptr);
        EXPECT_TRUE(kept->closed());
        EXPECT_EQ(t.desk.lost(), c.lost);
    }

    // No draft: nothing changes, a raised flag stays.
    desk.setLost(true);
    desk.accountClosed(true);
    desk.accountClosed(false);
    EXPECT_TRUE(desk.lost());
}

TEST_F(PhotoDesk, AnEditedPhotoInFlightIsLostOnlyWhenItsSendFails) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "queued");
        Bench t;
        ChatPhotoDraft* draft = t.start();
        t.edited(*draft);
        t.send(draft);
        // The draft leaves the desk at once, but the flag has to wait for the outcome: if the
        // message is queued, the edits went out with it and nothing is lost.
        t.desk.accountClosed(true);
        EXPECT_EQ(t.desk.draftObject(), nullptr);
        EXPECT_FALSE(t.desk.lost()) << "not yet known";
        if (fails) {
            t.held.fail(ClassicMailboxError(ClassicMailboxError::Code::keyChanged));
        } else {
            t.held.queue();
        }
        EXPECT_EQ(t.desk.lost(), fails);
    }
}

TEST_F(PhotoDesk, TheWatchReportsEveryAssignment) {
    std::vector<ChatPhotoDraft*> seen;
    {
        ChatPhotoWatch watch(&desk, [&seen](ChatPhotoDraft* d) { seen.push_back(d); });
        ASSERT_EQ(seen, std::vector<ChatPhotoDraft*>{nullptr}) << "the draft present at once, here none";
        ChatPhotoDraft* draft = start();
        desk.drop();
        // The second drop goes from no draft to no draft and is still reported, so a callback
        // means the draft was assigned, not that it differs. The four entries come from
        // construction, start and the two drops.
        desk.drop();
        EXPECT_EQ(seen, (std::vector<ChatPhotoDraft*>{nullptr, draft, nullptr, nullptr}));
    }
    start();
    EXPECT_EQ(seen.size(), 4u) << "a watch gone reports nothing";
}

// Picked photos.

QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    }
    return image;
}

TEST(PickedPhoto, IsAStrippedUprightJpegNamedPhotoWhateverItsName) {
    // Orientation 6: the stored picture is shown turned a quarter clockwise.
    const QByteArray camera = jpegWith(jpegOf(gradient(64, 48)), exifSegment(6, true) + xmpSegment() + commentSegment() + multiPictureSegment());
    // Confirms that the metadata is really there, for otherwise the stripped result below would
    // prove nothing.
    ASSERT_TRUE(jpegHasMetadata(camera));
    const ChatPickedPhoto photo = ChatPickedPhoto::picked(camera, QStringLiteral("IMG_0042.HEIC"));
    EXPECT_EQ(photo.plain.name, QStringLiteral("Фото.jpg"));
    EXPECT_EQ(photo.plain.kind, QStringLiteral("image"));
    EXPECT_EQ(photo.pixels.size(), QSize(48, 64));
    EXPECT_FALSE(jpegHasMetadata(photo.plain.bytes));
    EXPECT_FALSE(exiftoolFindsMetadata(photo.plain.bytes));
    ASSERT_TRUE(photo.plain.thumbnail);
    EXPECT_FALSE(jpegHasMetadata(*photo.plain.thumbnail));
    EXPECT_FALSE(exiftoolFindsMetadata(*photo.plain.thumbnail));
    EXPECT_LE(photo.plain.thumbnail->size(), 8192);
    // The encoded file must have the turned size too, not just the pixels in memory: with the
    // metadata gone, no orientation tag is left to tell a viewer to turn it.
    EXPECT_EQ(QImage::fromData(photo.plain.bytes).size(), QSize(48, 64));

    // A big picture comes down to 2560 on its longer side.
    const ChatPickedPhoto big = ChatPickedPhoto::picked(jpegOf(gradient(4032, 3024)), QStringLiteral("a.png"));
    // The shorter side follows the same scale: 3024 * 2560 / 4032 = 1920.
    EXPECT_EQ(big.pixels.size(), QSize(2560, 1920));
    EXPECT_EQ(QImage::fromData(big.plain.bytes).size(), QSize(2560, 1920));
}

TEST(PickedPhoto, TakesUpToThirtyTwoMebibytesAndRefusesWhatIsNoPicture) {
    QByteArray exact = jpegOf(gradient(16, 16));
    // Pads the file to exactly 32 * 1024 * 1024 = 33,554,432 bytes, which is still accepted, so
    // the limit is inclusive.
    exact.append(QByteArray(33'554'432 - exact.size(), '\0'));  // after the end marker
    ASSERT_EQ(exact.size(), 33'554'432);
    EXPECT_EQ(ChatPickedPhoto::picked(exact, QString()).pixels.size(), QSize(16, 16));

    // Turns a refusal into a value: the code of a ChatMediaError, or nothing if the pick was
    // accepted. Other exceptions pass through and fail the test.
    const auto code = [](const QByteArray& data) -> std::optional<ChatMediaError::Code> {
        try {
            ChatPickedPhoto::picked(data, QStringLiteral("x.jpg"));
        } catch (const ChatMediaError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    // One byte more and the picture just accepted is refused, so the size alone decides here.
    exact.append('\0');
    EXPECT_EQ(code(exact), ChatMediaError::Code::tooLarge);
    EXPECT_EQ(code(QByteArray("not a picture at all")), ChatMediaError::Code::invalidImage);
    EXPECT_EQ(code(QByteArray()), ChatMediaError::Code::invalidImage);
}

}  // namespace
}  // namespace qel::testing
