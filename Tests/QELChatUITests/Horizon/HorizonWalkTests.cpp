// The walk over the cloud listing: shallow and deep walks, `gone` and
// copies stored during the walk, the page bound; and the desk's texts.
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Horizon/HorizonTexts.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELChatUI/Horizon/HorizonWalk.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELPrivateCloud/Proof/CloudProofEvidence.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel {
namespace {

// A fixed instant in seconds; walks and catalog times are set relative to it, so no result depends
// on the real clock.
constexpr std::int64_t now = 1'800'000'000;

// Only id, time and size vary. Revision, digest and kind are the same for every item, so two items
// built from equal arguments match field by field, which is what lets a repeated page count as
// unchanged.
CloudR1Item item(const std::string& id, std::int64_t at, std::int64_t size = 10) {
    CloudR1Item i;
    i.id = id;
    i.revision = 1;
    i.size = size;
    i.digest = Bytes(32, 7);
    i.kind = CloudR1Kind::permanent;
    i.committedAt = at;
    return i;
}

// `next` is the cursor of the following page; an empty optional, written `{}` by the callers,
// marks the last page of the listing.
CloudR1Replies::Page page(std::vector<CloudR1Item> items, std::optional<std::string> next) {
    return {std::move(items), std::move(next)};
}

// Runs a walk over `pages` the way the desk does; the last step.
HorizonWalk::Step run(HorizonWalk& walk, HorizonCatalog& catalog, const std::vector<CloudR1Replies::Page>& pages,
                      const std::set<std::string>& kept, const std::set<std::string>& recent,
                      std::set<std::string>& gone) {
    // Pages go in listing order and feeding stops at the first step other than `more`, so
    // `walk.pages()` afterwards tells how far the walk really read.
    for (const auto& p : pages) {
        const auto step = walk.take(catalog, p, kept, recent, gone, now);
        if (step != HorizonWalk::Step::more) return step;
    }
    // Reached when the walk still wants more after the last page given. The failure is recorded
    // without stopping the test, and callers that compare the step then fail as well.
    ADD_FAILURE() << "the walk asked for a page past the listing";
    return HorizonWalk::Step::more;
}

TEST(HorizonWalk, DeepWhenAskedIncompleteOrStale) {
    HorizonCatalog c;
    EXPECT_TRUE(HorizonWalk(false, c, now).deep());  // never walked
    c.complete = true;
    // The age limit is inclusive: a complete catalog walked exactly 86,400 seconds (one day) ago
    // still gets a shallow walk, and one second more makes the walk deep.
    c.walkedAt = now - 86'400;
    EXPECT_FALSE(HorizonWalk(false, c, now).deep());
    // The first argument forces a deep walk even when the catalog is complete and fresh.
    EXPECT_TRUE(HorizonWalk(true, c, now).deep());
    c.walkedAt = now - 86'401;
    EXPECT_TRUE(HorizonWalk(false, c, now).deep());
}

TEST(HorizonWalk, FullListingFinishesAndSetsGone) {
    HorizonCatalog catalog;
    // This id is neither kept nor listed. Its absence from the result shows that a finished walk
    // replaces the set instead of adding to it.
    std::set<std::string> gone = {"stale-entry"};
    HorizonWalk walk(false, catalog, now);
    // "b" and "c" are stored on the device; "c" is no longer listed, "d" was
    // stored while the walk ran and is not listed yet either.
    const std::set<std::string> kept = {"b", "c", "d"};
    const std::set<std::string> recent = {"d"};
    // Kept {b, c, d} without the listed {a, b, e} leaves {c, d}; taking out the recent {d} leaves
    // {c}. This can only be decided after the last page, since a kept id may be listed on any
    // page.
    const auto step = run(walk, catalog, {page({item("a", 30), item("b", 20)}, "p2"), page({item("e", 10)}, {})},
                          kept, recent, gone);
    EXPECT_EQ(step, HorizonWalk::Step::finished);
    EXPECT_EQ(walk.pages(), 2);
    EXPECT_EQ(gone, (std::set<std::string>{"c"}));
    EXPECT_TRUE(catalog.complete);
    EXPECT_EQ(catalog.walkedAt, now);
    std::vector<std::string> ids;
    for (const auto& copy : catalog.copies) ids.push_back(copy.id);
    // Compared as a sequence, so order counts: a (30), b (20), e (10). Neither "c" nor "d"
    // appears, because being kept on the device does not by itself create a catalog entry.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "e"}));

    // Listed again later, "c" leaves `gone`.
    HorizonWalk again(true, catalog, now);
    // `recent` is empty this time, so nothing shields "d": kept {b, c, d} without the listed {a,
    // b, c, e} leaves {d}.
    EXPECT_EQ(run(again, catalog, {page({item("a", 30), item("b", 20), item("c", 15), item("e", 10)}, {})}, kept, {},
                  gone),
              HorizonWalk::Step::finished);
    EXPECT_EQ(gone, (std::set<std::string>{"d"}));  // no longer recent, still not listed
}

TEST(HorizonWalk, CopiesNoLongerListedLeaveTheCatalogUnlessStoredHere) {
    HorizonCatalog catalog;
    std::set<std::string> gone;
    HorizonWalk first(true, catalog, now);
    run(first, catalog, {page({item("a", 30), item("b", 20), item("c", 10)}, {})}, {}, {}, gone);
    // Fatal on failure, because the second walk proves something only if all three copies were in
    // the catalog beforehand.
    ASSERT_EQ(catalog.copies.size(), 3u);
    HorizonWalk second(true, catalog, now);
    // Both "b" and "c" drop out of the listing, but only "b" is kept on the device. So "b" stays
    // in the catalog and is reported in `gone`, while "c" disappears from the catalog without
    // entering `gone`.
    run(second, catalog, {page({item("a", 30)}, {})}, {"b"}, {}, gone);
    std::vector<std::string> ids;
    for (const auto& copy : catalog.copies) ids.push_back(copy.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gone, (std::set<std::string>{"b"}));
}

TEST(HorizonWalk, ShallowWalkSettlesOnAnUnchangedPage) {
    HorizonCatalog catalog;
    std::set<std::string> gone;
    const std::vector<CloudR1Replies::Page> listing = {page({item("a", 30)}, "p2"), page({item("b", 20)}, "p3"),
                                                       page({item("c", 10)}, {})};
    HorizonWalk deep(false, catalog, now);
    // The deep walk has to finish first: it makes the catalog complete and gives the shallow walks
    // below known copies to compare with.
    ASSERT_EQ(run(deep, catalog, listing, {}, {}, gone), HorizonWalk::Step::finished);
    EXPECT_EQ(deep.pages(), 3);

    // Complete and fresh: the first unchanged page ends a shallow walk.
    HorizonWalk shallow(false, catalog, now + 10);
    ASSERT_FALSE(shallow.deep());
    EXPECT_EQ(run(shallow, catalog, listing, {}, {}, gone), HorizonWalk::Step::settled);
    EXPECT_EQ(shallow.pages(), 1);
    EXPECT_EQ(catalog.walkedAt, now);  // a settled walk does not finish the catalog

    // A new copy on the first page keeps a shallow walk going to the next.
    auto changed = listing;
    // Page one now holds a new item, so the walk continues; page two holds only the known "b", so
    // it settles there after two pages.
    changed[0].items.push_back(item("z", 40));
    HorizonWalk moved(false, catalog, now + 10);
    EXPECT_EQ(run(moved, catalog, changed, {}, {}, gone), HorizonWalk::Step::settled);
    EXPECT_EQ(moved.pages(), 2);
    // The new copy is stored as its page is taken, so it is in the catalog even though this walk
    // never reaches the end of the listing.
    EXPECT_NE(catalog.copy("z"), nullptr);

    // A forced walk reads everything.
    HorizonWalk forced(true, catalog, now + 10);
    // All copies are known by now, so a shallow walk would settle on page one; the forced one
    // still goes through all three pages.
    EXPECT_EQ(run(forced, catalog, changed, {}, {}, gone), HorizonWalk::Step::finished);
    EXPECT_EQ(forced.pages(), 3);
}

TEST(HorizonWalk, PageBound) {
    HorizonCatalog catalog;
    std::set<std::string> gone;
    HorizonWalk walk(true, catalog, now);
    // Takes one page fewer than the bound. Each page is empty but has a cursor, and a deep walk
    // must answer `more` to that instead of treating an empty page as the end.
    for (int i = 1; i < HorizonWalk::maxPages; ++i)
        ASSERT_EQ(walk.take(catalog, page({}, "more"), {}, {}, gone, now), HorizonWalk::Step::more) << i;
    // Caught by hand so that the error's code can be checked as well as its type.
    try {
        walk.take(catalog, page({}, "more"), {}, {}, gone, now);
        FAIL() << "page 2,048 with a next cursor was taken";
    } catch (const CloudR1Error& e) {
        EXPECT_EQ(e.code(), CloudR1Error::Code::invalidReply);
    }

    // The 2,048th page may still be the last.
    HorizonCatalog other;
    HorizonWalk bounded(true, other, now);
    for (int i = 1; i < HorizonWalk::maxPages; ++i) bounded.take(other, page({}, "more"), {}, {}, gone, now);
    // Same count as above, but without a cursor: the bound rejects a further page, not the last
    // permitted one.
    EXPECT_EQ(bounded.take(other, page({item("a", 1)}, {}), {}, {}, gone, now), HorizonWalk::Step::finished);
}

TEST(HorizonTexts, Problems) {
    // One row per error. Holding the error as an `exception_ptr` lets unrelated types, and no
    // error at all, share one table.
    struct Case {
        const char* name;
        std::exception_ptr error;
        // The object size limit in bytes, used for the too-large text; when it is not set, the
        // text names 8 MB.
        std::optional<std::int64_t> maxObject;
        QString expected;
    };
    const QString generic = QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз.");
    using C = CloudR1Error::Code;
    auto cloud = [](C code) { return std::make_exception_ptr(CloudR1Error(code)); };
    // With a limit of 1,048,576 + 524,288 = 1,572,864 bytes the text says 1.5 MB, written with a
    // decimal comma, and a negative limit shows as 0. Rows for account, proof, media and
    // attachment errors take the expected text from the error itself, so rewording it there does
    // not break the table.
    const Case cases[] = {
        {"unavailable", cloud(C::unavailable), {}, QStringLiteral("Облако недоступно для этого сеанса.")},
        {"read only", cloud(C::readOnly), {}, QStringLiteral("Сейчас облако только для чтения.")},
        {"wrong code", cloud(C::wrongCode), {}, QStringLiteral("Этот код не подходит к вашему облаку.")},
        {"changed", cloud(C::changed), {}, QStringLiteral("В облаке что-то изменилось. Нажмите «Обновить».")},
        {"too large without policy", cloud(C::tooLarge), {},
         QStringLiteral("Не помещается: одна вещь в облаке — не больше 8 МБ.")},
        {"too large with policy", cloud(C::tooLarge), 1'048'576 + 524'288,
         QStringLiteral("Не помещается: одна вещь в облаке — не больше 1,5 МБ.")},
        {"too large, negative", cloud(C::tooLarge), -5, QStringLiteral("Не помещается: одна вещь в облаке — не больше 0 Б.")},
        {"invalid reply", cloud(C::invalidReply), {}, generic},
        {"empty", cloud(C::empty), {}, generic},
        {"account", std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::network)), {},
         QString::fromStdString(ClassicAccountError(ClassicAccountError::Code::network).message())},
        {"proof off", std::make_exception_ptr(CloudProofError(CloudProofError::Code::off)), {},
         QString::fromUtf8(CloudProofError(CloudProofError::Code::off).line().data())},
        {"media", std::make_exception_ptr(ChatMediaError(ChatMediaError::Code::tooLarge)), {},
         QString::fromStdString(ChatMediaError(ChatMediaError::Code::tooLarge).text())},
        {"attachment", std::make_exception_ptr(ClassicAttachmentError(ClassicAttachmentError::Code::unavailable)), {},
         QString::fromStdString(ClassicAttachmentError(ClassicAttachmentError::Code::unavailable).text())},
        {"other", std::make_exception_ptr(std::runtime_error("socket closed")), {}, generic},
        {"none", nullptr, {}, generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HorizonTexts::problem(c.error, c.maxObject), c.expected);
    }
    // Guards the account row: if the message were empty, both sides of that comparison could be
    // empty and still match.
    EXPECT_FALSE(QString::fromStdString(ClassicAccountError(ClassicAccountError::Code::network).message()).isEmpty());
}

TEST(HorizonTexts, RoomAndPeers) {
    EXPECT_EQ(HorizonTexts::room(std::nullopt, 100), std::nullopt);
    EXPECT_EQ(HorizonTexts::room(100, std::nullopt), std::nullopt);
    // The arguments are free space and quota, while the text shows used space: 2,097,152 -
    // 1,048,576 = 1,048,576, which is 1 MB of 2 MB. If either value is missing there is no text.
    EXPECT_EQ(HorizonTexts::room(1'048'576, 2'097'152), QStringLiteral("1 МБ из 2 МБ"));
    // 1,024 - 3,000 is negative, so the used part is held at 0.
    EXPECT_EQ(HorizonTexts::room(3'000, 1'024), QStringLiteral("0 Б из 1 КБ"));  // more free than quota
    EXPECT_EQ(HorizonTexts::room(0, 512), QStringLiteral("512 Б из 512 Б"));

    std::vector<ChatSummary> chats(4);
    chats[0].peer = "old", chats[0].lastAt = 1;
    chats[1].peer = "new", chats[1].lastAt = 9;
    chats[2].peer = "tie1", chats[2].lastAt = 5;
    chats[3].peer = "tie2", chats[3].lastAt = 5;
    // Latest first by `lastAt` (9, 5, 5, 1); chats with equal times keep their input order, so
    // "tie1" stays ahead of "tie2".
    EXPECT_EQ(HorizonTexts::peers(chats), (std::vector<std::string>{"new", "tie1", "tie2", "old"}));
}

}  // namespace
}  // namespace qel
