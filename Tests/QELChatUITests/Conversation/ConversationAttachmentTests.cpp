// Attachments in the conversation: a file record's bubble holds its card
// (drawn offscreen, exact texts by object name, dropped with its row), the
// attach button opens the chooser, and a picked file is queued through the
// attachment mailbox with its name, reply rule, progress row and failures.

#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "Records.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The attachment side of the mailbox: states by record id, every call
// counted, and sends held until the test answers them.
class FakeFiles final : public ChatAttachmentMailbox {
public:
    std::map<Bytes, std::optional<ClassicAttachmentInfo>> infos;
    std::vector<Bytes> downloads, retries;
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
    asio::awaitable<Bytes> attachmentBytes(StoredMessage) override {
        throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        co_return Bytes{};
    }
    asio::awaitable<void> downloadAttachment(StoredMessage row) override {
        downloads.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> retryAttachment(StoredMessage row) override {
        retries.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> exportAttachment(StoredMessage, std::filesystem::path) override { co_return; }
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                          std::optional<Bytes> replyTo) override {
        sent.push_back({std::move(file), std::move(name), std::move(peer), std::move(replyTo)});
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    bool release(Bytes id) { return sending_.resume(std::move(id)); }
    template <typename E>
    bool refuse(E error) {
        return sending_.fail(std::make_exception_ptr(std::move(error)));
    }

private:
    Continuation<Bytes> sending_;
};

class StillPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(false); }
};

ClassicAttachmentInfo info(std::string name, std::int64_t size, bool ready) {
    ClassicAttachmentInfo value;
    value.name = std::move(name);
    value.size = size;
    value.kind = "file";
    value.ready = ready;
    return value;
}

StoredMessage fileRecord(std::uint8_t n, RecordDirection direction, std::string name,
                         MessageStatus status = MessageStatus::received) {
    StoredMessage record = test::record(n, direction, std::move(name), "file");
    record.status = status;
    return record;
}

QString hexName(const char* prefix, std::uint8_t n) {
    const Bytes id = test::recordID(n);
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id.data()), 16).toHex());
}

class ConversationAttachmentTest : public ::testing::Test {
protected:
    ConversationAttachmentTest() { view.setAttachments(files); }
    ~ConversationAttachmentTest() override {
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        files->refuse(std::runtime_error("end"));
        test::drainEvents();
    }
    void open() {
        view.shown();
        test::drainEvents();
    }
    void poll() {
        clock->tick();
        test::drainEvents();
    }
    QString request() const { return view.fileRequest() ? view.fileRequest()->toString(QUuid::WithoutBraces) : QString(); }
    // A file request answered with a picked local file.
    void pick(const std::string& path) {
        view.choose(ChatAttachmentChoice::file);
        view.filePicked(request(), QUrl::fromLocalFile(QString::fromStdString(path)));
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
};

// MARK: - The card in the bubble

class ConversationCardRender : public ConversationAttachmentTest {
protected:
    std::unique_ptr<ConversationWindow> render() {
        auto window = std::make_unique<ConversationWindow>(view);
        EXPECT_TRUE(window->ready) << window->errors.toStdString();
        // The test answers the file requests in the dialog's place.
        window->window.rootObject()->setProperty("fileDialogs", false);
        transcript = window->window.rootObject()->findChild<ClassicChatTranscript*>();
        EXPECT_NE(transcript, nullptr);
        if (transcript != nullptr) {
            ChatAttachmentCardServices services;
            services.clock = clock;
            transcript->setCardServices(services);
            transcript->setNetworkPath(std::make_unique<StillPath>());
        }
        open();
        return window;
    }
    ClassicChatTranscript* transcript = nullptr;
};

TEST_F(ConversationCardRender, FileBubblesHoldTheirCardsWithExactTexts) {
    box->records = {fileRecord(1, RecordDirection::incoming, "report.pdf"), test::outgoing(2, "plain words"),
                    fileRecord(3, RecordDirection::outgoing, "photo.jpg", MessageStatus::failed),
                    fileRecord(4, RecordDirection::outgoing, "notes.txt", MessageStatus::sent)};
    files->infos[test::recordID(1)] = info("report.pdf", 1536, false);
    files->infos[test::recordID(3)] = info("photo.jpg", 1572864, false);
    files->infos[test::recordID(4)] = info("notes.txt", 1023, true);
    auto window = render();
    ASSERT_TRUE(window->ready);
    test::drainEvents();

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
    QPointer<ChatAttachmentCard> first = transcript->cardOf(test::recordID(1));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(transcript->cardOf(test::recordID(2)), nullptr);

    // The record goes from the page and a new file record comes.
    box->records = {test::incoming(2, "hello"), fileRecord(5, RecordDirection::incoming, "b.bin")};
    files->infos[test::recordID(5)] = info("b.bin", 20, false);
    poll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::drainEvents();
    EXPECT_TRUE(first.isNull()) << "the card of a row that went is dropped";
    EXPECT_EQ(transcript->cardOf(test::recordID(1)), nullptr);
    ASSERT_NE(transcript->cardOf(test::recordID(5)), nullptr);
    EXPECT_EQ(window->textInside(hexName("bubble-", 5), QStringLiteral("attachment-card-name")), QStringLiteral("b.bin"));

    // The same record on the next page keeps its card.
    QPointer<ChatAttachmentCard> kept = transcript->cardOf(test::recordID(5));
    poll();
    EXPECT_EQ(transcript->cardOf(test::recordID(5)), kept.data());
    EXPECT_FALSE(kept.isNull());
}

TEST_F(ConversationCardRender, WithoutTheAttachmentMailboxAFileShowsItsName) {
    view.setAttachments(nullptr);
    box->records = {fileRecord(1, RecordDirection::incoming, "report.pdf")};
    auto window = render();
    ASSERT_TRUE(window->ready);
    EXPECT_EQ(window->inside(hexName("bubble-", 1), QStringLiteral("attachment-card")), nullptr);
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("bubble-text")), QStringLiteral("report.pdf"));
    EXPECT_FALSE(window->item(QStringLiteral("conversation-attach"))->isEnabled());

    // The mailbox arriving later gives the shown row its card.
    files->infos[test::recordID(1)] = info("report.pdf", 1024, false);
    view.setAttachments(files);
    test::drainEvents();
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("attachment-card-name")),
              QStringLiteral("report.pdf"));
    EXPECT_EQ(window->textInside(hexName("bubble-", 1), QStringLiteral("attachment-card-size")), QStringLiteral("1 КБ"));
}

TEST_F(ConversationCardRender, TheAttachButtonOpensTheChooserAndAFileChoiceRaisesARequest) {
    box->records = {test::incoming(1, "hi")};
    auto window = render();
    ASSERT_TRUE(window->ready);
    EXPECT_FALSE(window->shows(QStringLiteral("attachment-chooser")));
    window->click(QStringLiteral("conversation-attach"));
    ASSERT_TRUE(window->shows(QStringLiteral("attachment-chooser")));
    EXPECT_EQ(window->text(QStringLiteral("attachment-chooser-title")), QStringLiteral("Добавить вложение"));
    window->expectDrawn("chooser");

    window->click(QStringLiteral("attachment-choice-0"));
    EXPECT_FALSE(window->shows(QStringLiteral("attachment-chooser")));
    ASSERT_TRUE(view.fileRequest());

    // The picked file is being queued: the screen says so, and the button rests.
    view.filePicked(request(), QUrl::fromLocalFile(QStringLiteral("/home/alice/Документы/отчёт.pdf")));
    test::drainEvents();
    EXPECT_TRUE(window->shows(QStringLiteral("conversation-attaching")));
    EXPECT_EQ(window->text(QStringLiteral("conversation-attaching")), QStringLiteral("Добавляем вложение…"));
    EXPECT_FALSE(window->item(QStringLiteral("conversation-attach"))->isEnabled());
    window->expectDrawn("attaching");
    files->release(test::recordID(9));
    test::drainEvents();
    EXPECT_FALSE(window->shows(QStringLiteral("conversation-attaching")));
    EXPECT_TRUE(window->item(QStringLiteral("conversation-attach"))->isEnabled());

    // Cancelling the chooser closes it and asks for nothing.
    window->click(QStringLiteral("conversation-attach"));
    ASSERT_TRUE(window->shows(QStringLiteral("attachment-chooser")));
    window->click(QStringLiteral("attachment-chooser-cancel"));
    EXPECT_FALSE(window->shows(QStringLiteral("attachment-chooser")));
    EXPECT_FALSE(view.fileRequest());
    EXPECT_EQ(files->sent.size(), 1u);
}

// MARK: - Importing a picked file

TEST_F(ConversationAttachmentTest, APickedFileIsQueuedUnderItsOwnNameAndPlaced) {
    box->records = {test::incoming(1, "hi")};
    open();
    const std::size_t reads = box->historyReads.size();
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

TEST_F(ConversationAttachmentTest, TheChooserAnswers) {
    box->records = {test::incoming(1, "hi")};
    open();

    // A late answer to an older request changes nothing.
    view.choose(ChatAttachmentChoice::file);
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
    view.filePicked(request(), QUrl(QStringLiteral("https://example.org/x.bin")));
    EXPECT_EQ(view.error(), std::string("Не удалось выбрать файл."));
    EXPECT_TRUE(files->sent.empty());

    // A failed chooser and an empty pick.
    view.choose(ChatAttachmentChoice::file);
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
        view.setReconnecting(false);
        view.setChangedKey(false);
        test::drainEvents();
    }
}

TEST_F(ConversationAttachmentTest, TheReplyRule) {
    box->records = {test::incoming(1, "first"), test::incoming(2, "second")};
    open();
    const StoredMessage first = box->records[0];
    const StoredMessage second = box->records[1];

    // The banner's record is answered and the banner goes once placed.
    view.setReplyTo(first);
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
    files->release(test::recordID(9));
    test::drainEvents();
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, second.id);

    // While an edit is open the file answers nothing and the banner stays.
    view.setEditing(ClassicEditDraft{first, "edited"});
    pick("/tmp/c.bin");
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
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        open();
        pick("/tmp/a.bin");
        ASSERT_TRUE(view.attaching());
        view.gone();
        EXPECT_FALSE(view.attaching());
        if (succeeds) files->release(test::recordID(4));
        else files->refuse(ClassicAttachmentError(ClassicAttachmentError::Code::tooLarge));
        test::drainEvents();
        EXPECT_FALSE(view.error());
        EXPECT_FALSE(view.revealOwn());
        EXPECT_FALSE(view.attaching());
    }
}

}  // namespace
}  // namespace qel::testing
