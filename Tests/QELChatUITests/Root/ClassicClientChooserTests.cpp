// The attachment chooser as the root view holds it: opened for the
// conversation that asks, closed by a choice, a cancel, another page, the
// scene leaving the front; a choice becomes a request only for the chat
// still on show.

#include "QELChatUI/Root/ClassicClientView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;

// Puts a fresh view in front: application active, window shown and active. Each test starts from
// this state, so whatever closes or refuses the chooser comes from the test's own later calls.
struct FrontView {
    FrontView() {
        view.setApplicationState(Qt::ApplicationActive);
        view.setWindowVisibility(QWindow::Windowed);
        view.setWindowActive(true);
    }
    ClassicClientView view;
};

TEST(ClassicClientChooser, AChoiceForTheChatOnShowBecomesARequest) {
    FrontView f;
    f.view.openConversation(QStringLiteral("bob"));
    EXPECT_FALSE(f.view.showsChooser());
    // The spy is attached after the conversation opens, so the signals that opening may send are
    // not counted. The check below asks for at least one signal and leaves the exact number free.
    QSignalSpy changes(&f.view, &ClassicClientView::attachmentChanged);
    f.view.openAttachments(QStringLiteral("bob"));
    EXPECT_TRUE(f.view.showsChooser());
    EXPECT_EQ(f.view.attachmentMenuPeer(), QStringLiteral("bob"));
    EXPECT_GE(changes.count(), 1);

    std::set<QUuid> ids;
    for (const auto choice : ChatAttachmentChoice::all) {
        SCOPED_TRACE(ChatAttachmentChoice::title(choice).toStdString());
        // A choice closes the chooser, so it is reopened on each round. Without this the next
        // choice would be ignored and the request of the previous round would still be there.
        f.view.openAttachments(QStringLiteral("bob"));
        f.view.chooseAttachment(choice);
        EXPECT_FALSE(f.view.showsChooser()) << "a choice closes the chooser";
        ASSERT_TRUE(f.view.attachmentRequest());
        EXPECT_EQ(f.view.attachmentRequest()->peer, QStringLiteral("bob"));
        EXPECT_EQ(f.view.attachmentRequest()->action, choice);
        ids.insert(f.view.attachmentRequest()->id);
    }
    // The set drops duplicates, so its size matches the number of choices only if no id was
    // repeated.
    EXPECT_EQ(ids.size(), ChatAttachmentChoice::all.size()) << "every request has its own id";

    // The same source twice: two requests that differ.
    f.view.openAttachments(QStringLiteral("bob"));
    f.view.chooseAttachment(ChatAttachmentChoice::file);
    // Copied by value because the next choice replaces the stored request. Both requests have the
    // same peer and action, so the difference checked below has to come from elsewhere, such as
    // the id.
    const ChatAttachmentRequest first = *f.view.attachmentRequest();
    f.view.openAttachments(QStringLiteral("bob"));
    f.view.chooseAttachment(ChatAttachmentChoice::file);
    EXPECT_NE(*f.view.attachmentRequest(), first);

    // A choice with the chooser closed, or out of range, does nothing.
    const ChatAttachmentRequest last = *f.view.attachmentRequest();
    f.view.chooseAttachment(ChatAttachmentChoice::photo);
    EXPECT_EQ(*f.view.attachmentRequest(), last);
    f.view.openAttachments(QStringLiteral("bob"));
    // An index outside the choices differs from a valid one in that the chooser stays open, and
    // the last request is untouched.
    f.view.chooseAttachment(5);
    EXPECT_TRUE(f.view.showsChooser());
    EXPECT_EQ(*f.view.attachmentRequest(), last);
}

TEST(ClassicClientChooser, WaysOfClosingWithoutARequest) {
    struct Case {
        const char* title;
        std::function<void(ClassicClientView&)> act;
        // Whether the request made before the chooser was reopened survives this way of closing.
        // Cancel and an inactive scene keep it; leaving the chat or minimizing the window drops
        // it.
        bool requestKept;
    };
    const Case cases[] = {
        {"cancel", [](ClassicClientView& v) { v.cancelAttachments(); }, true},
        {"another page", [](ClassicClientView& v) { v.open(Kind::Settings); }, false},
        {"another chat", [](ClassicClientView& v) { v.openConversation(QStringLiteral("carol")); }, false},
        {"the scene goes inactive", [](ClassicClientView& v) { v.setApplicationState(Qt::ApplicationInactive); }, true},
        {"the window goes away", [](ClassicClientView& v) { v.setWindowVisibility(QWindow::Minimized); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FrontView f;
        f.view.openConversation(QStringLiteral("bob"));
        f.view.openAttachments(QStringLiteral("bob"));
        // A request is made first and the chooser reopened, so every case starts with both present
        // and shows what happens to each.
        f.view.chooseAttachment(ChatAttachmentChoice::canvas);
        ASSERT_TRUE(f.view.attachmentRequest());
        const ChatAttachmentRequest before = *f.view.attachmentRequest();
        f.view.openAttachments(QStringLiteral("bob"));
        ASSERT_TRUE(f.view.showsChooser());
        c.act(f.view);
        EXPECT_FALSE(f.view.showsChooser());
        EXPECT_TRUE(f.view.attachmentMenuPeer().isEmpty());
        EXPECT_EQ(f.view.attachmentRequest().has_value(), c.requestKept);
        if (c.requestKept) {
            EXPECT_EQ(*f.view.attachmentRequest(), before);
        }
    }
}

TEST(ClassicClientChooser, AChoiceAfterSwitchingChatsOnlyCloses) {
    FrontView f;
    f.view.openConversation(QStringLiteral("bob"));
    f.view.openAttachments(QStringLiteral("bob"));
    // The chooser was asked for by a chat that is no longer the one on show
    // (the page moved without closing it, as a late ask can).
    f.view.openConversation(QStringLiteral("carol"));
    f.view.openAttachments(QStringLiteral("bob"));
    f.view.chooseAttachment(ChatAttachmentChoice::file);
    // The choice is consumed without a request for either chat: bob asked but carol is on show.
    EXPECT_FALSE(f.view.showsChooser());
    EXPECT_FALSE(f.view.attachmentRequest());
}

TEST(ClassicClientChooser, NeverUnderThePrivacyCover) {
    FrontView f;
    f.view.openConversation(QStringLiteral("bob"));
    f.view.setApplicationState(Qt::ApplicationInactive);
    ASSERT_TRUE(f.view.covered());
    // Asking under the cover is refused, not postponed: the peer stays empty, and the return to
    // the active state below finds nothing to open.
    f.view.openAttachments(QStringLiteral("bob"));
    EXPECT_FALSE(f.view.showsChooser());
    EXPECT_TRUE(f.view.attachmentMenuPeer().isEmpty());
    f.view.setApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(f.view.showsChooser()) << "coming back opens nothing";
}

}  // namespace
}  // namespace qel::testing
