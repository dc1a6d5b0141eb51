// The picture viewer's album, page turns and rechecks against a fake
// mailbox, and the album, zoom and swipe rules as tables.

#include "QELChatUI/Attachments/ChatAttachmentViewer.h"

#include "FakeAttachmentMailbox.h"
#include "PictureFixtures.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

namespace qel {
namespace {

using test::fileInfo;
using test::fileRecord;
using test::toBytes;

// The same sixteen equal bytes that fileRecord gives a record, so id(3) finds record 3 in the
// mailbox maps.
Bytes id(std::uint8_t n) { return Bytes(16, n); }

TEST(PhotoAlbum, BuildCounterAndNeighbours) {
    // The opened picture is not among the ids, so the album falls back to that picture alone, and
    // a single picture has no counter.
    const ChatPhotoAlbum lone({id(1), id(2)}, id(9));
    EXPECT_EQ(lone.ids, std::vector<Bytes>{id(9)});
    EXPECT_EQ(lone.counter(), std::nullopt);
    // Repeats are dropped and the first occurrence keeps its place: seven ids become 1, 2, 3, 4,
    // 5, with the opened id 3 in third place.
    const ChatPhotoAlbum five({id(1), id(2), id(2), id(3), id(4), id(1), id(5)}, id(3));
    EXPECT_EQ(five.ids.size(), 5u);
    EXPECT_EQ(five.counter(), QStringLiteral("3 из 5"));
    EXPECT_EQ(five.neighbour(1), id(4));
    EXPECT_EQ(five.neighbour(-1), id(2));
    // Id 5 does lie two places on, but only a step of one either way has a neighbour.
    EXPECT_EQ(five.neighbour(2), std::nullopt);
    EXPECT_EQ(five.neighbour(0), std::nullopt);
    EXPECT_EQ(ChatPhotoAlbum({id(1)}, id(1)).neighbour(1), std::nullopt);
}

TEST(PhotoAlbum, Candidates) {
    auto note = fileRecord(1, RecordDirection::note, MessageStatus::sent);
    auto text = fileRecord(2, RecordDirection::incoming, MessageStatus::received);
    text.content->kind = "text";
    auto bare = fileRecord(3, RecordDirection::incoming, MessageStatus::received);
    bare.content.reset();
    const auto a = fileRecord(4, RecordDirection::incoming, MessageStatus::received);
    // Shares its id with the record before it but differs in direction, so the comparison with `a`
    // below shows that the first of two equal ids is the one kept.
    auto again = fileRecord(4, RecordDirection::outgoing, MessageStatus::sent);
    const auto b = fileRecord(5, RecordDirection::outgoing, MessageStatus::sent);
    // Notes, other kinds and records without content drop out, while incoming and outgoing files
    // both stay, in their given order.
    const auto kept = ChatPhotoAlbum::candidates({note, text, bare, a, again, b});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], a);
    EXPECT_EQ(kept[1], b);
}

TEST(PhotoZoom, Clamping) {
    // The expected limits are half of what the picture gained by zooming. At scale 2 that is 300 *
    // (2 - 1) / 2 = 150 across and 200 * (2 - 1) / 2 = 100 down, even though a picture 400 high is
    // still shorter than the 600 view. A scale that is not finite falls back to 1 rather than to
    // the upper bound of 4, and a shift that is not finite is zeroed on its own axis only.
    const QSizeF fit(300, 200), view(300, 600);
    struct Case {
        const char* name;
        ChatPhotoZoom in;
        ChatPhotoZoom out;
    } cases[] = {
        {"below one", {0.5, QSizeF(10, 10)}, {1, QSizeF(0, 0)}},
        {"infinite", {std::numeric_limits<double>::infinity(), QSizeF(5, 5)}, {1, QSizeF(0, 0)}},
        {"not a number", {std::nan(""), QSizeF(5, 5)}, {1, QSizeF(0, 0)}},
        {"above four", {7, QSizeF(0, 0)}, {4, QSizeF(0, 0)}},
        {"shift limited", {2, QSizeF(500, -500)}, {2, QSizeF(150, -100)}},
        {"shift not finite", {2, QSizeF(std::nan(""), 20)}, {2, QSizeF(0, 20)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in.clamped(fit, view), c.out);
    }
}

TEST(PhotoZoom, PinchKeepsThePointUnderTheFingers) {
    const QSizeF fit(400, 400), view(400, 400);
    const ChatPhotoZoom start{1, QSizeF(0, 0)};
    // A factor of zero or below is no usable pinch and leaves the zoom as it was.
    EXPECT_EQ(ChatPhotoZoom::pinched(start, 0, QPointF(100, 100), QPointF(100, 100), fit, view), start);
    EXPECT_EQ(ChatPhotoZoom::pinched(start, -2, QPointF(100, 100), QPointF(100, 100), fit, view), start);
    // 2 * 0.3 = 0.6 falls below the smallest scale, so the scale becomes 1 and the old shift of 50
    // goes with it.
    EXPECT_EQ(ChatPhotoZoom::pinched({2, QSizeF(50, 0)}, 0.3, QPointF(), QPointF(), fit, view), start);
    // The shift limit at scale 2 is 400 * (2 - 1) / 2 = 200, so the expected 100 comes from the
    // pinch itself and not from clamping.
    const ChatPhotoZoom zoomed = ChatPhotoZoom::pinched(start, 2, QPointF(100, 100), QPointF(100, 100), fit, view);
    EXPECT_DOUBLE_EQ(zoomed.scale, 2);
    // The picture point at (100, 100) lay 100 left and above the centre; at
    // scale 2 it lies 200 away unless the picture moves by (100, 100).
    EXPECT_DOUBLE_EQ(zoomed.shift.width(), 100);
    EXPECT_DOUBLE_EQ(zoomed.shift.height(), 100);
}

TEST(PictureCurtain, SwipeOutcomes) {
    struct Case {
        const char* name;
        QSizeF translation;
        // Where the finger would come to rest, measured from the start of the drag like the
        // translation; slow rows give both the same value. The flick moved only 24 but is
        // predicted to reach 195, half the width of 390, and so turns the page.
        double predicted;
        double width;
        double zoom;
        // A pull to the right depends on whether there is a previous picture. Without one, 64
        // closes and 63 stays. With one, 60 goes back a page and 200 closes, unless the finger is
        // thrown back: a prediction of 50 turns the same 200 into a page turn.
        bool pinched, hasPrevious, hasNext;
        ChatPhotoSwipe outcome;
    } cases[] = {
        {"left 48 with next", {-48, 0}, -48, 390, 1, false, false, true, ChatPhotoSwipe::next},
        {"left 47 slow", {-47, 0}, -47, 390, 1, false, false, true, ChatPhotoSwipe::stay},
        {"left flick", {-24, 0}, -195, 390, 1, false, false, true, ChatPhotoSwipe::next},
        {"left without next", {-100, 0}, -100, 390, 1, false, true, false, ChatPhotoSwipe::stay},
        {"mostly vertical", {-60, 50}, -60, 390, 1, false, false, true, ChatPhotoSwipe::stay},
        {"zoomed", {-100, 0}, -100, 390, 2, false, false, true, ChatPhotoSwipe::stay},
        {"pinched", {-100, 0}, -100, 390, 1, true, false, true, ChatPhotoSwipe::stay},
        {"only picture 64 right", {64, 0}, 64, 390, 1, false, false, false, ChatPhotoSwipe::close},
        {"only picture 63 right slow", {63, 0}, 63, 390, 1, false, false, false, ChatPhotoSwipe::stay},
        {"60 back with previous", {60, 0}, 60, 390, 1, false, true, false, ChatPhotoSwipe::previous},
        {"200 released", {200, 0}, 200, 390, 1, false, true, false, ChatPhotoSwipe::close},
        {"200 thrown back 150", {200, 0}, 50, 390, 1, false, true, false, ChatPhotoSwipe::previous},
        {"strong fling", {120, 0}, 520, 390, 1, false, true, false, ChatPhotoSwipe::close},
        {"short", {20, 0}, 20, 390, 1, false, true, false, ChatPhotoSwipe::stay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPictureCurtain::classify(c.translation, QSizeF(c.predicted, 0), c.width, c.zoom, c.pinched,
                                               c.hasPrevious, c.hasNext),
                  c.outcome);
    }
}

// Joins a viewer to the fake mailbox and the inline decoder. A test fills the mailbox with
// pictures(), opens one with open(), then alters the mailbox behind the viewer's back and watches
// what the viewer does.
class Viewer : public ::testing::Test {
protected:
    // Pictures 1…5 of a conversation; `on` are on the device and decode.
    std::vector<StoredMessage> pictures(std::initializer_list<std::uint8_t> on) {
        std::vector<StoredMessage> records;
        for (std::uint8_t n = 1; n <= 5; ++n) {
            records.push_back(fileRecord(n, RecordDirection::incoming, MessageStatus::received));
            const bool here = std::find(on.begin(), on.end(), n) != on.end();
            // All five records get an info, but those outside `on` are not ready and have no
            // bytes, so they can be told apart from deleted ones, which have no info.
            box->infos[records.back().id] = fileInfo("p" + std::to_string(n) + ".png", 100, "image", here);
            // The width carries the record number: picture 4 is 24 wide, which lets a test tell
            // from the size which one is shown.
            if (here) box->bytes[records.back().id] = toBytes(test::encoded(test::gradient(20 + n, 10), "png"));
        }
        return records;
    }

    std::unique_ptr<ChatAttachmentViewer> open(const std::vector<StoredMessage>& records, std::size_t start) {
        ChatAttachmentViewer::Actions actions;
        actions.curtainClose = [this] { ++curtainCloses; };
        actions.saveAfter = [this](std::optional<StoredMessage> row, std::optional<QString> name) {
            saved.emplace_back(std::move(row), std::move(name));
        };
        ChatAlbumSource source{box, records, records[start], 0};
        // The starting picture and title match no record, so a title such as p4.png can only come
        // from a page turn.
        auto viewer = std::make_unique<ChatAttachmentViewer>(test::gradient(8, 8), QStringLiteral("opened.png"),
                                                             source, decoder, actions);
        viewer->appeared();
        // The album is read through coroutines, so events are drained here to let tests check it
        // right after opening.
        test::drainEvents();
        return viewer;
    }

    std::shared_ptr<test::FakeAttachmentMailbox> box = std::make_shared<test::FakeAttachmentMailbox>();
    std::shared_ptr<test::InlineDecoder> decoder = std::make_shared<test::InlineDecoder>();
    int curtainCloses = 0;
    // One entry per save; both halves are empty while the picture the viewer was opened with is
    // still showing.
    std::vector<std::pair<std::optional<StoredMessage>, std::optional<QString>>> saved;
};

TEST_F(Viewer, AlbumHoldsThePicturesOnTheDevice) {
    const auto records = pictures({1, 3, 5});
    // Index 2 is record 3, the second of the three ready pictures, hence "2 из 3".
    auto viewer = open(records, 2);
    ASSERT_TRUE(viewer->album().has_value());
    EXPECT_EQ(viewer->album()->ids, (std::vector<Bytes>{id(1), id(3), id(5)}));
    EXPECT_EQ(viewer->counter(), QStringLiteral("2 из 3"));
    EXPECT_EQ(viewer->counterLabel(), QStringLiteral("Фото 2 из 3"));
    EXPECT_TRUE(viewer->hasPrevious());
    EXPECT_TRUE(viewer->hasNext());
    // The opened picture belongs to the album even when it is not readable now.
    box->failState = true;
    // Index 1 is record 2, which is not ready, and every state read now throws; the album still
    // holds it, and a lone picture has an empty counter.
    auto alone = open(records, 1);
    EXPECT_EQ(alone->album()->ids, std::vector<Bytes>{id(2)});
    EXPECT_EQ(alone->counter(), QString());
}

TEST_F(Viewer, TurnsSkipPicturesThatCannotBeShown) {
    const auto records = pictures({1, 3, 4, 5});
    auto viewer = open(records, 0);
    ASSERT_EQ(viewer->album()->ids.size(), 4u);
    viewer->saveNow();
    // The info still says ready, so only reading the bytes during the turn reveals the loss. The
    // turn then drops id 3 from the album and goes on to id 4.
    box->bytes.erase(id(3));  // gone from the device since the album was made
    viewer->turn(1);
    test::drainEvents();
    EXPECT_EQ(viewer->title(), QStringLiteral("p4.png"));
    EXPECT_EQ(viewer->album()->ids, (std::vector<Bytes>{id(1), id(4), id(5)}));
    EXPECT_EQ(viewer->counter(), QStringLiteral("2 из 3"));
    EXPECT_EQ(viewer->picture().size(), QSize(24, 10));
    EXPECT_FALSE(viewer->turning());
    viewer->saveNow();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].first, std::nullopt);
    EXPECT_EQ(saved[0].second, std::nullopt);
    EXPECT_EQ(saved[1].first->id, id(4));
    EXPECT_EQ(saved[1].second, QStringLiteral("p4.png"));

    // Nothing lies beyond id 5, so this turn finds no picture to show: the viewer stays on id 4
    // and the album still loses id 5.
    box->bytes.erase(id(5));
    viewer->turn(1);
    test::drainEvents();
    EXPECT_EQ(viewer->title(), QStringLiteral("p4.png"));
    EXPECT_EQ(viewer->album()->ids, (std::vector<Bytes>{id(1), id(4)}));
    EXPECT_FALSE(viewer->hasNext());
    // A step without a neighbour starts no turn, so no events need draining before the check.
    viewer->turn(5);
    EXPECT_FALSE(viewer->turning());
}

// A turn opens the next picture from the mailbox; the viewer's buffer of
// the decrypted bytes is wiped before the decoder starts on its own copy.
TEST_F(Viewer, DecryptedPictureBytesAreWipedWhenHandedToTheDecoder) {
    const auto records = pictures({1, 2});
    auto viewer = open(records, 0);
    std::vector<bool> wiped;
    decoder->beforeDecode = [&] {
        ASSERT_FALSE(box->handed.empty());
        // The last buffer handed out is the one for this turn. It may be looked into only here,
        // while the viewer still owns it.
        const ByteView held = box->handed.back();
        wiped.push_back(std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0; }));
    };
    viewer->turn(1);
    test::drainEvents();
    // The hook refers to a local of this test, while the decoder lives on in the fixture.
    decoder->beforeDecode = nullptr;
    EXPECT_EQ(viewer->title(), QStringLiteral("p2.png"));
    // One element also shows that the turn decoded exactly once.
    EXPECT_EQ(wiped, (std::vector<bool>{true}));
}

TEST_F(Viewer, DeletionsRebuildOrClose) {
    const auto records = pictures({1, 2, 3});
    auto viewer = open(records, 1);
    // A missing info is an answer, meaning the record is gone, unlike failState, where the read
    // throws. Losing a neighbour only shortens the album.
    box->infos.erase(id(3));
    viewer->setDeletions(1);
    test::drainEvents();
    EXPECT_EQ(viewer->album()->ids, (std::vector<Bytes>{id(1), id(2)}));
    EXPECT_EQ(curtainCloses, 0);
    box->failState = true;  // an unanswered recheck changes nothing
    viewer->setDeletions(2);
    test::drainEvents();
    EXPECT_EQ(curtainCloses, 0);
    box->failState = false;
    // Now the picture on show is gone as well, and that closes the viewer.
    box->infos.erase(id(2));
    viewer->setDeletions(3);
    test::drainEvents();
    EXPECT_EQ(curtainCloses, 1);
}

TEST_F(Viewer, DoubleTapAndPan) {
    const auto records = pictures({1});
    auto viewer = open(records, 0);
    viewer->panChanged(30, 0, 300, 200, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->shiftX(), 0);  // at scale 1 the curtain gets drags
    viewer->doubleTap(300, 200, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->scale(), 2);
    viewer->panChanged(10, 0, 300, 200, 300, 600);
    // The limit is 300 * (2 - 1) / 2 = 150, so a pan of 400 stops there.
    viewer->panChanged(400, 0, 300, 200, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->shiftX(), 150);  // the edge never comes inside
    viewer->panEnded();
    // A second double tap returns to scale 1, where the allowed shift is zero, so the pan is
    // undone too.
    viewer->doubleTap(300, 200, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->scale(), 1);
    EXPECT_DOUBLE_EQ(viewer->shiftX(), 0);
}

}  // namespace
}  // namespace qel
