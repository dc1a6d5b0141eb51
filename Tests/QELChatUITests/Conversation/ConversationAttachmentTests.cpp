// Attachments in the conversation: a file record's bubble holds its card
// (drawn offscreen, exact texts by object name, dropped with its row), the
// attach button opens the chooser, and a picked file is queued through the
// attachment mailbox with its name, reply rule, progress row and failures.

#include "AccessibleTree.h"
#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Conversation/ConversationComposer.h"
#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatFilePortal.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Attachments/ChatPhotoImport.h"
#include "QELChatUI/Attachments/ChatPictureDecoder.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELChatUI/Shell/ChatQtTexts.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "Records.h"
#include "../Attachments/PictureFixtures.h"
#include "../Notes/NoteFixtures.h"
#include "../Root/ContrastProbe.h"
#include "ChooserKept.h"
#include "OwnChooser.h"
#include "PrivateBus.h"
#include "UsersFolders.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The attachment side of the mailbox: states by record id, every call
// counted, and sends held until the test answers them.
class FakeFiles final : public ChatAttachmentMailbox {
public:
    // A record missing from this map and one mapped to an empty optional read the same in
    // attachment(): no info. Tests fill it before the window is rendered, or before the mailbox is
    // handed to the view.
    std::map<Bytes, std::optional<ClassicAttachmentInfo>> infos;
    std::map<Bytes, Bytes> plain;  // the plain bytes of ready records
    // Record ids in the order of the calls. Tests compare the whole vector with a one-element
    // list, which proves both that the call came and that no second one did.
    std::vector<Bytes> downloads, retries;
    // The arguments of one send by path, kept as they arrived. replyTo is empty where the file
    // answers nothing.
    struct Sent {
        std::filesystem::path file;
        std::string name;
        std::string peer;
        std::optional<Bytes> replyTo;
    };
    std::vector<Sent> sent;

    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override {
        const auto found = infos.find(row.id);
        co_return found == infos.end() ? std::nullopt : found->second;
    }
    // Opening a picture needs an entry in plain as well as one in infos: a record whose info says
    // ready but which has no bytes here fails with the unavailable error.
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        const auto found = plain.find(row.id);
        if (found == plain.end()) throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        co_return found->second;
    }
    // Counts the call and completes at once. The record's entry in infos is left as it was, so a
    // download does not turn a card ready unless the test changes the info itself.
    asio::awaitable<void> downloadAttachment(StoredMessage row) override {
        downloads.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> retryAttachment(StoredMessage row) override {
        retries.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> exportAttachment(StoredMessage, std::filesystem::path) override { co_return; }
    // The arguments are recorded before the coroutine suspends, so a test can look at them while
    // the send is still under way. The send then stays open, and the view stays attaching, until
    // release() or refuse() answers it.
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                          std::optional<Bytes> replyTo) override {
        sent.push_back({std::move(file), std::move(name), std::move(peer), std::move(replyTo)});
        // The continuation is moved out to sending_, where the test can reach it. There is one
        // such slot for both overloads, so a test answers a held send before it starts another.
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    // The arguments of one send by bytes. Photos, drafts and voice notes arrive here, while a
    // picked file arrives in sent, so the vector that grew also tells which path the view took.
    struct Made {
        PlainBytes bytes;
        std::string name, kind;
        std::optional<Bytes> thumbnail;
        std::string peer;
        std::optional<Bytes> replyTo;
    };
    std::vector<Made> made;
    // Held in the same way and in the same slot as the send by path, so release() and refuse()
    // answer whichever of the two is waiting.
    asio::awaitable<Bytes> sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                          std::optional<Bytes> thumbnail, std::string peer,
                                          std::optional<Bytes> replyTo) override {
        made.push_back({std::move(bytes), std::move(name), std::move(kind), std::move(thumbnail), std::move(peer),
                        std::move(replyTo)});
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    // Ends the held send with the id its record is stored under; the view then reveals that
    // record. The result is what the continuation reports, and tests that must have had a send
    // waiting assert it.
    bool release(Bytes id) { return sending_.resume(std::move(id)); }
    // A template, so that the exception keeps its own type: refuse(tooLarge) stores a
    // ClassicAttachmentError, not a std::exception, and the view can tell an error that has a text
    // of its own from one that has none.
    template <typename E>
    bool refuse(E error) {
        return sending_.fail(std::make_exception_ptr(std::move(error)));
    }

private:
    // The one held send, filled by either overload of sendAttachment().
    Continuation<Bytes> sending_;
};

// Decodes at once on the calling thread.
class InlineDecoder final : public ChatPictureDecoder {
public:
    // No thread is involved, so the image is ready as soon as the awaiting coroutine runs on and a
    // card's picture does not depend on a worker's timing.
    asio::awaitable<QImage> decode(QByteArray data, int side, bool isThumbnail) override {
        co_return ChatAttachmentMedia::image(data, side, isThumbnail);
    }
};

// Reports false once when started and keeps no callback, so the network state cannot change in the
// middle of a test.
class StillPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(false); }
};

// The kind is "file" here, also for names such as photo.jpg. A test that needs a picture sets kind
// to "image" on the returned value.
ClassicAttachmentInfo info(std::string name, std::int64_t size, bool ready) {
    ClassicAttachmentInfo value;
    value.name = std::move(name);
    value.size = size;
    value.kind = "file";
    value.ready = ready;
    return value;
}

// The file's name is also the record's text: a bubble that has no card falls back to showing it.
// The kind "file" is what makes the row a file record.
StoredMessage fileRecord(std::uint8_t n, RecordDirection direction, std::string name,
                         MessageStatus status = MessageStatus::received) {
    StoredMessage record = test::record(n, direction, std::move(name), "file");
    record.status = status;
    return record;
}

// The object name of a record's row: the prefix and the 16 bytes of the id as 32 lower-case hex
// digits. It reads exactly 16 bytes, so the id must be at least that long.
QString hexName(const char* prefix, std::uint8_t n) {
    const Bytes id = test::recordID(n);
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id.data()), 16).toHex());
}

// A conversation with "bob" over fakes that hold their answers. Nothing proceeds by itself: a test
// moves the view on by ticking the clock, by answering a held call and by draining the events
// after either.
class ConversationAttachmentTest : public ::testing::Test {
protected:
    ConversationAttachmentTest() { view.setAttachments(files); }
    // The screen is left first, so that whatever is released afterwards reaches a view that no
    // longer shows anything. Then each fake lets go of what it may still hold, and the last drain
    // runs those coroutines to their end while the view and the fakes still exist.
    ~ConversationAttachmentTest() override {
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        // A test may end with a send still held; failing it here lets its coroutine finish. With
        // no send waiting there is nothing to end, and so the result is not checked.
        files->refuse(std::runtime_error("end"));
        test::drainEvents();
    }
    // Showing the screen starts its reads, and the drain lets them finish. What the first page
    // should hold must therefore be in box->records before this call.
    void open() {
        view.shown();
        test::drainEvents();
    }
    // One tick ends the waits that are pending on the fake clock, which stands for the refresh
    // interval passing. Other waits on the same clock, such as the one before a photo draft
    // returns, end with it.
    void poll() {
        clock->tick();
        test::drainEvents();
    }
    // The id of the open file request in the form that filePicked() and fileCancelled() take back,
    // without braces. It is empty when no request is open, so isEmpty() tells that a request has
    // ended.
    QString request() const { return view.fileRequest() ? view.fileRequest()->toString(QUuid::WithoutBraces) : QString(); }
    // A file request answered with a picked local file.
    void pick(const std::string& path) {
        // The request has to be raised first: its id is new for each choice, and filePicked()
        // drops an answer that carries another one. On return the send is recorded in files->sent
        // and still held, unless the view refused it.
        view.choose(ChatAttachmentChoice::file);
        view.filePicked(request(), QUrl::fromLocalFile(QString::fromStdString(path)));
        test::drainEvents();
    }

    // Declared before the view because the view is built from box and clock. Members go in reverse
    // order, so the view is also destroyed before the fakes it works with.
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
};

// MARK: - The choosers

// "Выбрать файл" and "Выбрать фото" open their dialogs in the conversation's
// window, also where no platform dialog exists (the offscreen platform has
// none, so the app's own dialog is drawn in the window).
TEST_F(ConversationAttachmentTest, TheFileAndPhotoChoosersAreDrawnInTheWindow) {
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    open();
    struct Case {
        ChatAttachmentChoice::Value choice;
        const char* dialog;
    };
    for (const Case c : {Case{ChatAttachmentChoice::file, "conversation-file-request"},
                         Case{ChatAttachmentChoice::photo, "conversation-photo-library"}}) {
        SCOPED_TRACE(c.dialog);
        // The two choices are kept apart in the view: a file raises fileRequest(), a photo sets
        // the sheet named "photo". The drain gives the window time to make the dialog that belongs
        // to either.
        view.choose(c.choice);
        test::drainEvents();
        QObject* dialog = window->find(QString::fromUtf8(c.dialog));
        ASSERT_NE(dialog, nullptr) << "no dialog was made";
        // The app's own chooser is a popup on the window's overlay.
        auto* host = dialog->property("parent").value<QQuickItem*>();
        // Being on some overlay is not enough. The overlay must be that of the window under test,
        // or the popup would have nothing to be drawn in.
        EXPECT_TRUE(host != nullptr && host->inherits("QQuickOverlay") && host->window() == &window->window)
            << "the dialog has no window to show in";
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) >= 1; })) << "the dialog is not drawn";
        window->expectDrawn(c.choice == ChatAttachmentChoice::file ? "file-chooser" : "photo-chooser");
        // While it is open only the chooser is read: the composer under it
        // is not.
        QQuickItem* composer = window->item(QStringLiteral("conversation-composer"));
        EXPECT_EQ(test::reachableUnder(window->window, composer), 0);
        // Called by name because the dialog is known here only as a QObject. Rejecting ends the
        // request as a cancel does, so the next case begins with no chooser open.
        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
        // Waited for rather than read once, since the overlay may take a few frames to go and the
        // composer stays out of the tree until then.
        EXPECT_TRUE(test::waitUntil([&] { return test::reachableUnder(window->window, composer) > 0; }))
            << "the composer is read again";
    }
}

// The threads of this process by the name they run under.
int threadsNamed(const char* name) {
    // Linux lists the threads of a process as folders, each with the thread's name in comm. The
    // kernel keeps at most 15 characters of a name, so a longer one would not match here;
    // "FileInfoThread" has 14.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread may end between the listing and the read. The read then fails and the thread is
        // not counted.
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// One request opens one dialog for as long as it is open: the polls that
// refresh the conversation every two seconds leave the open dialog alone,
// neither stacking new dialogs over it nor leaving folder readers behind.
TEST_F(ConversationAttachmentTest, AnOpenChooserOutlivesThePolls) {
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    open();
    struct Case {
        ChatAttachmentChoice::Value choice;
        const char* dialog;
    };
    for (const Case c : {Case{ChatAttachmentChoice::file, "conversation-file-request"},
                         Case{ChatAttachmentChoice::photo, "conversation-photo-library"}}) {
        SCOPED_TRACE(c.dialog);
        view.choose(c.choice);
        test::drainEvents();
        // A guarded pointer, which turns null when the dialog is destroyed. Looking the dialog up
        // again by name would not do: a dialog made anew by a poll has the same name and would
        // pass for the old one.
        const QPointer<QObject> dialog = window->find(QString::fromUtf8(c.dialog));
        ASSERT_FALSE(dialog.isNull()) << "no dialog was made";
        // Exactly one, not at least one, because the checks after the polls compare with this
        // state to notice a second dialog stacked on the first.
        ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 1; })) << "the dialog is not drawn";
        // The dialog's folder reader starts once its list is drawn.
        ASSERT_TRUE(test::waitUntil([&] { return threadsNamed("FileInfoThread") >= 1; })) << "no folder is read";
        test::drainEvents();
        // The count is taken as a baseline instead of being assumed to be one: what the polls must
        // not do is change it.
        const int readers = threadsNamed("FileInfoThread");
        for (int poll = 0; poll < 2; ++poll) {
            SCOPED_TRACE(poll);
            // Written with this-> because the loop variable poll hides the fixture's method of the
            // same name.
            this->poll();
            test::drainEvents();
            EXPECT_EQ(test::overlayShows(window->window), 1) << "a poll stacked another dialog";
            EXPECT_FALSE(dialog.isNull()) << "a poll made the dialog anew";
            EXPECT_EQ(threadsNamed("FileInfoThread"), readers) << "a poll left a folder reader behind";
        }
        ASSERT_FALSE(dialog.isNull());
        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the dialog stayed";
        // The closed dialog goes with its folder reader, so that the next
        // dialog's reader is counted alone.
        EXPECT_TRUE(test::waitUntil([&] {
            // Objects given to deleteLater() are not removed by an ordinary processing of events,
            // so their deletion is sent explicitly. It is repeated inside the wait because the
            // dialog has to be destroyed before its reader thread can end, and that takes a moment
            // more.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull() && threadsNamed("FileInfoThread") == 0;
        })) << "the closed dialog left its folder reader";
    }
}

using test::overlayTexts;

// A home of the test's own: a file in it and a picture in its pictures
// folder, the choosers' starting places.
class OwnHome : public test::OwnHome {
public:
    // Names only the picture. The tests below also expect notes-at-home.txt in home, and that file
    // has to come from the base class.
    OwnHome() : test::OwnHome({QStringLiteral("Pictures/beach.jpg")}) {}
};

// The polls and the view's changes leave an open chooser where the user
// went: the same chooser, in the folder the user went into; the next
// request's chooser starts in its starting folder again.
TEST_F(ConversationAttachmentTest, AnOpenChooserStaysWhereTheUserWentThroughThePolls) {
    // Made before the window, so that the choosers find this home when they look for their
    // starting folder. Each of the two files lies one folder below a starting place, which gives
    // the test a folder to go into.
    const test::OwnHome home({QStringLiteral("Папка/inside.txt"), QStringLiteral("Pictures/Отпуск/sea.jpg")});
    ASSERT_TRUE(home.home.isValid());
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    open();
    struct Case {
        ChatAttachmentChoice::Value choice;
        const char* folder;  // where the chooser starts, under the home
        const char* into;    // a folder there
    };
    for (const Case c : {Case{ChatAttachmentChoice::file, "", "Папка"},
                         Case{ChatAttachmentChoice::photo, "Pictures", "Отпуск"}}) {
        // An empty folder stands for home itself; for the photo case this is the Pictures folder
        // under it.
        const QString start = home.path(QString::fromUtf8(c.folder));
        // The first round leaves the chooser in the folder it went into. Only the second round can
        // show that the next request does not start where the last one ended.
        for (const char* opening : {"the first time", "the next time"}) {
            SCOPED_TRACE(std::string(c.into) + ", " + opening);
            view.choose(c.choice);
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::overlayItemText(window->window, QStringLiteral("file-chooser-folder")) == start; }))
                << "the chooser does not start in " << start.toStdString() << "; it shows "
                << test::overlayItemText(window->window, QStringLiteral("file-chooser-folder")).toStdString();
            // The helper goes into the folder and then runs this refresh: a poll, which reads the
            // conversation again, and a bare changed(), which makes the screen look at the view
            // again although nothing is different.
            test::expectChooserKeptThroughARefresh(window->window, QString::fromUtf8(c.into), [&] {
                poll();
                Q_EMIT view.changed();
            });
            // A failed ASSERT in a helper returns from the helper alone, so the test has to stop
            // itself here. Going on would click in a chooser that is in an unknown state.
            if (HasFatalFailure()) return;
            // Closed by a click on the drawn button, where other tests call reject, so the
            // chooser's own way out is covered too.
            ASSERT_TRUE(test::clickOverlayItem(window->window, QStringLiteral("file-chooser-cancel")));
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the chooser stayed";
            test::drainEvents();
        }
    }
}

// The app's own dialog (no desktop chooser answers) starts in the user's
// pictures for a photo and in home for a file, and speaks Russian: its
// buttons and the dates of the files it lists.
TEST_F(ConversationAttachmentTest, TheAppsOwnDialogStartsInTheUsersFoldersInRussian) {
    OwnHome home;
    ASSERT_TRUE(home.home.isValid());
    // Installed before the window is built, so that the dialog's texts are looked up with the
    // translations already in place.
    ASSERT_TRUE(installQtTexts(*QCoreApplication::instance())) << "Qt's Russian translations are not installed";
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    open();
    // The locale is named outright, so the expected date does not depend on the settings of the
    // machine that runs the test. It is later looked for inside the drawn texts, since an entry
    // draws its size and its date as one text.
    const QString date =
        QLocale(QLocale::Russian, QLocale::Russia)
            .toString(QFileInfo(home.path(QStringLiteral("notes-at-home.txt"))).lastModified(), QLocale::ShortFormat);
    struct Case {
        ChatAttachmentChoice::Value choice;
        const char* dialog;
        const char* listed;     // a file of the starting folder
        const char* notListed;  // one of the other folder
    };
    for (const Case c : {Case{ChatAttachmentChoice::file, "conversation-file-request", "notes-at-home.txt", "beach.jpg"},
                         Case{ChatAttachmentChoice::photo, "conversation-photo-library", "beach.jpg",
                              "notes-at-home.txt"}}) {
        SCOPED_TRACE(c.dialog);
        view.choose(c.choice);
        test::drainEvents();
        QObject* dialog = window->find(QString::fromUtf8(c.dialog));
        ASSERT_NE(dialog, nullptr);
        // The folder is read in the background, so the list fills some time after the dialog
        // appears. The check for the file that must be absent comes after this wait, as it would
        // pass on an empty list.
        EXPECT_TRUE(test::waitUntil([&] { return overlayTexts(window->window).contains(QString::fromUtf8(c.listed)); }))
            << "the dialog does not start in the folder of " << c.listed << "; it shows "
            << overlayTexts(window->window).join(QStringLiteral(" | ")).toStdString();
        const QStringList texts = overlayTexts(window->window);
        EXPECT_FALSE(texts.contains(QString::fromUtf8(c.notListed)));
        for (const char* english : {"Open", "Cancel", "Filter"}) {
            EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
        }
        for (const char* russian : {"Открыть", "Отмена"}) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(russian)))
                << russian << " is not drawn: " << texts.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(date); }))
            << "no date in Russian: " << date.toStdString();
        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
    }
}

// The items under `root` (itself included) of this object name.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    // Walks the visual children, not the QObject children, because the items of a list need not be
    // object children of what they are drawn in. All matches are returned, so that a caller can
    // assert that there is exactly one.
    std::vector<QQuickItem*> found;
    // Held in a std::function and captured by reference so that the lambda can call itself.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name) found.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return found;
}

// Where a text item's glyphs are drawn, in the window.
QRectF drawnText(QQuickItem* text) {
    // Measures the text and not the item's box, which is often wider: a text of 180 in an item of
    // 250 counts as 180. A text that reports 400 in that item counts as 250, the width the item
    // has to give.
    const double width = std::min(text->property("contentWidth").toDouble(), text->width());
    return text->mapRectToScene(QRectF(0, 0, width, text->property("contentHeight").toDouble()));
}

// In a narrow window the app's own chooser lists each entry on lines of its
// own: the name, then the size and date, neither drawn over the other nor
// past the entry; a long name is shortened, not spilled. A tap goes into a
// folder, a tap on a file and "Открыть" take it.
TEST_F(ConversationAttachmentTest, TheOwnChooserListsEntriesThatNeverOverlapAndTakesATappedFile) {
    OwnHome home;
    ASSERT_TRUE(home.home.isValid());
    const QString longName = QStringLiteral("очень-длинное-имя-файла-с-отчётом-за-последний-квартал-года.pdf");
    {
        QFile f(home.path(QStringLiteral("Documents/") + longName));
        // QFile only takes the path when it is constructed, so the folder may be made after that,
        // but it must exist before the file is opened for writing.
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 1,536 bytes are one and a half times 1,024, a size that shows whether the decimal is
        // written with the Russian comma.
        f.write(QByteArray(1536, 'x'));
    }
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    // Resized before the chooser is opened, so that its entries are laid out for the narrow width
    // from the start.
    window->window.resize(320, 640);
    open();
    view.choose(ChatAttachmentChoice::file);
    test::drainEvents();
    QObject* dialog = window->find(QStringLiteral("conversation-file-request"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-Documents")); }))
        << "home's folder is not listed";
    window->click(QStringLiteral("file-chooser-entry-Documents"));
    const QString entryName = QStringLiteral("file-chooser-entry-") + longName;
    ASSERT_TRUE(test::waitUntil([&] { return window->shows(entryName); }))
        << "a tap did not go into the folder; the chooser shows "
        << overlayTexts(window->window).join(QStringLiteral(" | ")).toStdString();
    QQuickItem* entry = window->item(entryName);
    // The entry and its texts are compared in the coordinates of the window, since their own
    // coordinates start at different corners.
    const QRectF entryRect = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
    const std::vector<QQuickItem*> names = itemsNamed(entry, QStringLiteral("file-chooser-name"));
    const std::vector<QQuickItem*> details = itemsNamed(entry, QStringLiteral("file-chooser-details"));
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(details.size(), 1u);
    const QRectF name = drawnText(names.front());
    const QRectF detail = drawnText(details.front());
    EXPECT_FALSE(name.intersects(detail)) << "the name and the details are drawn over each other";
    EXPECT_TRUE(entryRect.contains(name) && entryRect.contains(detail)) << "a text is drawn past its entry";
    EXPECT_LE(name.right(), window->window.width()) << "the name runs out of the window";
    EXPECT_NE(names.front()->property("text").toString(), QString()) << "no name";
    // 1,536 bytes read as the cards read sizes, then the date.
    const QString date = QLocale(QLocale::Russian, QLocale::Russia)
                             .toString(QFileInfo(home.path(QStringLiteral("Documents/") + longName)).lastModified(),
                                       QLocale::ShortFormat);
    // 1,536 / 1,024 gives 1.5, written "1,5 КБ"; the date follows after the middle dot. The
    // comparison is exact, so a change to the separator or to the date's format shows here.
    EXPECT_EQ(details.front()->property("text").toString(), QStringLiteral("1,5 КБ · ") + date);

    QQuickItem* openButton = window->item(QStringLiteral("file-chooser-open"));
    QQuickItem* cancelButton = window->item(QStringLiteral("file-chooser-cancel"));
    ASSERT_NE(openButton, nullptr);
    ASSERT_NE(cancelButton, nullptr);
    EXPECT_FALSE(openButton->isEnabled()) << "nothing is picked yet";
    // And it looks so: its label is drawn lighter than "Отмена"'s.
    {
        // One grab serves both buttons, so they are compared in the same frame.
        const QImage grab = window->window.grabWindow();
        // The grey level of the darkest pixel under the button, from 0 for black to 255 for white,
        // which on a light ground is the label. The button's area is cut to the image, so that no
        // pixel outside the grab is read.
        const auto darkest = [&](QQuickItem* button) {
            const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect() &
                               grab.rect();
            int least = 255;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) least = std::min(least, qGray(grab.pixel(x, y)));
            }
            return least;
        };
        // The margin makes the difference one that can be seen: if the darkest pixel of "Отмена"
        // is at 30, that of "Открыть" must be above 70.
        EXPECT_GT(darkest(openButton), darkest(cancelButton) + 40) << "\"Открыть\" looks as available as \"Отмена\"";
    }
    // Counted before the tap, so that the wait below is for one more send than there was.
    const std::size_t sent = files->sent.size();
    window->click(entryName);
    ASSERT_TRUE(window->item(QStringLiteral("file-chooser-open"))->isEnabled()) << "a tap picked nothing";
    window->click(QStringLiteral("file-chooser-open"));
    EXPECT_TRUE(test::waitUntil([&] { return files->sent.size() == sent + 1; })) << "the picked file was not sent";
    // An EXPECT lets the test go on, and back() on an empty vector is undefined, so the path is
    // read only when the send did come.
    if (files->sent.size() == sent + 1) {
        EXPECT_EQ(files->sent.back().file,
                  std::filesystem::path(home.path(QStringLiteral("Documents/") + longName).toStdString()));
    }
    EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the chooser stayed";
}

// The chooser takes the look's colours, though a popup does not inherit
// the screen's: its buttons and entries are legible in both looks.
TEST_F(ConversationAttachmentTest, TheOwnChooserIsLegibleInBothLooks) {
    OwnHome home;
    ASSERT_TRUE(home.home.isValid());
    // Each look gets a window of its own over the same view, as the look is given to the window
    // when it is built.
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        auto window = std::make_unique<ConversationWindow>(view, night);
        ASSERT_TRUE(window->ready) << window->errors.toStdString();
        open();
        view.choose(ChatAttachmentChoice::file);
        test::drainEvents();
        QObject* dialog = window->find(QStringLiteral("conversation-file-request"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-notes-at-home.txt")); }));
        test::drainEvents();
        std::vector<std::string> read;
        for (const testing::ButtonReading& b : testing::readButtons(window->window, window->window.grabWindow())) {
            // Keeps the buttons whose names begin with "file-chooser": rfind with position 0 can
            // match only at the start. The conversation's own buttons are left out of this
            // reading.
            if (b.name.rfind("file-chooser", 0) != 0) continue;
            read.push_back(b.name);
            // 4.5:1 is the contrast that the WCAG guidelines ask for at level AA for text of
            // normal size.
            EXPECT_GE(b.legibility(), 4.5) << b.name << " \"" << b.text << "\" reads at " << b.legibility() << ":1";
        }
        // Without this the loop above could pass by reading nothing at all. Each of these names
        // must have been among the buttons that were measured.
        for (const char* name : {"file-chooser-up", "file-chooser-cancel", "file-chooser-entry-notes-at-home.txt"}) {
            EXPECT_NE(std::find(read.begin(), read.end(), std::string(name)), read.end()) << name << " was not read";
        }
        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
        // Closed here and not left to the end of the round, so that the deletions the window posts
        // can be sent before the next look's window is built over the same view.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The desktop portal's file chooser on a bus of the test's own: what it
// was asked and the answers it gives, or a refusal for every call.
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    // One accepted OpenFile call. The handle is the object path on which the caller waits for the
    // answer, so answer() needs it later.
    struct Call {
        QString title;
        QVariantMap options;
        QString handle;
    };
    std::vector<Call> calls;
    // While this is set, calls are turned down and not recorded: calls stays empty however often
    // the chooser is asked.
    bool refusing = false;
    // Not owned. The fixture points it at the connection that holds the portal's name, which is
    // where the answers are sent from.
    QDBusConnection* connection = nullptr;

    uint version() const { return 3; }

    // Answers the last call: 0 with the picked file, 1 for a cancel.
    void answer(uint code, const QStringList& uris) {
        // The portal answers with a signal on the request's path and not with the reply to the
        // call. There must have been an accepted call, since the path is taken from the last one.
        QDBusMessage signal = QDBusMessage::createSignal(calls.back().handle,
                                                         QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        QVariantMap results;
        // A cancel or a failure carries an empty map, with no "uris" entry at all. The code alone
        // tells the two apart: 1 for a cancel, 2 in the test of failures.
        if (!uris.isEmpty()) results.insert(QStringLiteral("uris"), uris);
        signal << code << results;
        connection->send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options) {
        if (refusing) {
            // Once an error reply has been sent, Qt ignores what the slot returns, so the empty
            // path below does not reach the caller.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no chooser"));
            return {};
        }
        // Builds the path the portal's convention prescribes, which lets a caller listen before
        // the reply arrives. The sender's unique name loses its colon and has its dots replaced:
        // ":1.42" with the token "t1" ends in "/request/1_42/t1".
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                               options.value(QStringLiteral("handle_token")).toString();
        calls.push_back({title, options, handle});
        return QDBusObjectPath(handle);
    }
};

// Puts a fake desktop chooser and the app's portal client on a private bus. The two use separate
// connections, so that questions and answers travel over the bus as they would between two
// programs.
class ConversationPortalTest : public ConversationAttachmentTest {
protected:
    void SetUp() override {
        // Skipping leaves SetUp() here and the test's body is not run, but TearDown() still is. It
        // must therefore cope with pointers that were never set.
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), serviceName));
        ASSERT_TRUE(service->isConnected());
        chooser.connection = service.get();
        // The name and the object are on the bus before the client is created, so that the client
        // can find them when it looks for the portal.
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &chooser,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        portal = std::make_unique<ChatFilePortal>(QDBusConnection::connectToBus(bus.address(), clientName));
        // The client learns about the portal over the bus, which takes a moment. The window is
        // built after this wait because a request raised while the portal is not available would
        // go to the app's own dialog.
        ASSERT_TRUE(test::waitUntil([&] { return portal->available(); })) << "the portal was not found";
        window = std::make_unique<ConversationWindow>(view, false, portal.get());
        ASSERT_TRUE(window->ready) << window->errors.toStdString();
        open();
    }
    // Taken down against the order of use: the window works with the portal, and the portal with
    // its connection. Dropping a QDBusConnection object does not close a named connection, so both
    // are closed by name, while the bus they belong to still runs.
    void TearDown() override {
        window.reset();
        portal.reset();
        service.reset();
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(serviceName);
    }

    const QString serviceName = QStringLiteral("qel-test-file-portal-service");
    const QString clientName = QStringLiteral("qel-test-file-portal-client");
    // Constructed before SetUp() runs, so the folders the tests expect are in place before the
    // window is built.
    OwnHome home;
    test::PrivateBus bus;
    FakeFileChooser chooser;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<ChatFilePortal> portal;
    std::unique_ptr<ConversationWindow> window;
};

// The folder a call asked to start in.
QString startFolder(const QVariantMap& options) {
    // The portal takes the folder as the bytes of a path ended by a zero byte. A value without
    // that end gives a text that equals no folder, so the comparison fails and its message says
    // why.
    QByteArray bytes = options.value(QStringLiteral("current_folder")).toByteArray();
    if (!bytes.endsWith('\0')) return QStringLiteral("<not ended by a zero byte>");
    bytes.chop(1);
    // The bytes are in the encoding of the file system, which decodeName() turns back into text.
    return QFile::decodeName(bytes);
}

// The globs of a call's filters.
QStringList filterGlobs(const QVariantMap& options) {
    QStringList globs;
    const QVariant filters = options.value(QStringLiteral("filters"));
    // A call without filters gives an empty list, which is what the file choice is expected to
    // send.
    if (!filters.isValid()) return globs;
    QList<ChatPortalFilter> list;
    // A nested structure arrives from the bus still packed, as a QDBusArgument, and has to be
    // unpacked into its types by hand.
    qvariant_cast<QDBusArgument>(filters) >> list;
    for (const ChatPortalFilter& filter : list) {
        for (const ChatPortalPattern& pattern : filter.patterns) globs << pattern.pattern;
    }
    return globs;
}

// Where a desktop chooser answers, each request asks it once, starting in
// home for a file and in the pictures for a photo (with the picture
// filter); the app draws no dialog of its own, the polls ask nothing more,
// and the chooser's answer ends the request.
TEST_F(ConversationPortalTest, EachRequestAsksTheDesktopsChooserOnce) {
    // Compared as a list, so the order of the patterns counts too.
    const QStringList pictures{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                               QStringLiteral("*.heic"), QStringLiteral("*.heif"), QStringLiteral("*.webp"),
                               QStringLiteral("*.gif"), QStringLiteral("*.bmp"), QStringLiteral("*.tif"),
                               QStringLiteral("*.tiff")};
    const std::string picked = home.path(QStringLiteral("notes-at-home.txt")).toStdString();
    struct Case {
        ChatAttachmentChoice::Value choice;
        const char* title;
        QString folder;
        QStringList globs;
        uint code;
        QStringList uris;
    };
    // The pick comes last: its send stays held.
    const Case cases[] = {
        {ChatAttachmentChoice::photo, "Выбрать фото", home.path(QStringLiteral("Pictures")), pictures, 1, {}},
        {ChatAttachmentChoice::file, "Выбрать файл", home.path(), {}, 1, {}},
        {ChatAttachmentChoice::file, "Выбрать файл", home.path(), {}, 0,
         {QUrl::fromLocalFile(QString::fromStdString(picked)).toString()}},
    };
    // The number of calls expected so far. Waiting for exactly one more shows that the choice
    // reached the chooser, and comparing again after the polls shows that nothing was added.
    std::size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        view.choose(c.choice);
        test::drainEvents();
        ASSERT_TRUE(test::waitUntil([&] { return chooser.calls.size() == asked + 1; })) << "the chooser was not asked";
        ++asked;
        // A copy, since the vector in the chooser may grow.
        const FakeFileChooser::Call call = chooser.calls.back();
        EXPECT_EQ(call.title, QString::fromUtf8(c.title));
        EXPECT_EQ(startFolder(call.options), c.folder);
        EXPECT_EQ(filterGlobs(call.options), c.globs);
        EXPECT_EQ(window->find(QStringLiteral("conversation-file-request")), nullptr) << "the app's dialog was made";
        EXPECT_EQ(window->find(QStringLiteral("conversation-photo-library")), nullptr) << "the app's dialog was made";
        EXPECT_EQ(test::overlayShows(window->window), 0);
        poll();
        poll();
        test::drainEvents();
        EXPECT_EQ(chooser.calls.size(), asked) << "a poll asked the chooser again";

        const std::size_t sent = files->sent.size();
        chooser.answer(c.code, c.uris);
        // A file choice is open as long as request() has an id, a photo choice as long as a sheet
        // is set. Asking for both to be empty lets one condition serve every row.
        EXPECT_TRUE(test::waitUntil([&] { return request().isEmpty() && view.property("sheet").toString().isEmpty(); }))
            << "the answer did not end the request";
        if (c.code == 0) {
            EXPECT_TRUE(test::waitUntil([&] { return files->sent.size() == sent + 1; })) << "the picked file was not sent";
            if (files->sent.size() == sent + 1) {
                EXPECT_EQ(files->sent.back().file, std::filesystem::path(picked));
            }
        } else {
            EXPECT_EQ(files->sent.size(), sent) << "a cancel sent a file";
        }
    }
}

// A chooser that refuses the call leaves the request to the app's own
// dialog, and later requests go to the app's dialog at once.
TEST_F(ConversationPortalTest, ARefusingChooserLeavesTheRequestToTheAppsDialog) {
    // Set after the fixture has found the portal, so the first request does go to it and is turned
    // down there.
    chooser.refusing = true;
    // The second round starts after the refusal is known. In both, one dialog of the app's own
    // must be drawn; the portal must be marked unavailable at the end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        view.choose(ChatAttachmentChoice::file);
        test::drainEvents();
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 1; })) << "no dialog is drawn";
        QObject* dialog = window->find(QStringLiteral("conversation-file-request"));
        ASSERT_NE(dialog, nullptr);
        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
        EXPECT_TRUE(request().isEmpty());
        // The closed dialog is deleted before the next round, which looks its own dialog up by the
        // same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(chooser.calls.empty());
    EXPECT_FALSE(portal->available());
}

// A chooser that ends in failure (not a cancel) says so on the screen:
// the file request in its own words, the photo sheet as a failed
// attachment; a cancel says nothing (each choice clears what was shown).
TEST_F(ConversationPortalTest, AFailingChooserSaysSoAndACancelDoesNot) {
    struct Case {
        const char* name;
        ChatAttachmentChoice::Value choice;
        uint code;
        const char* shown;  // "" for nothing
    };
    // The order of the rows matters. "photo cancelled" follows a failure, so it also shows that
    // the new choice cleared the text that was on the screen.
    const Case cases[] = {
        {"file cancelled", ChatAttachmentChoice::file, 1, ""},
        {"file failed", ChatAttachmentChoice::file, 2, "Не удалось выбрать файл."},
        {"photo cancelled", ChatAttachmentChoice::photo, 1, ""},
        {"photo failed", ChatAttachmentChoice::photo, 2, "Не удалось добавить вложение."},
    };
    std::size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.choose(c.choice);
        test::drainEvents();
        ASSERT_TRUE(test::waitUntil([&] { return chooser.calls.size() == asked + 1; })) << "the chooser was not asked";
        ++asked;
        chooser.answer(c.code, {});
        ASSERT_TRUE(test::waitUntil([&] { return request().isEmpty() && view.property("sheet").toString().isEmpty(); }))
            << "the answer did not end the request";
        test::drainEvents();
        // Looks at the first character: zero means an empty string, and so a row that expects no
        // text.
        if (*c.shown == 0) {
            EXPECT_FALSE(window->shows(QStringLiteral("conversation-error")))
                << "a cancel shows " << window->text(QStringLiteral("conversation-error")).toStdString();
        } else {
            EXPECT_TRUE(window->shows(QStringLiteral("conversation-error"))) << "the failure is not shown";
            EXPECT_EQ(window->text(QStringLiteral("conversation-error")), QString::fromUtf8(c.shown));
        }
    }
}

// MARK: - The card in the bubble

class ConversationCardRender : public ConversationAttachmentTest {
protected:
    // Builds the window, replaces the services of the cards and then opens the conversation
    // itself, so a test sets box->records and files->infos beforehand and does not call open()
    // again.
    std::unique_ptr<ConversationWindow> render() {
        auto window = std::make_unique<ConversationWindow>(view);
        EXPECT_TRUE(window->ready) << window->errors.toStdString();
        // The test answers the file requests in the dialog's place.
        window->window.rootObject()->setProperty("fileDialogs", false);
        transcript = window->window.rootObject()->findChild<ClassicChatTranscript*>();
        EXPECT_NE(transcript, nullptr);
        // The check above does not stop the function, so the pointer is tested again before it is
        // used.
        if (transcript != nullptr) {
            // The fake clock and the inline decoder have to be in place before open(), because the
            // first rows make their cards from these services.
            ChatAttachmentCardServices services;
            services.clock = clock;
            services.decoder = std::make_shared<InlineDecoder>();
            transcript->setCardServices(services);
            transcript->setNetworkPath(std::make_unique<StillPath>());
        }
        open();
        return window;
    }
    // Owned by the window that render() returned, so it may be used only as long as the test keeps
    // that window.
    ClassicChatTranscript* transcript = nullptr;
};

TEST_F(ConversationCardRender, FileBubblesHoldTheirCardsWithExactTexts) {
    box->records = {fileRecord(1, RecordDirection::incoming, "report.pdf"), test::outgoing(2, "plain words"),
                    fileRecord(3, RecordDirection::outgoing, "photo.jpg", MessageStatus::failed),
                    fileRecord(4, RecordDirection::outgoing, "notes.txt", MessageStatus::sent)};
    // The sizes cover the three units: 1,536 bytes read "1,5 КБ", 1,572,864 (1.5 times 1,024 times
    // 1,024) read "1,5 МБ", and 1,023, one short of a kilobyte, stays in bytes.
    files->infos[test::recordID(1)] = info("report.pdf", 1536, false);
    files->infos[test::recordID(3)] = info("photo.jpg", 1572864, false);
    files->infos[test::recordID(4)] = info("notes.txt", 1023, true);
    auto window = render();
    ASSERT_TRUE(window->ready);
    test::drainEvents();

    // What one card shows. An incoming file that is not here offers the download; a failed
    // outgoing one offers to send again and no download, although it is not ready either; a ready
    // one offers to open and to save.
    struct Face {
        std::uint8_t record;
        const char* name;
        const char* size;
        bool download;
        bool ready;
        bool resend;
    };
    const Face faces[] = {{1, "report.pdf", "1,5 КБ", true, false, false},
                          {3, "photo.jpg", "1,5 МБ", false, false, true},
                          {4, "notes.txt", "1023 Б", false, true, false}};
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        const QString bubble = hexName("bubble-", face.record);
        ASSERT_NE(window->inside(bubble, QStringLiteral("attachment-card")), nullptr);
        EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-name")), QString::fromUtf8(face.name));
        EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-size")), QString::fromUtf8(face.size));
        auto* text = qobject_cast<QQuickItem*>(window->inside(bubble, QStringLiteral("bubble-text")));
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->isVisible()) << "the card takes the body's place";
        // Beside the card, the bubble's time is an element of its own,
        // read with its words.
        auto* time = qobject_cast<QQuickItem*>(window->inside(bubble, QStringLiteral("bubble-time")));
        ASSERT_NE(time, nullptr);
        ASSERT_FALSE(time->property("text").toString().isEmpty());
        QString spoken;
        // If the time is not among the shown elements, spoken stays empty. The assertion before it
        // made sure that the drawn time is not empty, so a missing element fails the comparison.
        for (QAccessibleInterface* element : test::shownElements(window->window)) {
            if (element->object() == time) spoken = element->text(QAccessible::Name);
        }
        EXPECT_EQ(spoken, time->property("text").toString()) << "the time is not read";
        // A control that was never made and one that is hidden both count as not shown.
        auto shown = [&](const char* name) {
            auto* item = qobject_cast<QQuickItem*>(window->inside(bubble, QString::fromUtf8(name)));
            return item != nullptr && item->isVisible();
        };
        EXPECT_EQ(shown("attachment-card-download"), face.download);
        EXPECT_EQ(shown("attachment-card-ready"), face.ready);
        EXPECT_EQ(shown("attachment-card-resend"), face.resend);
        if (face.download) {
            EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-download")), QStringLiteral("Скачать"));
        }
        if (face.ready) {
            EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-open")), QStringLiteral("Открыть"));
            EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-save")), QStringLiteral("Сохранить в…"));
        }
        if (face.resend) {
            EXPECT_EQ(window->textInside(bubble, QStringLiteral("attachment-card-resend")),
                      QStringLiteral("Повторить отправку"));
        }
    }
    // A text record has no card.
    EXPECT_EQ(window->inside(hexName("bubble-", 2), QStringLiteral("attachment-card")), nullptr);
    EXPECT_EQ(window->textInside(hexName("bubble-", 2), QStringLiteral("bubble-text")), QStringLiteral("plain words"));
    window->expectDrawn("file-cards");

    // The buttons reach the mailbox for their own record.
    ASSERT_NE(transcript, nullptr);
    // Called on the cards directly; the rows above have already checked that the buttons are
    // drawn. Both calls are answered after one drain, and the two lists show that neither went to
    // the other's record.
    transcript->cardOf(test::recordID(1))->download();
    transcript->cardOf(test::recordID(3))->resend();
    test::drainEvents();
    EXPECT_EQ(files->downloads, std::vector<Bytes>{test::recordID(1)});
    EXPECT_EQ(files->retries, std::vector<Bytes>{test::recordID(3)});
}

TEST_F(ConversationCardRender, ACardGoesWithItsRowAndComesWithANewOne) {
    box->records = {fileRecord(1, RecordDirection::incoming, "a.bin"), test::incoming(2, "hello")};
    files->infos[test::recordID(1)] = info("a.bin", 10, false);
    auto window = render();
    ASSERT_TRUE(window->ready);
    ASSERT_NE(transcript, nullptr);
    // Guarded, so that the test can see the card being destroyed and not just that the transcript
    // no longer hands it out.
    QPointer<ChatAttachmentCard> first = transcript->cardOf(test::recordID(1));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(transcript->cardOf(test::recordID(2)), nullptr);

    // The record goes from the page and a new file record comes.
    box->records = {test::incoming(2, "hello"), fileRecord(5, RecordDirection::incoming, "b.bin")};
    files->infos[test::recordID(5)] = info("b.bin", 20, false);
    poll();
    // The card of a removed row is deleted later and not at once, so the deletion has to be sent
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::drainEvents();
    EXPECT_TRUE(first.isNull()) << "the card of a row that went is dropped";
    EXPECT_EQ(transcript->cardOf(test::recordID(1)), nullptr);
    ASSERT_NE(transcript->cardOf(test::recordID(5)), nullptr);
    EXPECT_EQ(window->textInside(hexName("bubble-", 5), QStringLiteral("attachment-card-name")), QStringLiteral("b.bin"));

    // The same record on the next page keeps its card.
    QPointer<ChatAttachmentCard> kept = transcript->cardOf(test::recordID(5));
    poll();
    // The same object, not just a card for the same record: a card made anew on each refresh would
    // lose whatever state it holds.
    EXPECT_EQ(transcript->cardOf(test::recordID(5)), kept.data());
    EXPECT_FALSE(kept.isNull());
}

TEST_F(ConversationCardRender, WithoutTheAttachmentMailboxAFileShowsItsName) {
    // The fixture has already given the view a mailbox. Taking it away before the window is built
    // makes the first rows come without cards.
    view.setAttachments(nullptr);
    box->records = {fileRecord(1, RecordDirection::incoming, "report.pdf")};
    auto window = render();
    ASSERT_TRUE(window->ready);
    EXPECT_EQ(window->inside(hexName("bubble-", 1), QStringLiteral("attachment-card")), nullptr);
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("bubble-text")), QStringLiteral("report.pdf"));
    EXPECT_FALSE(window->item(QStringLiteral("conversation-attach"))->isEnabled());

    // The mailbox arriving later gives the shown row its card.
    files->infos[test::recordID(1)] = info("report.pdf", 1024, false);
    // The info is filled in first, because the view asks the mailbox about the shown rows as soon
    // as it has one. 1,024 bytes read "1 КБ", with no decimal when the number is whole.
    view.setAttachments(files);
    test::drainEvents();
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("attachment-card-name")),
              QStringLiteral("report.pdf"));
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("attachment-card-size")), QStringLiteral("1 КБ"));
}

TEST_F(ConversationCardRender, TheAttachButtonAsksForTheChooserAndAFileChoiceRaisesARequest) {
    box->records = {test::incoming(1, "hi")};
    int asked = 0;
    view.setOpenAttachments([&] { ++asked; });
    auto window = render();
    ASSERT_TRUE(window->ready);
    // The chooser belongs to the client view: the screen only asks for it.
    window->click(QStringLiteral("conversation-attach"));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->shows(QStringLiteral("attachment-chooser")));

    // The chooser's answer comes back as a request that names its chat. It must be "bob" here,
    // since a request for another chat is dropped.
    view.carryOut(ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::file));
    test::drainEvents();
    ASSERT_TRUE(view.fileRequest());

    // The picked file is being queued: the screen says so, and the button rests.
    view.filePicked(request(), QUrl::fromLocalFile(QStringLiteral("/home/alice/Документы/отчёт.pdf")));
    test::drainEvents();
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-attaching")));
    EXPECT_EQ(window->text(QStringLiteral("conversation-attaching")), QStringLiteral("Добавляем вложение…"));
    // A screen reader reads what is being done, as a text, while it is drawn.
    auto readAsText = [&] {
        int read = 0;
        // Counts the elements that have this name, are plain text and are not hidden. Exactly one
        // is expected while attaching: none would leave the user uninformed, and two would have it
        // read twice.
        for (QAccessibleInterface* element : test::accessibleElements(window->window)) {
            if (element->text(QAccessible::Name) == QStringLiteral("Добавляем вложение…") &&
                element->role() == QAccessible::StaticText && !element->state().invisible) {
                ++read;
            }
        }
        return read;
    };
    EXPECT_EQ(readAsText(), 1);
    EXPECT_FALSE(window->item(QStringLiteral("conversation-attach"))->isEnabled());
    window->expectDrawn("attaching");
    // A spinner under the divider, between the transcript and the composer.
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-attaching-spinner")));
    // The top edge of an item in the window's coordinates. The line must start at or below the
    // bottom of the backdrop, which is its top plus its height, and above the top of the composer.
    auto top = [&](const char* name) { return window->item(QString::fromLatin1(name))->mapToScene(QPointF(0, 0)).y(); };
    EXPECT_GE(top("conversation-attaching"),
              top("conversation-backdrop") + window->item(QStringLiteral("conversation-backdrop"))->height());
    EXPECT_LT(top("conversation-attaching"), top("conversation-composer"));
    // Ends the held send. The line goes, the button comes back, and the second click below asks
    // for the chooser again without raising a request or sending anything.
    files->release(test::recordID(9));
    test::drainEvents();
    EXPECT_FALSE(window->shows(QStringLiteral("conversation-attaching")));
    EXPECT_EQ(readAsText(), 0);
    EXPECT_TRUE(window->item(QStringLiteral("conversation-attach"))->isEnabled());

    window->click(QStringLiteral("conversation-attach"));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(view.fileRequest());
    EXPECT_EQ(files->sent.size(), 1u);
}

// The attach button takes taps while the editor does and nothing is being
// sent; an edit has none.
TEST_F(ConversationCardRender, TheAttachButtonFollowsTheEditorAndASend) {
    box->records = {test::outgoing(1, "моё")};
    auto window = render();
    ASSERT_TRUE(window->ready);
    QQuickItem* attach = window->item(QStringLiteral("conversation-attach"));
    ASSERT_NE(attach, nullptr);
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-attach")));
    EXPECT_TRUE(attach->isEnabled());

    // A send in flight.
    window->find(QStringLiteral("conversation-draft"))->setProperty("text", QStringLiteral("привет"));
    // The text is set on the field, as typing would do, and the drain carries it to the view. The
    // send button has something to send only after that.
    test::drainEvents();
    window->click(QStringLiteral("conversation-send"));
    // The mailbox holds the message until release() below, which keeps the view in the sending
    // state long enough to look at the button.
    ASSERT_TRUE(view.sending());
    EXPECT_FALSE(attach->isEnabled());
    ASSERT_TRUE(box->release(Bytes(16, 9)));
    test::drainEvents();
    EXPECT_FALSE(view.sending());
    EXPECT_TRUE(attach->isEnabled());

    // An edit: no attach button, and clearing the text keeps the save button.
    view.setEditing(ClassicEditDraft{box->records[0], "моё"});
    test::drainEvents();
    EXPECT_FALSE(window->shows(QStringLiteral("conversation-attach")));
    window->find(QStringLiteral("conversation-draft"))->setProperty("text", QString());
    test::drainEvents();
    EXPECT_FALSE(view.showsMicrophone());
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-send")));
    EXPECT_EQ(window->text(QStringLiteral("conversation-send")), QStringLiteral("Сохранить изменение"));
    view.cancelEdit();
    test::drainEvents();
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-attach")));
}

// A draft that could not be read keeps the editor closed, and the attach
// button with it.
TEST_F(ConversationAttachmentTest, NoAttachingBeforeTheDraftIsRead) {
    // Has to be set before open(), which is what reads the draft.
    box->failSnapshot = true;
    open();
    // The composer's rules are asked without a window. The two answers differ on purpose: the
    // button keeps its place but takes no taps, whereas during an edit it is not shown.
    ConversationComposer composer;
    composer.setView(&view);
    EXPECT_FALSE(view.draftReady());
    EXPECT_TRUE(composer.showsAttach());
    EXPECT_FALSE(composer.attachEnabled());
}

// MARK: - Importing a picked file

TEST_F(ConversationAttachmentTest, APickedFileIsQueuedUnderItsOwnNameAndPlaced) {
    box->records = {test::incoming(1, "hi")};
    open();
    // Opening has already read the history, so the reads that placing a file causes are counted
    // from here.
    const std::size_t reads = box->historyReads.size();
    // A name with spaces, brackets, Cyrillic letters and two endings must come through whole, both
    // in the path and in the name shown to the peer.
    pick("/home/alice/Загрузки/Отчёт за 2024 (финал).tar.gz");
    ASSERT_EQ(files->sent.size(), 1u);
    EXPECT_EQ(files->sent[0].name, "Отчёт за 2024 (финал).tar.gz");
    EXPECT_EQ(files->sent[0].file, std::filesystem::path("/home/alice/Загрузки/Отчёт за 2024 (финал).tar.gz"));
    EXPECT_EQ(files->sent[0].peer, "bob");
    EXPECT_FALSE(files->sent[0].replyTo);
    EXPECT_TRUE(view.attaching());
    EXPECT_FALSE(view.fileRequest());

    // A second file while the first is queued is ignored, also by its own request.
    view.importFile("/tmp/second.bin");
    view.choose(ChatAttachmentChoice::file);
    test::drainEvents();
    EXPECT_EQ(files->sent.size(), 1u);
    EXPECT_FALSE(view.fileRequest());

    // The id given here is the one the view must reveal. The last history read carries no starting
    // point, which means it began at the newest end, where the new record is.
    ASSERT_TRUE(files->release(test::recordID(7)));
    test::drainEvents();
    EXPECT_FALSE(view.attaching());
    EXPECT_FALSE(view.error());
    EXPECT_EQ(view.revealOwn(), test::recordID(7));
    EXPECT_GT(box->historyReads.size(), reads) << "the newest page is read again";
    EXPECT_FALSE(box->historyReads.back()) << "from the newest end";
}

TEST_F(ConversationAttachmentTest, FailuresShowTheirOwnTextElseTheGeneralOne) {
    struct Case {
        const char* title;
        std::function<void(FakeFiles&)> refuse;
        std::string shown;
    };
    const ClassicAttachmentError tooLarge(ClassicAttachmentError::Code::tooLarge);
    const ClassicAttachmentError unreadable(ClassicAttachmentError::Code::unreadable);
    const ChatMediaError media(ChatMediaError::Code::unreadable);
    // Three errors bring a text of their own, and the view shows it unchanged. A plain
    // runtime_error has none that is meant for the user, so its "disk" must not appear and the
    // general text stands in for it.
    const Case cases[] = {
        {"attachment error", [&](FakeFiles& f) { f.refuse(tooLarge); }, tooLarge.text()},
        {"unreadable file", [&](FakeFiles& f) { f.refuse(unreadable); }, unreadable.text()},
        {"media error", [&](FakeFiles& f) { f.refuse(media); }, media.text()},
        {"anything else", [](FakeFiles& f) { f.refuse(std::runtime_error("disk")); }, "Не удалось добавить вложение."},
    };
    box->records = {test::incoming(1, "hi")};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Every round raises a new choice, which clears the text of the round before, so each text
        // that is compared belongs to its own failure.
        pick("/tmp/file.bin");
        ASSERT_TRUE(view.attaching());
        c.refuse(*files);
        test::drainEvents();
        EXPECT_FALSE(view.attaching());
        EXPECT_EQ(view.error(), c.shown);
        EXPECT_FALSE(view.revealOwn());
    }
    // The next choice clears the line.
    view.choose(ChatAttachmentChoice::file);
    EXPECT_FALSE(view.error());
}

// A file picked while the screen cannot send, whether its link is being
// rebuilt or the peer's key changed, fails with the attachment's own text:
// the import names no cause.
TEST_F(ConversationAttachmentTest, AFilePickedWhileTheScreenCannotSendOnlyFails) {
    const std::string fallback = "Не удалось добавить вложение.";
    struct Case {
        const char* title;
        bool reconnecting;
        bool changedKey;
        std::string shown;
    };
    const Case cases[] = {
        {"key changed", false, true, fallback},
        {"reconnecting", true, false, fallback},
        {"reconnecting with a changed key", true, true, fallback},
    };
    box->records = {test::incoming(1, "hi")};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        view.choose(ChatAttachmentChoice::file);
        // The request is raised while the screen can still send, because choose() does nothing in
        // these states. The state changes while the chooser is open, and the answer then arrives
        // with a valid id.
        const QString asked = request();
        ASSERT_FALSE(asked.isEmpty());
        view.setReconnecting(c.reconnecting);
        view.setChangedKey(c.changedKey);
        view.filePicked(asked, QUrl::fromLocalFile(QStringLiteral("/tmp/file.bin")));
        test::drainEvents();
        EXPECT_TRUE(files->sent.empty());
        EXPECT_FALSE(view.attaching());
        EXPECT_EQ(view.error().value_or(""), c.shown);
        // Both flags are put back, or the next round's choice would be refused and its request
        // would be empty.
        view.setReconnecting(false);
        view.setChangedKey(false);
        test::drainEvents();
    }
}

TEST_F(ConversationAttachmentTest, TheChooserAnswers) {
    box->records = {test::incoming(1, "hi")};
    open();

    // A late answer to an older request changes nothing.
    view.choose(ChatAttachmentChoice::file);
    // A second choice replaces the first request with one that has its own id. The answer to the
    // older one no longer matches, so it neither sends a file nor closes the newer request.
    const QString older = request();
    view.choose(ChatAttachmentChoice::file);
    ASSERT_NE(request(), older);
    view.filePicked(older, QUrl::fromLocalFile(QStringLiteral("/tmp/old.bin")));
    test::drainEvents();
    EXPECT_TRUE(files->sent.empty());
    EXPECT_TRUE(view.fileRequest());

    // Cancelling shows nothing; a file that is not on this machine cannot be read.
    view.fileCancelled(request());
    EXPECT_FALSE(view.fileRequest());
    EXPECT_FALSE(view.error());
    view.choose(ChatAttachmentChoice::file);
    // An address that is not a local file is refused at once, with no send started and no drain
    // needed before the text is there.
    view.filePicked(request(), QUrl(QStringLiteral("https://example.org/x.bin")));
    EXPECT_EQ(view.error(), std::string("Не удалось выбрать файл."));
    EXPECT_TRUE(files->sent.empty());

    // A failed chooser and an empty pick.
    view.choose(ChatAttachmentChoice::file);
    // Answers below the level of URLs: failed shows the text, while picked with an empty list
    // counts as a cancel and shows nothing.
    view.finishFileSelection(*view.fileRequest(), {ClassicConversationView::FileSelection::Outcome::failed, {}});
    EXPECT_EQ(view.error(), std::string("Не удалось выбрать файл."));
    view.choose(ChatAttachmentChoice::file);
    view.finishFileSelection(*view.fileRequest(), {ClassicConversationView::FileSelection::Outcome::picked, {}});
    EXPECT_FALSE(view.error());
    EXPECT_FALSE(view.attaching());

    // No choice while the link is rebuilt or the key changed.
    for (int state = 0; state < 2; ++state) {
        SCOPED_TRACE(state);
        if (state == 0) view.setReconnecting(true);
        else view.setChangedKey(true);
        view.choose(ChatAttachmentChoice::file);
        EXPECT_FALSE(view.fileRequest());
        EXPECT_FALSE(view.canAttach());
        // Both flags are cleared whichever was set, so the second state is tested on its own.
        view.setReconnecting(false);
        view.setChangedKey(false);
        test::drainEvents();
    }
}

TEST_F(ConversationAttachmentTest, TheReplyRule) {
    box->records = {test::incoming(1, "first"), test::incoming(2, "second")};
    open();
    // Copies, to compare ids with after the view has read its history again.
    const StoredMessage first = box->records[0];
    const StoredMessage second = box->records[1];

    // The banner's record is answered and the banner goes once placed.
    view.setReplyTo(first);
    // The reply target is taken when the send starts and the banner is removed when the record is
    // placed. What happens between these two moments is what the next steps vary.
    pick("/tmp/a.bin");
    ASSERT_EQ(files->sent.size(), 1u);
    EXPECT_EQ(files->sent[0].replyTo, first.id);
    files->release(test::recordID(8));
    test::drainEvents();
    EXPECT_FALSE(view.replyTo());

    // A banner changed meanwhile stays.
    view.setReplyTo(first);
    pick("/tmp/b.bin");
    view.setReplyTo(second);
    // The file goes out as an answer to the first record, but the banner by now names the second.
    // It is removed only if it still names the record that was answered.
    files->release(test::recordID(9));
    test::drainEvents();
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, second.id);

    // While an edit is open the file answers nothing and the banner stays.
    view.setEditing(ClassicEditDraft{first, "edited"});
    pick("/tmp/c.bin");
    // The third send of this test: the fake keeps the earlier ones, so the index goes on counting.
    ASSERT_EQ(files->sent.size(), 3u);
    EXPECT_FALSE(files->sent[2].replyTo);
    files->release(test::recordID(10));
    test::drainEvents();
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, second.id);

    // A failed import leaves the banner too.
    view.setEditing(std::nullopt);
    pick("/tmp/d.bin");
    files->refuse(std::runtime_error("x"));
    test::drainEvents();
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, second.id);
}

TEST_F(ConversationAttachmentTest, LeavingDropsTheImportWhateverItReturns) {
    box->records = {test::incoming(1, "hi")};
    // The same view is shown again for the second round, which also shows that a dropped import
    // leaves nothing behind that would block a new one.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        open();
        pick("/tmp/a.bin");
        ASSERT_TRUE(view.attaching());
        view.gone();
        EXPECT_FALSE(view.attaching());
        // The answer arrives after the screen was left. The success must not reveal a record, and
        // the failure must not put its text on the screen.
        if (succeeds) files->release(test::recordID(4));
        else files->refuse(ClassicAttachmentError(ClassicAttachmentError::Code::tooLarge));
        test::drainEvents();
        EXPECT_FALSE(view.error());
        EXPECT_FALSE(view.revealOwn());
        EXPECT_FALSE(view.attaching());
    }
}

// MARK: - The other sources

// Camera access answered by the test.
class FakeCamera final : public ChatCameraAccess {
public:
    bool present = true;
    int asked = 0;
    bool hasCamera() override { return present; }
    // Counts the question and holds it, so that a test can look at the screen while the user has
    // not answered yet.
    asio::awaitable<bool> requestVideo() override {
        ++asked;
        auto install = [this](Continuation<bool> c) { answer_ = std::move(c); };
        co_return co_await suspend<bool>(std::move(install));
    }
    bool answer(bool granted) { return answer_.resume(granted); }

private:
    Continuation<bool> answer_;
};

// Notes the peer and shows nothing. With a pending draft the view therefore ends with no sheet,
// and the shown list tells that the desk was asked.
class FakePhotoDesk final : public ConversationPhotoDesk {
public:
    std::set<std::string> drafts;
    std::vector<std::string> shown;
    bool holdsDraft(const std::string& peer) override { return drafts.contains(peer); }
    void showDraft(const std::string& peer) override { shown.push_back(peer); }
};

// The photo library's reader: a fixed draft or a fixed failure.
class FakePhotos final : public ChatPhotoImport {
public:
    std::vector<std::filesystem::path> read;
    std::optional<ChatMediaError> failure;
    asio::awaitable<ChatAttachmentDraft> draft(std::filesystem::path picture) override {
        // Noted before the failure is thrown, so a picture that could not be read counts as read
        // too.
        read.push_back(picture);
        if (failure) throw *failure;
        // The result does not depend on the picture: what is sent is named "Фото.jpg" whatever the
        // picked file was called, which tells an imported photo from a plain file.
        co_return ChatAttachmentDraft{QStringLiteral("Фото.jpg"), QByteArray("jpeg bytes"), QStringLiteral("image"),
                                      QByteArray("thumb")};
    }
};

class ConversationSourcesTest : public ConversationAttachmentTest {
protected:
    // Everything is set before a test opens the screen. The base class has already set the
    // attachment mailbox by the time this runs.
    ConversationSourcesTest() {
        view.setCamera(camera);
        view.setPhotoDesk(desk);
        view.setPhotoImport(photos);
        box->records = {test::incoming(1, "hi")};
    }
    // An empty name stands for no sheet, so the tables can list it as a value.
    std::string sheet() const { return view.attachmentSheet() ? view.attachmentSheet()->name() : std::string(); }
    // The id in the text form that sheetClosed() and photoPicked() take. It is read while the
    // sheet is open, as it is empty afterwards.
    QString sheetID() const {
        return view.attachmentSheet() ? QString::fromStdString(view.attachmentSheet()->id().text()) : QString();
    }
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakePhotoDesk> desk = std::make_shared<FakePhotoDesk>();
    std::shared_ptr<FakePhotos> photos = std::make_shared<FakePhotos>();
};

TEST_F(ConversationSourcesTest, EachChoiceSetsItsSheetOrItsText) {
    struct Case {
        const char* title;
        ChatAttachmentChoice::Value choice;
        bool draftPending;
        bool cameraPresent;
        std::string sheet;
        std::string error;
        std::size_t drafts;  // photo drafts opened again
        int cameraAsks;
    };
    const std::string unavailable = ChatMediaError(ChatMediaError::Code::unavailableCamera).text();
    // A pending draft comes first: photo and camera then open the draft again, and the camera is
    // not even asked for. The shared canvas ignores the draft. An absent camera fails before any
    // question, and a present one shows no sheet until the answer.
    const Case cases[] = {
        {"photo", ChatAttachmentChoice::photo, false, true, "photo", "", 0, 0},
        {"photo with a draft", ChatAttachmentChoice::photo, true, true, "", "", 1, 0},
        {"camera with a draft", ChatAttachmentChoice::camera, true, true, "", "", 1, 0},
        {"no camera", ChatAttachmentChoice::camera, false, false, "", unavailable, 0, 0},
        {"camera asks first", ChatAttachmentChoice::camera, false, true, "", "", 0, 1},
        {"canvas", ChatAttachmentChoice::canvas, false, true, "drawing", "", 0, 0},
        {"shared canvas", ChatAttachmentChoice::shared, true, true, "shared", "", 0, 0},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears what the previous row left: its sheet, the drafts and the list of those shown.
        // The camera's count runs on, so the row compares the difference.
        view.sheetClosed(sheetID());
        desk->drafts.clear();
        desk->shown.clear();
        if (c.draftPending) desk->drafts.insert("bob");
        camera->present = c.cameraPresent;
        const int asks = camera->asked;
        view.choose(c.choice);
        test::drainEvents();
        EXPECT_EQ(sheet(), c.sheet);
        EXPECT_EQ(view.error().value_or(""), c.error);
        EXPECT_EQ(desk->shown.size(), c.drafts);
        EXPECT_EQ(camera->asked - asks, c.cameraAsks);
        EXPECT_FALSE(view.fileRequest());
        // The question is still open at this point. It is refused here so that no held request
        // reaches into the next row, whose own choice clears the text that the refusal leaves.
        if (c.cameraAsks != 0) {
            camera->answer(false);
            test::drainEvents();
        }
    }
}

TEST_F(ConversationSourcesTest, TheCameraOpensOnlyWhenAllowed) {
    open();
    // A set, so two rounds with the same id would leave one entry where two are expected.
    std::set<std::string> ids;
    for (int round = 0; round < 2; ++round) {
        view.sheetClosed(sheetID());
        view.choose(ChatAttachmentChoice::camera);
        test::drainEvents();
        EXPECT_EQ(sheet(), "") << "nothing shows while asking";
        ASSERT_TRUE(camera->answer(true));
        test::drainEvents();
        ASSERT_EQ(sheet(), "camera");
        ids.insert(sheetID().toStdString());
    }
    EXPECT_EQ(ids.size(), 2u) << "a new id each time";

    view.sheetClosed(sheetID());
    view.choose(ChatAttachmentChoice::camera);
    test::drainEvents();
    ASSERT_TRUE(camera->answer(false));
    test::drainEvents();
    EXPECT_EQ(sheet(), "");
    EXPECT_EQ(view.error(), ChatMediaError(ChatMediaError::Code::deniedCamera).text());

    // An answer after the screen left changes nothing.
    view.choose(ChatAttachmentChoice::camera);
    test::drainEvents();
    view.gone();
    // The result is not asserted: what counts is that the screen, once left, shows neither the
    // camera nor a text.
    camera->answer(true);
    test::drainEvents();
    EXPECT_EQ(sheet(), "");
    EXPECT_FALSE(view.error());
}

// Device nodes set by the test: each index holds what opening it gives.
class FakeCameraNodes final : public ChatCameraNodes {
public:
    std::map<int, ChatCameraNode> nodes;
    // An index without an entry gives a default node, which the probe takes as no device at that
    // index.
    ChatCameraNode open(int index) override {
        const auto found = nodes.find(index);
        return found == nodes.end() ? ChatCameraNode{} : found->second;
    }
};

// Both bits are needed for a node to count as a camera. The table has a case that lacks streaming
// and one that has the multi-planar kind of capture in its place.
constexpr unsigned singlePlanar = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

// One set of device nodes with what the lookup must say. capture is the index of a node that can
// be used, if there is one; present also holds for a node that exists but may not be opened.
struct CameraNodesCase {
    const char* title;
    std::map<int, ChatCameraNode> nodes;
    std::optional<int> capture;
    bool present;
};

// A refused node does not end the search: with 0 refused and 3 capturing, 3 is found. A refused
// node alone gives no index and still counts as present, so the user can be told about access and
// not about a missing camera. An opened node that cannot capture counts as no camera.
const CameraNodesCase cameraNodesCases[] = {
    {"no node", {}, std::nullopt, false},
    {"a node that opens and captures", {{0, {ChatCameraNode::State::opened, singlePlanar}}}, 0, true},
    {"a node this user may not open", {{0, {ChatCameraNode::State::refused, 0}}}, std::nullopt, true},
    {"a refused node before one that captures",
     {{0, {ChatCameraNode::State::refused, 0}}, {3, {ChatCameraNode::State::opened, singlePlanar}}},
     3,
     true},
    {"the last node captures", {{63, {ChatCameraNode::State::opened, singlePlanar}}}, 63, true},
    {"only multi-planar capture",
     {{0, {ChatCameraNode::State::opened, V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING}}},
     std::nullopt,
     false},
    {"capture without streaming", {{0, {ChatCameraNode::State::opened, V4L2_CAP_VIDEO_CAPTURE}}}, std::nullopt, false},
    {"a node that opens but captures nothing", {{0, {ChatCameraNode::State::opened, V4L2_CAP_META_CAPTURE}}},
     std::nullopt, false},
};

TEST(CameraProbe, ANodeTheUserMayNotOpenIsACameraWhoseAccessIsRefused) {
    for (const CameraNodesCase& c : cameraNodesCases) {
        SCOPED_TRACE(c.title);
        auto nodes = std::make_shared<FakeCameraNodes>();
        nodes->nodes = c.nodes;
        const ChatCameraLookup found = ChatCameraProbe(nodes).look();
        EXPECT_EQ(found.capture, c.capture);
        EXPECT_EQ(found.present(), c.present);
        // Braces, because with parentheses this line would declare a function that takes a
        // parameter named nodes.
        V4L2CameraAccess access{ChatCameraProbe(nodes)};
        EXPECT_EQ(access.hasCamera(), c.present);
    }
    EXPECT_EQ(ChatCameraNodes::path(0), "/dev/video0");
    EXPECT_EQ(ChatCameraNodes::path(63), "/dev/video63");
}

TEST_F(ConversationSourcesTest, TheCameraChoiceTellsARefusedDeviceFromNoDevice) {
    const std::string unavailable = ChatMediaError(ChatMediaError::Code::unavailableCamera).text();
    const std::string denied = ChatMediaError(ChatMediaError::Code::deniedCamera).text();
    open();
    for (const CameraNodesCase& c : cameraNodesCases) {
        SCOPED_TRACE(c.title);
        auto nodes = std::make_shared<FakeCameraNodes>();
        nodes->nodes = c.nodes;
        // The access is the one that works on V4L2, here over the fake nodes, so the path from a
        // device's state to the text on the screen is tested as a whole.
        view.setCamera(std::make_shared<V4L2CameraAccess>(ChatCameraProbe(nodes)));
        view.sheetClosed(sheetID());
        view.choose(ChatAttachmentChoice::camera);
        test::drainEvents();
        EXPECT_EQ(sheet(), c.capture ? "camera" : "");
        // Three outcomes: a usable node opens the camera and shows no text, a node that exists but
        // is refused shows the denied text, and anything else shows the unavailable one.
        EXPECT_EQ(view.error().value_or(""), c.capture ? "" : c.present ? denied : unavailable);
    }
}

TEST_F(ConversationSourcesTest, RequestsAreCarriedOutOnceAndOnlyForThisChat) {
    open();
    // Kept in a variable, since the same request object is handed over twice. make() gives a new
    // request each time, also for the same chat and the same choice.
    const ChatAttachmentRequest canvas = ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::canvas);
    view.carryOut(canvas);
    ASSERT_EQ(sheet(), "drawing");
    const QString first = sheetID();
    view.carryOut(canvas);
    EXPECT_EQ(sheetID(), first) << "the same request again starts nothing";
    view.carryOut(ChatAttachmentRequest::make(QStringLiteral("carol"), ChatAttachmentChoice::file));
    EXPECT_FALSE(view.fileRequest());
    view.carryOut(ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::canvas));
    ASSERT_EQ(sheet(), "drawing");
    EXPECT_NE(sheetID(), first) << "a new request for the same source is a new sheet";

    // No choice is carried out while the link is rebuilt.
    view.sheetClosed(sheetID());
    view.setReconnecting(true);
    view.carryOut(ChatAttachmentRequest::make(QStringLiteral("bob"), ChatAttachmentChoice::photo));
    EXPECT_EQ(sheet(), "");
}

TEST_F(ConversationSourcesTest, ThePhotoDraftReturnsOnceAfterTheLastCall) {
    open();
    // Counts the waits of 700,000,000 ns (0.7 s) that were asked of the fake clock. The clock's
    // list grows through the whole test and includes other waits, so it is filtered by length.
    const auto photoWaits = [&] {
        return std::count(clock->requested.begin(), clock->requested.end(), std::uint64_t{700'000'000});
    };
    view.showPhotoSoon();
    test::drainEvents();
    EXPECT_EQ(photoWaits(), 0) << "no draft: no wait";
    clock->tick();
    test::drainEvents();
    EXPECT_TRUE(desk->shown.empty());

    desk->drafts.insert("bob");
    view.showPhotoSoon();
    test::drainEvents();
    // The second call starts a wait of its own, hence the count of two, and takes the place of the
    // first. One tick later the draft is shown once and not twice.
    view.showPhotoSoon();
    test::drainEvents();
    EXPECT_EQ(photoWaits(), 2);
    EXPECT_TRUE(desk->shown.empty()) << "not before the wait ends";
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(desk->shown, std::vector<std::string>{"bob"});

    // Leaving the screen cancels the wait.
    view.showPhotoSoon();
    test::drainEvents();
    view.gone();
    // The tick would have ended the wait if it were still running. The list stays at the one entry
    // from before.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(desk->shown.size(), 1u);
}

// Runs enqueue in a main-thread task; the error it threw, if any.
struct Enqueued {
    // Set at the end in either case, so three states can be told apart: not done means that the
    // send is still held, done with an error that it was refused, and done without one that it was
    // placed.
    bool done = false;
    std::exception_ptr error;
};
// Drains before it returns. A refusal is therefore complete when the caller gets the result, while
// an accepted draft is already recorded in files->made and waits for release().
std::shared_ptr<Enqueued> enqueue(ClassicConversationView& view, ChatAttachmentDraft draft) {
    // Shared with the task, which writes to it after this function has returned when the send is
    // held.
    auto result = std::make_shared<Enqueued>();
    QPointer<ClassicConversationView> self(&view);
    BackgroundTask::spawn(MainExecutor(), [self, draft = std::move(draft), result]() -> asio::awaitable<void> {
        try {
            auto op = ClassicConversationView::enqueue(self, draft);
            co_await std::move(op);
        } catch (...) {
            // Kept instead of leaving the task, so that the test can throw it again and look at
            // its type and its text.
            result->error = std::current_exception();
        }
        result->done = true;
    });
    test::drainEvents();
    return result;
}

ChatAttachmentDraft photoDraft() {
    return ChatAttachmentDraft{QStringLiteral("Фото.jpg"), QByteArray("\xff\xd8 picture"), QStringLiteral("image"),
                               QByteArray("small")};
}

// Only a changed key is told as one: a screen that is not shown or is
// reconnecting refuses with the sheet's own failure text.
TEST_F(ConversationSourcesTest, EnqueueRefusesAScreenThatCannotSend) {
    const std::string keyText = "Ключ собеседника изменился. Сверьте отпечаток с собеседником.";
    const std::string fallback = "Не удалось добавить вложение.";
    struct Case {
        const char* title;
        std::function<void(ClassicConversationView&)> state;
        ClassicMailboxError::Code code;
        std::string text;
    };
    // A screen that was never shown and one that reconnects report the same code, which has no
    // text for this sheet, so the fallback is shown. With both flags set the changed key wins,
    // whichever order they were set in relative to showing the screen.
    const Case cases[] = {
        {"not shown", [](ClassicConversationView&) {}, ClassicMailboxError::Code::disconnected, fallback},
        {"reconnecting", [](ClassicConversationView& v) { v.shown(); v.setReconnecting(true); },
         ClassicMailboxError::Code::disconnected, fallback},
        {"key changed", [](ClassicConversationView& v) { v.shown(); v.setChangedKey(true); },
         ClassicMailboxError::Code::keyChanged, keyText},
        {"reconnecting with a changed key",
         [](ClassicConversationView& v) { v.shown(); v.setChangedKey(true); v.setReconnecting(true); },
         ClassicMailboxError::Code::keyChanged, keyText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A view of its own for each row, as "not shown" needs one that was never opened. It gets
        // the attachment mailbox, so a refusal can come only from the state of the screen.
        ClassicConversationView other{box, "bob", clock};
        other.setAttachments(files);
        c.state(other);
        test::drainEvents();
        const auto result = enqueue(other, photoDraft());
        ASSERT_TRUE(result->done);
        ASSERT_TRUE(result->error);
        try {
            std::rethrow_exception(result->error);
        } catch (const ClassicMailboxError& error) {
            EXPECT_EQ(error.code(), c.code);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
        // The same error as the sheet would put it to the user: the code's own text where there is
        // one, else the fallback that was passed in.
        EXPECT_EQ(ClassicMessageCopy::error(result->error, fallback), c.text);
        // Left and drained before the view goes out of scope at the end of the round, while the
        // fakes it shares with the fixture's view live on.
        other.gone();
        test::drainEvents();
    }
    // Refused before the mailbox is asked, so nothing was handed over in any of the rows.
    EXPECT_TRUE(files->made.empty());
}

TEST_F(ConversationSourcesTest, EnqueueSendsTheDraftAndPlacesIt) {
    open();
    const StoredMessage first = box->records[0];
    view.setReplyTo(first);
    auto result = enqueue(view, photoDraft());
    ASSERT_EQ(files->made.size(), 1u);
    // A reference into the vector. It is last used before the second enqueue adds an entry, which
    // may move the elements.
    const FakeFiles::Made& made = files->made[0];
    const QByteArray bytes = photoDraft().bytes;
    EXPECT_EQ(made.bytes, PlainBytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(made.name, "Фото.jpg");
    EXPECT_EQ(made.kind, "image");
    EXPECT_EQ(made.thumbnail, (Bytes{'s', 'm', 'a', 'l', 'l'}));
    EXPECT_EQ(made.peer, "bob");
    EXPECT_EQ(made.replyTo, first.id);
    // Enqueuing ends only with the mailbox's answer, so a sheet that waits for it can stay open
    // until the draft is really stored.
    EXPECT_FALSE(result->done);
    ASSERT_TRUE(files->release(test::recordID(6)));
    test::drainEvents();
    ASSERT_TRUE(result->done);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(view.revealOwn(), test::recordID(6));
    EXPECT_FALSE(view.replyTo());

    // While an edit is open the draft answers nothing.
    view.setReplyTo(first);
    view.setEditing(ClassicEditDraft{first, "edited"});
    result = enqueue(view, photoDraft());
    ASSERT_EQ(files->made.size(), 2u);
    EXPECT_FALSE(files->made[1].replyTo);
    files->release(test::recordID(7));
    test::drainEvents();
    // The banner survives the placing, as the draft sent during the edit did not answer it.
    EXPECT_TRUE(view.replyTo());
}

// A recorded note leaves like the other drafts: refused where the screen
// cannot send, else with the reply target and the jump to the placed record.
TEST_F(ConversationSourcesTest, AVoiceNoteLeavesThroughEnqueue) {
    // No session and no button are needed: the sender belongs to the view and is there even so.
    view.setNotes(nullptr, nullptr, {});
    ASSERT_TRUE(view.noteSend());
    // The counterpart of enqueue() above for a note: it runs the view's sender in a task, keeps
    // its error and drains before returning, so the result reads in the same way.
    auto sendNote = [&](ClassicConversationView& on) {
        auto result = std::make_shared<Enqueued>();
        const ClassicNoteSession::Send send = on.noteSend();
        BackgroundTask::spawn(MainExecutor(), [send, result]() -> asio::awaitable<void> {
            try {
                // Lives in the coroutine and so outlasts the wait for the send. The four bytes
                // come out again unchanged in made below.
                const Bytes wav{'R', 'I', 'F', 'F'};
                auto op = send(Secret(ByteView(wav)), "Голосовое.wav");
                co_await std::move(op);
            } catch (...) {
                result->error = std::current_exception();
            }
            result->done = true;
        });
        test::drainEvents();
        return result;
    };
    open();
    // The sender was obtained while the screen could send, yet the state is checked when a note
    // leaves, not when the sender is handed out.
    view.setReconnecting(true);
    auto refused = sendNote(view);
    ASSERT_TRUE(refused->done);
    EXPECT_TRUE(refused->error);
    EXPECT_TRUE(files->made.empty());
    view.setReconnecting(false);
    test::drainEvents();

    const StoredMessage first = box->records[0];
    view.setReplyTo(first);
    auto result = sendNote(view);
    ASSERT_EQ(files->made.size(), 1u);
    // The kind tells a note from a photo, which comes as "image". A note has no thumbnail.
    EXPECT_EQ(files->made[0].kind, "voice");
    EXPECT_EQ(files->made[0].name, "Голосовое.wav");
    EXPECT_EQ(files->made[0].bytes, (PlainBytes{'R', 'I', 'F', 'F'}));
    EXPECT_FALSE(files->made[0].thumbnail);
    EXPECT_EQ(files->made[0].replyTo, first.id);
    ASSERT_TRUE(files->release(test::recordID(8)));
    test::drainEvents();
    ASSERT_TRUE(result->done);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(view.revealOwn(), test::recordID(8));
    EXPECT_FALSE(view.replyTo());
}

// The microphone stands in the send button's place while the text has no
// content; it takes touches only while the editor does and nothing is sent.
TEST_F(ConversationSourcesTest, TheMicrophoneFollowsTheTextAndTheEditor) {
    // The callbacks are left empty because no recording is started here; the test looks only at
    // whether the button is shown and enabled.
    ClassicNoteSession session{ClassicNoteSession::Setup{std::make_shared<ClassicAudioUse>(), {}, {}, {}, {}}};
    view.setNotes(&session, nullptr, {});
    open();
    ClassicNoteButton* microphone = view.noteButton();
    ASSERT_NE(microphone, nullptr);
    EXPECT_TRUE(view.showsMicrophone());
    // Only white space is no content.
    view.edit("  \n ");
    test::drainEvents();
    EXPECT_TRUE(view.showsMicrophone());
    view.edit("слово");
    test::drainEvents();
    EXPECT_FALSE(view.showsMicrophone());
    view.edit("");
    test::drainEvents();
    EXPECT_TRUE(view.showsMicrophone());
    // Being shown and being enabled are separate: the states below turn the button off while it
    // keeps its place.
    EXPECT_TRUE(microphone->enabled());
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"key changed", [&] { view.setChangedKey(true); }, [&] { view.setChangedKey(false); }},
        {"reconnecting", [&] { view.setReconnecting(true); }, [&] { view.setReconnecting(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        test::drainEvents();
        EXPECT_FALSE(microphone->enabled());
        c.reset();
        test::drainEvents();
        EXPECT_TRUE(microphone->enabled());
    }
    // The session is local and is destroyed before the fixture's view, so the screen is left while
    // the session still exists.
    view.gone();
    test::drainEvents();
}

// The model's one voice-note session over a recorder the test drives.
struct NoteSessionFixture {
    // Permission is granted, the time stands still and the zone is fixed. The recorder is looked
    // up at the moment a recording starts, so a recorder put in place by reach() is the one the
    // next recording uses.
    NoteSessionFixture() {
        ClassicNoteMicrophone microphone{[] { return ClassicNotePermission::granted; },
                                         []() -> asio::awaitable<bool> { co_return true; }};
        session = std::make_unique<ClassicNoteSession>(ClassicNoteSession::Setup{
            std::make_shared<ClassicAudioUse>(), microphone,
            [this] { return std::static_pointer_cast<ClassicNoteRecording>(recorder); }, [] { return 1.0; }, "UTC"});
    }
    // A start that is still held is let go, and the drain lets the session finish with it before
    // both are destroyed.
    ~NoteSessionFixture() {
        recorder->release();
        test::drainEvents();
    }
    static ClassicNoteSession::Allowed allowed() {
        return []() -> asio::awaitable<bool> { co_return true; };
    }
    // A fresh recorder, then the session brought to `kind` for `peer`.
    void reach(ClassicNoteSession::Kind kind, bool locked, const std::string& peer = "bob") {
        // The previous recorder is released first, since a case that stopped in the starting state
        // still waits on it.
        recorder->release();
        test::drainEvents();
        recorder = std::make_shared<ScriptedRecorder>();
        if (kind == ClassicNoteSession::Kind::idle) return;
        // Holding the start is what keeps the session in the starting state; otherwise the press
        // runs on into recording.
        recorder->holdStart = kind == ClassicNoteSession::Kind::starting;
        // A draft is reached through a locked recording: it is pressed locked, given some sound
        // and then kept. The other kinds stop after the press.
        session->press(peer, locked || kind == ClassicNoteSession::Kind::draft, allowed());
        test::drainEvents();
        if (kind != ClassicNoteSession::Kind::draft) return;
        recorder->record(16000);
        session->keepDraft(std::nullopt);
        test::drainEvents();
    }
    // Discarding ends the recording or the draft but leaves the message, which is why it is
    // cleared separately. The next case would otherwise compare an old notice.
    void reset() {
        static_cast<void>(session->discard());
        session->setMessage(std::nullopt);
        test::drainEvents();
    }

    std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
    std::unique_ptr<ClassicNoteSession> session;
};

// The scene going inactive settles a recording under way: a start is
// dropped, a recording (held or locked) is kept as a draft with its notice,
// and anything else stays as it was.
TEST_F(ConversationSourcesTest, LeavingTheActiveSceneSettlesTheRecording) {
    using Kind = ClassicNoteSession::Kind;
    NoteSessionFixture notes;
    view.setNotes(notes.session.get(), nullptr, {});
    open();
    struct Case {
        const char* name;
        Kind kind;
        bool locked;
        ClassicNoteSession::Phase after;
        std::optional<std::string> message;
    };
    // The empty phase of the first row is the default one, with nothing recorded. A draft that
    // existed before gets no notice, because nothing was stopped.
    const Case cases[] = {
        {"starting", Kind::starting, false, {}, std::nullopt},
        {"held recording", Kind::recording, false, {Kind::draft, false}, "Запись остановлена."},
        {"locked recording", Kind::recording, true, {Kind::draft, false}, "Запись остановлена."},
        {"draft", Kind::draft, false, {Kind::draft, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.reach(c.kind, c.locked);
        ASSERT_EQ(notes.session->phase().kind, c.kind);
        // Gives the recording some sound before the scene goes inactive, so that there is
        // something to keep.
        notes.recorder->record(12000);
        view.setSceneActive(false);
        test::drainEvents();
        EXPECT_EQ(notes.session->phase(), c.after);
        EXPECT_EQ(notes.session->message(), c.message);
        // Active again before the next case, which could not otherwise show a change to inactive.
        view.setSceneActive(true);
        notes.reset();
    }
}

// While a file is being added the microphone stays only for a recording of
// this chat already under way.
TEST_F(ConversationSourcesTest, WhileAttachingTheMicrophoneStaysOnlyForThisChatsRecording) {
    using Kind = ClassicNoteSession::Kind;
    NoteSessionFixture notes;
    view.setNotes(notes.session.get(), nullptr, {});
    open();
    // This send stays held through all the cases, so the view is attaching the whole time.
    pick("/home/alice/отчёт.pdf");
    ASSERT_TRUE(view.attaching());
    struct Case {
        const char* name;
        Kind kind;
        std::string peer;
        bool shown;
    };
    // What matters is both the state and the chat: a recording in "anna" does not keep the
    // microphone in this conversation, although it runs in the same session.
    const Case cases[] = {
        {"nothing recorded", Kind::idle, "bob", false},
        {"this chat recording", Kind::recording, "bob", true},
        {"this chat starting", Kind::starting, "bob", true},
        {"another chat recording", Kind::recording, "anna", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.reach(c.kind, true, c.peer);
        ASSERT_EQ(notes.session->phase().kind, c.kind);
        EXPECT_EQ(view.showsMicrophone(), c.shown);
        notes.reset();
    }
    // With the file placed and nothing being recorded the microphone is back, so it was the
    // attaching alone that hid it.
    ASSERT_TRUE(files->release(test::recordID(9)));
    test::drainEvents();
    EXPECT_FALSE(view.attaching());
    EXPECT_TRUE(view.showsMicrophone());
}

// A send in flight holds the microphone.
TEST_F(ConversationSourcesTest, TheMicrophoneRestsWhileASendRuns) {
    NoteSessionFixture notes;
    view.setNotes(notes.session.get(), nullptr, {});
    open();
    ClassicNoteButton* microphone = view.noteButton();
    ASSERT_NE(microphone, nullptr);
    ASSERT_TRUE(microphone->enabled());
    view.edit("привет");
    view.send();
    test::drainEvents();
    // The mailbox holds the message, which gives the test time to see the button off. The release
    // below ends the send and turns it on again.
    ASSERT_TRUE(view.sending());
    EXPECT_FALSE(microphone->enabled());
    ASSERT_TRUE(box->release(Bytes(16, 9)));
    test::drainEvents();
    EXPECT_FALSE(view.sending());
    EXPECT_TRUE(microphone->enabled());
}

TEST_F(ConversationSourcesTest, APickedPictureIsQueuedAsAPhoto) {
    open();
    view.choose(ChatAttachmentChoice::photo);
    const QString library = sheetID();
    ASSERT_EQ(sheet(), "photo");
    // An answer for another sheet is ignored.
    view.photoPicked(QStringLiteral("00000000-0000-0000-0000-000000000000"), QUrl::fromLocalFile("/tmp/x.png"));
    test::drainEvents();
    EXPECT_TRUE(photos->read.empty());
    EXPECT_EQ(sheet(), "photo");

    view.photoPicked(library, QUrl::fromLocalFile(QStringLiteral("/home/alice/Изображения/кот.png")));
    test::drainEvents();
    // The sheet closes with the pick and does not wait for the reading or the send, which the
    // attaching state shows from then on.
    EXPECT_EQ(sheet(), "");
    ASSERT_EQ(photos->read, std::vector<std::filesystem::path>{"/home/alice/Изображения/кот.png"});
    EXPECT_TRUE(view.attaching());
    ASSERT_EQ(files->made.size(), 1u);
    // The name comes from the imported draft and not from the picked file, which was called
    // кот.png.
    EXPECT_EQ(files->made[0].name, "Фото.jpg");
    files->release(test::recordID(3));
    test::drainEvents();
    EXPECT_FALSE(view.attaching());
    EXPECT_EQ(view.revealOwn(), test::recordID(3));

    // A picture that does not decode shows its text; a closed sheet reads nothing.
    photos->failure = ChatMediaError(ChatMediaError::Code::invalidImage);
    view.choose(ChatAttachmentChoice::photo);
    view.photoPicked(sheetID(), QUrl::fromLocalFile(QStringLiteral("/tmp/broken.png")));
    test::drainEvents();
    EXPECT_FALSE(view.attaching());
    EXPECT_EQ(view.error(), ChatMediaError(ChatMediaError::Code::invalidImage).text());
    view.choose(ChatAttachmentChoice::photo);
    const QString closed = sheetID();
    view.sheetClosed(closed);
    // The id was valid until the sheet closed. The picture is not even read: the count of two
    // below stands for the cat and for the one that did not decode.
    view.photoPicked(closed, QUrl::fromLocalFile(QStringLiteral("/tmp/late.png")));
    test::drainEvents();
    EXPECT_EQ(photos->read.size(), 2u);
}

// MARK: - The photo desk

ChatPickedPhoto pickedPhoto() {
    // A picked photo has two sides, the draft that can be sent and the pixels for the sheet. The
    // image is filled because a new QImage has undefined content.
    ChatPickedPhoto picked;
    picked.plain = photoDraft();
    picked.pixels = QImage(8, 6, QImage::Format_RGB32);
    picked.pixels.fill(Qt::gray);
    return picked;
}

// Works with the real photo desk, where the tests above use one that just notes its calls. Here a
// pick makes an actual draft, and the sheet follows that draft.
class ConversationPhotoTest : public ConversationAttachmentTest {
protected:
    ConversationPhotoTest() {
        view.setCamera(camera);
        view.setPhotoDesk(desk);
        QImage frame(8, 6, QImage::Format_RGB32);
        frame.fill(Qt::darkGray);
        // A fixed frame takes the place of a device, so that the camera sheet can open on a
        // machine without a camera.
        view.setStillFrames(StillFrameSource::synthetic(frame));
        box->records = {test::incoming(1, "hi")};
    }
    std::string sheet() const { return view.attachmentSheet() ? view.attachmentSheet()->name() : std::string(); }
    QString sheetID() const {
        return view.attachmentSheet() ? QString::fromStdString(view.attachmentSheet()->id().text()) : QString();
    }
    // Opens the library and returns the sheet's id, which an outcome must carry to be accepted.
    // The picker exists while this sheet is open.
    QString libraryOpened() {
        view.choose(ChatAttachmentChoice::photo);
        EXPECT_EQ(sheet(), "photo");
        EXPECT_NE(view.photoPicker(), nullptr);
        return sheetID();
    }
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<ChatPhotoDesk> desk = std::make_shared<ChatPhotoDesk>();
};

TEST_F(ConversationPhotoTest, APickStartsADraftAndShowsThePhotoSheet) {
    open();
    const QString library = libraryOpened();
    view.pickedPhoto(pickedPhoto(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(sheet(), "photo") << "an outcome for another sheet is dropped";
    EXPECT_EQ(desk->draftObject(), nullptr);

    // Set beforehand, so that the check below shows that starting a draft clears it.
    desk->setLost(true);
    view.pickedPhoto(pickedPhoto(), library);
    ASSERT_NE(desk->draft(QStringLiteral("bob")), nullptr);
    EXPECT_FALSE(desk->lost());
    // The pick moves the conversation from the library to the editor without a state in between
    // that shows no sheet. The picker goes with the library.
    EXPECT_EQ(sheet(), "editor");
    EXPECT_EQ(view.photoDraft(), desk->draftObject());
    EXPECT_EQ(view.photoPicker(), nullptr);
    EXPECT_TRUE(files->made.empty()) << "nothing is sent before the sheet sends";

    // The sheet sends through the conversation; once queued the desk lets
    // go and the sheet closes.
    view.sendPhoto(view.photoDraft());
    test::drainEvents();
    ASSERT_EQ(files->made.size(), 1u);
    EXPECT_EQ(files->made[0].name, "Фото.jpg");
    EXPECT_EQ(files->made[0].peer, "bob");
    // The editor stays while the send is held, so a failure would still find the draft there. It
    // closes once the record is placed.
    EXPECT_EQ(sheet(), "editor");
    files->release(test::recordID(4));
    test::drainEvents();
    EXPECT_EQ(desk->draftObject(), nullptr);
    EXPECT_EQ(sheet(), "");
    EXPECT_EQ(view.photoDraft(), nullptr);
}

TEST_F(ConversationPhotoTest, CancelsAndErrorsCloseTheSheetWithTheirText) {
    struct Case {
        const char* title;
        // An empty optional is a cancel. An outcome holds either a photo, as in the other tests,
        // or the error, as here.
        std::optional<ChatPhotoOutcome> outcome;
        std::string error;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, ""},
        {"not a picture", ChatPhotoOutcome(std::make_exception_ptr(ChatMediaError(ChatMediaError::Code::invalidImage))),
         ChatMediaError(ChatMediaError::Code::invalidImage).text()},
        {"no text of its own", ChatPhotoOutcome(std::make_exception_ptr(std::runtime_error("disk"))),
         "Не удалось добавить вложение."},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString library = libraryOpened();
        view.pickedPhoto(c.outcome, library);
        EXPECT_EQ(sheet(), "");
        EXPECT_EQ(view.error().value_or(""), c.error);
        EXPECT_EQ(desk->draftObject(), nullptr);
    }

    // An outcome after the screen left is dropped.
    const QString library = libraryOpened();
    // The id still belongs to the last sheet that was opened, so it is leaving the screen that
    // makes the outcome void.
    view.gone();
    view.pickedPhoto(pickedPhoto(), library);
    EXPECT_EQ(desk->draftObject(), nullptr);
}

TEST_F(ConversationPhotoTest, TheCameraSheetHasItsCameraAndReportsLikeThePicker) {
    open();
    view.choose(ChatAttachmentChoice::camera);
    test::drainEvents();
    ASSERT_TRUE(camera->answer(true));
    test::drainEvents();
    ASSERT_EQ(sheet(), "camera");
    ASSERT_NE(view.stillCamera(), nullptr);
    // Camera and picker exclude each other: each exists only while its own sheet is open. The
    // outcome is reported through the same call and leads to the same editor.
    EXPECT_EQ(view.photoPicker(), nullptr);
    view.pickedPhoto(pickedPhoto(), sheetID());
    EXPECT_EQ(sheet(), "editor");
    EXPECT_EQ(view.stillCamera(), nullptr);
    EXPECT_NE(desk->draft(QStringLiteral("bob")), nullptr);
}

TEST_F(ConversationPhotoTest, TheSheetComesBackForThisPeersDraftAndGoesWithIt) {
    // The draft is on the desk before the screen opens, and opening the screen by itself looks for
    // one. It belongs to another chat, so even the tick brings no sheet.
    desk->start(pickedPhoto(), QStringLiteral("carol"));
    open();
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(sheet(), "") << "another peer's draft";

    view.gone();
    test::drainEvents();
    desk->start(pickedPhoto(), QStringLiteral("bob"));
    open();
    EXPECT_EQ(sheet(), "") << "not before 0.7 s";
    // Ends the wait of 0.7 s that started when the screen was shown.
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(sheet(), "editor");
    EXPECT_EQ(view.photoDraft(), desk->draftObject());

    // The desk letting go closes the photo sheet, and only that sheet.
    desk->drop();
    EXPECT_EQ(sheet(), "");
    desk->start(pickedPhoto(), QStringLiteral("bob"));
    view.choose(ChatAttachmentChoice::canvas);
    ASSERT_EQ(sheet(), "drawing");
    // The drawing had taken the editor's place on the screen, although the draft was still on the
    // desk. Dropping the draft must not close a sheet that does not show it.
    desk->drop();
    EXPECT_EQ(sheet(), "drawing");
}

TEST_F(ConversationPhotoTest, TheScreenHostsThePhotoSheetAndTheCamera) {
    open();
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    EXPECT_FALSE(window->shows(QStringLiteral("photo-sheet")));

    desk->start(pickedPhoto(), QStringLiteral("bob"));
    // The screen is already open, so the return of the draft is asked for here instead of by
    // showing it.
    view.showPhotoSoon();
    test::drainEvents();
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(sheet(), "editor");
    ASSERT_TRUE(window->shows(QStringLiteral("photo-sheet")));
    window->expectDrawn("photo-sheet");
    desk->drop();
    test::drainEvents();
    EXPECT_FALSE(window->shows(QStringLiteral("photo-sheet")));

    view.choose(ChatAttachmentChoice::camera);
    test::drainEvents();
    ASSERT_TRUE(camera->answer(true));
    test::drainEvents();
    ASSERT_TRUE(window->shows(QStringLiteral("photo-camera")));
    // The click goes through the sheet to the view: the view's sheet is gone as soon as the click
    // returns, and the camera with it.
    window->click(QStringLiteral("photo-camera-cancel"));
    EXPECT_EQ(sheet(), "");
    EXPECT_FALSE(window->shows(QStringLiteral("photo-camera")));
}

// Each sheet of the screen lies in the private wrapper: covered by "QEL"
// and out of reach while the app is not in front.
TEST_F(ConversationPhotoTest, EverySheetIsCoveredWhileTheAppIsNotInFront) {
    open();
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    // Takes the sheet from its loader and checks both states of the wrapper: uncovered and enabled
    // at first, then covered and disabled. The sheet is not made active again, as each call gets a
    // sheet that was opened anew.
    const auto expectPrivate = [&](const char* host, const char* content) {
        SCOPED_TRACE(host);
        QQuickItem* loader = window->item(QString::fromLatin1(host));
        ASSERT_NE(loader, nullptr);
        auto* sheet = loader->property("item").value<QQuickItem*>();
        ASSERT_NE(sheet, nullptr);
        auto* cover = sheet->findChild<QQuickItem*>(QStringLiteral("private-sheet-cover"));
        auto* inner = sheet->findChild<QQuickItem*>(QString::fromLatin1(content));
        ASSERT_NE(cover, nullptr) << "no private wrapper";
        ASSERT_NE(inner, nullptr);
        EXPECT_FALSE(cover->isVisible());
        EXPECT_TRUE(inner->isEnabled());
        // Stands for the app losing the front, which an offscreen test cannot bring about by
        // itself.
        sheet->setProperty("active", false);
        EXPECT_TRUE(cover->isVisible());
        EXPECT_FALSE(inner->isEnabled());
    };

    desk->start(pickedPhoto(), QStringLiteral("bob"));
    view.showPhotoSoon();
    test::drainEvents();
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(sheet(), "editor");
    expectPrivate("conversation-photo", "photo-sheet");
    desk->drop();
    test::drainEvents();

    view.choose(ChatAttachmentChoice::camera);
    test::drainEvents();
    ASSERT_TRUE(camera->answer(true));
    test::drainEvents();
    ASSERT_EQ(sheet(), "camera");
    expectPrivate("conversation-camera", "photo-camera");
    view.sheetClosed(sheetID());
    test::drainEvents();

    view.choose(ChatAttachmentChoice::canvas);
    test::drainEvents();
    ASSERT_EQ(sheet(), "drawing");
    expectPrivate("conversation-drawing", "drawing-sheet");
    view.sheetClosed(sheetID());
    test::drainEvents();
}

// While a sheet lies over the conversation, assistive technology reaches
// the sheet only: the conversation's controls under it are out of the tree
// and come back when the sheet goes.
TEST_F(ConversationPhotoTest, EverySheetHidesTheConversationFromAccessibility) {
    // Turned on before the window is built, so that its items are in the accessibility tree from
    // the start.
    test::accessibilityOn();
    open();
    auto window = std::make_unique<ConversationWindow>(view);
    ASSERT_TRUE(window->ready) << window->errors.toStdString();
    test::drainEvents();
    QQuickItem* attach = window->item(QStringLiteral("conversation-attach"));
    ASSERT_NE(attach, nullptr);
    // The starting point: without it, the button being out of reach under a sheet would prove
    // nothing.
    ASSERT_TRUE(test::reachable(window->window, attach));

    // How to open a sheet, the item that hosts it and how to close it. The photo goes through the
    // desk and its wait, the camera through the question for access, and the drawing opens
    // directly.
    struct Case {
        const char* name;
        std::function<void()> show;
        QString host;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"photo",
         [&] {
             desk->start(pickedPhoto(), QStringLiteral("bob"));
             view.showPhotoSoon();
             test::drainEvents();
             clock->tick();
             test::drainEvents();
         },
         QStringLiteral("conversation-photo"), [&] { desk->drop(); }},
        {"camera",
         [&] {
             view.choose(ChatAttachmentChoice::camera);
             test::drainEvents();
             ASSERT_TRUE(camera->answer(true));
         },
         QStringLiteral("conversation-camera"), [&] { view.sheetClosed(sheetID()); }},
        {"drawing", [&] { view.choose(ChatAttachmentChoice::canvas); }, QStringLiteral("conversation-drawing"),
         [&] { view.sheetClosed(sheetID()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        test::drainEvents();
        ASSERT_NE(sheet(), "");
        QQuickItem* host = window->item(c.host);
        ASSERT_NE(host, nullptr);
        auto* shown = host->property("item").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr);
        test::drainEvents();
        // The sheet has to be reachable itself. A tree that lost everything would also hide the
        // attach button and would pass the next check.
        EXPECT_GT(test::reachableUnder(window->window, shown), 0) << "the sheet's own controls";
        EXPECT_FALSE(test::reachable(window->window, attach)) << "the attach button under the sheet";
        c.close();
        test::drainEvents();
        ASSERT_EQ(sheet(), "");
        EXPECT_TRUE(test::reachable(window->window, attach)) << "the attach button after the sheet";
    }
}

// The picture viewer opened from the user's own photo, turned by drags both
// ways and by the arrow keys and closed, leaves the composer as it was: no
// reply to that photo (or any other) that nobody chose.
TEST_F(ConversationCardRender, ThePictureViewerLeavesTheReplyTargetAlone) {
    box->records = {fileRecord(1, RecordDirection::outgoing, "Первое.jpg", MessageStatus::delivered),
                    fileRecord(2, RecordDirection::outgoing, "Второе.png", MessageStatus::delivered),
                    test::incoming(3, "красиво")};
    // Each picture needs an info that calls it a ready image and bytes that really decode, since
    // the viewer draws them. One lies across and one stands upright, in two formats.
    for (const std::uint8_t n : {std::uint8_t{1}, std::uint8_t{2}}) {
        ClassicAttachmentInfo picture = info(n == 1 ? "Первое.jpg" : "Второе.png", 40'000, true);
        picture.kind = "image";
        files->infos[test::recordID(n)] = picture;
        const QByteArray encoded = test::encoded(test::gradient(n == 1 ? 640 : 480, n == 1 ? 480 : 640),
                                                 n == 1 ? "jpeg" : "png");
        files->plain[test::recordID(n)] = Bytes(encoded.begin(), encoded.end());
    }
    auto window = render();
    ASSERT_TRUE(window->ready);
    test::drainEvents();
    ASSERT_FALSE(view.replyTo());
    ASSERT_FALSE(window->shows(QStringLiteral("conversation-banner")));

    auto* open = qobject_cast<QQuickItem*>(window->inside(hexName("bubble-", 1), QStringLiteral("attachment-card-open")));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return open->isVisible(); }, std::chrono::seconds(5)));
    // Worked out once and used again for the second opening, which expects the row to be at the
    // same place after the viewer has closed.
    const QPoint tap = open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint();
    QTest::mouseClick(&window->window, Qt::LeftButton, Qt::NoModifier, tap);
    ChatAttachmentCard* card = transcript->cardOf(test::recordID(1));
    ASSERT_NE(card, nullptr);
    // Two and not three: the text record is no part of the album.
    ASSERT_TRUE(test::waitUntil([&] { return window->text(QStringLiteral("attachment-viewer-counter")) == QString::fromUtf8("1 из 2"); },
                                std::chrono::seconds(5)))
        << "the viewer did not open on the album";
    window->expectDrawn("viewer-own-photo");

    QQuickItem* picture = window->item(QStringLiteral("attachment-viewer-picture"));
    ASSERT_NE(picture, nullptr);
    const QPoint centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint();
    // Moves in twelve steps with 16 ms between them, as a hand would, and drains after each so
    // that the viewer sees the way and not just its end. From 120 to -120 every step is 20 to the
    // left: 100, 80 and so on down to -120.
    const auto drag = [&](int from, int to) {
        QTest::mousePress(&window->window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(from, 0));
        for (int step = 1; step <= 12; ++step) {
            QTest::mouseMove(&window->window, centre + QPoint(from + (to - from) * step / 12, 0), 16);
            test::drainEvents();
        }
        QTest::mouseRelease(&window->window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(to, 0), 16);
    };
    // The counter reads `text` and the picture has come to rest.
    const auto counterBecomes = [&](const char* text) {
        // The text alone is not enough, since it may change while the picture is still sliding.
        // The next gesture must begin with the turn over and the picture less than half a pixel
        // from its place.
        return test::waitUntil(
            [&] {
                QObject* viewer = card->viewer();
                QQuickItem* shown = window->item(QStringLiteral("attachment-viewer-picture"));
                return window->text(QStringLiteral("attachment-viewer-counter")) == QString::fromUtf8(text) &&
                       viewer != nullptr && !viewer->property("turning").toBool() && shown != nullptr &&
                       std::abs(shown->x()) < 0.5;
            },
            std::chrono::seconds(5));
    };
    drag(120, -120);
    ASSERT_TRUE(counterBecomes("2 из 2")) << "the drag to the left did not turn the album";
    // A shorter drag back (a long one to the right closes the viewer).
    drag(-60, 60);
    ASSERT_TRUE(counterBecomes("1 из 2")) << "the drag to the right did not turn the album";
    QTest::keyClick(&window->window, Qt::Key_Right);
    ASSERT_TRUE(counterBecomes("2 из 2"));
    QTest::keyClick(&window->window, Qt::Key_Left);
    ASSERT_TRUE(counterBecomes("1 из 2"));

    // The item of the viewer may still be closing after the click, so the test waits until the
    // card has no viewer before it looks at the composer.
    window->click(QStringLiteral("attachment-viewer-close"));
    ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }, std::chrono::seconds(5)));
    test::drainEvents();
    EXPECT_FALSE(view.replyTo()) << "the viewer left a reply to record "
                                 << (view.replyTo() ? QByteArray(reinterpret_cast<const char*>(view.replyTo()->id.data()), 16)
                                                          .toHex()
                                                          .toStdString()
                                                    : std::string());
    EXPECT_FALSE(window->shows(QStringLiteral("conversation-banner")));
    window->expectDrawn("viewer-closed");

    // Opened again and closed by the long drag to the right: still no reply.
    QTest::mouseClick(&window->window, Qt::LeftButton, Qt::NoModifier, tap);
    ASSERT_TRUE(counterBecomes("1 из 2")) << "the viewer did not open again";
    // 300 to the right, against the 120 that turned the album back above. The length of the drag
    // decides between turning and closing.
    drag(-150, 150);
    ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }, std::chrono::seconds(5)))
        << "the long drag did not close the viewer";
    test::drainEvents();
    EXPECT_FALSE(view.replyTo()) << "the closing drag left a reply";
    EXPECT_FALSE(window->shows(QStringLiteral("conversation-banner")));
}

TEST_F(ConversationCardRender, CardsGetThePagesPicturesAndTheDeletionSerial) {
    box->records = {fileRecord(1, RecordDirection::incoming, "a.jpg"), test::incoming(2, "words"),
                    fileRecord(3, RecordDirection::outgoing, "b.png", MessageStatus::sent)};
    // Both infos have the kind "file" from info(). The pictures are expected in the album all the
    // same.
    files->infos[test::recordID(1)] = info("a.jpg", 10, true);
    files->infos[test::recordID(3)] = info("b.png", 20, true);
    auto window = render();
    ASSERT_TRUE(window->ready);
    ASSERT_NE(transcript, nullptr);
    for (const std::uint8_t n : {std::uint8_t{1}, std::uint8_t{3}}) {
        // Converted because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(n));
        ChatAttachmentCard* card = transcript->cardOf(test::recordID(n));
        ASSERT_NE(card, nullptr);
        std::vector<Bytes> ids;
        for (const StoredMessage& r : card->album()) ids.push_back(r.id);
        // Each card holds the same album, in the order of the page, with its own record in it and
        // the text record left out.
        EXPECT_EQ(ids, (std::vector<Bytes>{test::recordID(1), test::recordID(3)}));
        EXPECT_EQ(card->deletions(), 0u);
    }
    // Set once on the view and expected on both cards, which were made before the number changed.
    view.setDeletionSerial(4);
    test::drainEvents();
    EXPECT_EQ(transcript->cardOf(test::recordID(1))->deletions(), 4u);
    EXPECT_EQ(transcript->cardOf(test::recordID(3))->deletions(), 4u);
}

}  // namespace
}  // namespace qel::testing

#include "ConversationAttachmentTests.moc"
