// The call face covering the app, as the conversation hears it: every part
// of the screen that reads it (the sheets and the file chooser, the tasks
// of attachments, photos and deletions, the delete question, the photo
// sheet's return, dictation, the attachment cards of the transcript and the
// transcript's capture shield), each with what it does while the face
// covers the app and once the face has gone. Then the list in which the
// attachment cards measure their visible band, what follows a sheet going
// away or the attachment mailbox being replaced, drawing on a picture
// from a card's viewer, and reduced motion reaching the attach button and
// the viewer's curtain.

#include "ConversationRender.h"
#include "FakeConversationActions.h"
#include "FakeConversationMailbox.h"
#include "QELActor/Actor.h"
#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Attachments/ChatPictureCurtainState.h"
#include "QELChatUI/Attachments/ChatPictureDecoder.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Shell/ChatCaptureMonitor.h"
#include "QELChatUI/Shell/ChatCaptureProtected.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "Records.h"
#include "../Attachments/PictureFixtures.h"
#include "../Speech/FakeSpeechMailbox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using test::incoming;
using test::outgoing;
using test::recordID;

// The attachment side of the mailbox: states and bytes by record id, the
// calls recorded, and file sends held until the test lets them go.
class Files final : public ChatAttachmentMailbox {
public:
    // A record with no entry here reads as having no attachment state at all (nullopt), which is
    // different from an entry whose ready flag is false.
    std::map<Bytes, ClassicAttachmentInfo> infos;
    std::map<Bytes, Bytes> bytes;
    // Counts reads of the state whether or not the record is known. The exporter case compares it
    // before and after a save, to see that the card asks the mailbox again.
    int stateReads = 0;
    std::vector<Bytes> downloads;
    int sent = 0;

    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override {
        ++stateReads;
        const auto found = infos.find(row.id);
        co_return found == infos.end() ? std::nullopt : std::optional(found->second);
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        const auto found = bytes.find(row.id);
        // Thrown inside the coroutine, so the error reaches whoever awaits the bytes, as a mailbox
        // error and not as an empty result.
        if (found == bytes.end()) throw ClassicAttachmentError(ClassicAttachmentError::Code::unavailable);
        co_return found->second;
    }
    asio::awaitable<void> downloadAttachment(StoredMessage row) override {
        downloads.push_back(row.id);
        co_return;
    }
    asio::awaitable<void> retryAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override {
        // Unlike attachmentBytes, an unknown id ends in std::out_of_range from at(), so a test
        // that saves a card must fill bytes for it first. The reference stays valid because
        // nothing suspends before the write.
        const Bytes& plain = bytes.at(row.id);
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is complete on disk before the awaiting card goes on.
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
        co_return;
    }
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path, std::string, std::string,
                                          std::optional<Bytes>) override {
        // Counted before the suspension, so a send that is still held already shows as 1. Both
        // overloads add to the same counter.
        ++sent;
        // The send parks its continuation in sending_ and stays suspended until release() is
        // called. There is one slot, shared by both overloads: a second send started meanwhile
        // would replace the first, so a test holds one send at a time.
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    asio::awaitable<Bytes> sendAttachment(PlainBytes, std::string, std::string, std::optional<Bytes>, std::string,
                                          std::optional<Bytes>) override {
        ++sent;
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    // The id given here becomes the result of the held sendAttachment. The teardown of Stage calls
    // this too, whether or not a send is waiting, and ignores the returned flag.
    bool release(Bytes id) { return sending_.resume(std::move(id)); }

private:
    Continuation<Bytes> sending_;
};

// Reports false once, from inside start(), and keeps no callback, so the network path cannot
// change in the middle of a test.
class FixedPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(false); }
};

// Decodes within the awaiting coroutine and never suspends, so there is no worker thread whose
// late result a drain of the event loop could miss.
class HereDecoder final : public ChatPictureDecoder {
public:
    asio::awaitable<QImage> decode(QByteArray data, int side, bool isThumbnail) override {
        co_return ChatAttachmentMedia::image(data, side, isThumbnail);
    }
};

// A camera that exists but whose access question stays open: requestVideo() counts itself, then
// waits until the test calls answer(). That gap is where the call face can come between the
// question and its answer.
class AskedCamera final : public ChatCameraAccess {
public:
    int asked = 0;
    bool hasCamera() override { return true; }
    asio::awaitable<bool> requestVideo() override {
        ++asked;
        auto install = [this](Continuation<bool> c) { answer_ = std::move(c); };
        co_return co_await suspend<bool>(std::move(install));
    }
    bool answer(bool granted) { return answer_.resume(granted); }

private:
    Continuation<bool> answer_;
};

// Showing a draft is only recorded and the draft stays in the set, so a second showing would add a
// second entry. Tests compare the whole list with one "bob", which also proves that it was shown
// just once.
class DraftDesk final : public ConversationPhotoDesk {
public:
    std::set<std::string> drafts;
    std::vector<std::string> shown;
    bool holdsDraft(const std::string& peer) override { return drafts.contains(peer); }
    void showDraft(const std::string& peer) override { shown.push_back(peer); }
};

// Screenshots taken when the test says.
class Shots final : public ChatCaptureSignals {
public:
    bool captured() const override { return false; }
};

StoredMessage fileRecord(std::uint8_t n, std::string name) {
    StoredMessage record = test::record(n, RecordDirection::incoming, std::move(name), "file");
    record.status = MessageStatus::received;
    return record;
}

// Ready from the start, so a card can open or save without a download first. The size is whatever
// the caller states and is not measured from the bytes.
ClassicAttachmentInfo readyInfo(std::string name, std::string kind, std::int64_t size) {
    ClassicAttachmentInfo info;
    info.name = std::move(name);
    info.kind = std::move(kind);
    info.size = size;
    info.ready = true;
    return info;
}

// One conversation with everything that hears the call face: the
// attachment mailbox and its cards, the camera, the photo desk, the
// message actions and their delete switch, the speech desk, all drawn.
struct Stage {
    Stage() {
        // The monitor is shared by the whole process, so the fake signals are put in place before
        // the window is built, and the destructor must take them out again before shots dies.
        ChatCaptureMonitor::shared().useSignals(&shots);
        view.setAttachments(files);
        view.setCamera(camera);
        view.setPhotoDesk(desk);
        view.setActions(actions);
        view.setDeletion(&deletion, "alice");
        view.setSpeech(&speech, nullptr, speechBox, QStringLiteral("speech.example"), {});
        // The cases count on these numbers: 1 is an incoming text, 2 an outgoing one, 3 a picture
        // whose card opens a viewer and 4 a plain file whose card is saved. The infos and bytes
        // below must use the same ids.
        box->records = {incoming(1, "hi"), outgoing(2, "mine"), fileRecord(3, "p.png"), fileRecord(4, "notes.txt")};
        files->infos[recordID(3)] = readyInfo("p.png", "image", 200);
        // The picture is a real PNG of 30 by 20, because HereDecoder truly decodes it. The drawing
        // test later expects exactly this size from the canvas base.
        files->bytes[recordID(3)] = toBytes(test::encoded(test::gradient(30, 20), "png"));
        files->infos[recordID(4)] = readyInfo("notes.txt", "file", 5);
        files->bytes[recordID(4)] = Bytes{'n', 'o', 't', 'e', 's'};
        window = std::make_unique<ConversationWindow>(view);
        EXPECT_TRUE(window->ready) << window->errors.toStdString();
        // A constructor cannot use the ASSERT macros, so it records the failure and stops here.
        // That is why tests check window->ready themselves right after making a Stage.
        if (!window->ready) return;
        window->window.rootObject()->setProperty("fileDialogs", false);
        transcript = window->window.rootObject()->findChild<ClassicChatTranscript*>();
        EXPECT_NE(transcript, nullptr);
        if (transcript != nullptr) {
            // The services go in before view.shown(), so the screen starts its work with the test
            // clock, the inline decoder and the temporary preview folder. previewRoot is a plain
            // pointer to a member of this Stage, so the window must go before that member does.
            ChatAttachmentCardServices services;
            services.clock = clock;
            services.decoder = std::make_shared<HereDecoder>();
            services.previewRoot = &previews;
            transcript->setCardServices(services);
            transcript->setNetworkPath(std::make_unique<FixedPath>());
        }
        view.shown();
        test::drainEvents();
    }
    // The order matters. The window goes first, while the view it draws still exists; then the
    // view is told it is gone. After that whatever the fakes still hold is let go, and the last
    // drain lets those coroutines finish while mailbox, clock and camera are alive. The shared
    // monitor drops shots last, just before the members are destroyed.
    ~Stage() {
        window.reset();
        test::drainEvents();
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        // Resumes a send that a case left hanging. The id is a filler, since nothing looks at the
        // result any more.
        files->release(Bytes(16, 0xEE));
        camera->answer(false);
        actions->releaseChecks();
        test::drainEvents();
        ChatCaptureMonitor::shared().useSignals(nullptr);
    }
    static Bytes toBytes(const QByteArray& data) { return Bytes(data.begin(), data.end()); }
    // An empty string stands for no sheet, so a case can compare one value both for which sheet is
    // up and for none.
    std::string sheet() const { return view.attachmentSheet() ? view.attachmentSheet()->name() : std::string(); }
    ChatAttachmentCard* card(std::uint8_t n) const { return transcript ? transcript->cardOf(recordID(n)) : nullptr; }
    // The capture state of the transcript area.
    ChatCaptureProtected* shield() {
        // Climbs three parents up from the backdrop to the item that carries the "guard" property.
        // The first two steps are checked before the third is taken. If the nesting in the QML
        // changes, the result is nullptr or a failed cast, and the cases stop at their ASSERT_NE.
        QQuickItem* backdrop = window->item(QStringLiteral("conversation-backdrop"));
        if (backdrop == nullptr || backdrop->parentItem() == nullptr || backdrop->parentItem()->parentItem() == nullptr) {
            return nullptr;
        }
        QQuickItem* container = backdrop->parentItem()->parentItem()->parentItem();
        return container ? qobject_cast<ChatCaptureProtected*>(container->property("guard").value<QObject*>())
                         : nullptr;
    }
    // Ticking lets waits on the fake clock end; the drain then runs what they resume. A check made
    // between the two could still see the old state.
    void tick() {
        clock->tick();
        test::drainEvents();
    }

    // Members are destroyed from the bottom up, so the order below is part of the design: what the
    // view, the cards or the monitor point to stands above its user.
    Shots shots;
    QTemporaryDir folder;
    // Lives inside the temporary folder, so the plain copies made for saving never land in a real
    // preview directory. It needs folder to be constructed already.
    ChatPreviewRoot previews{std::filesystem::path(folder.path().toStdString()) / "qel" / "QELFilePreviews"};
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<Files> files = std::make_shared<Files>();
    std::shared_ptr<AskedCamera> camera = std::make_shared<AskedCamera>();
    std::shared_ptr<DraftDesk> desk = std::make_shared<DraftDesk>();
    std::shared_ptr<test::FakeDeleteClient> client = std::make_shared<test::FakeDeleteClient>();
    // Built from the box of client, so client has to be declared above it. The delete switch below
    // uses the same client, which keeps the message actions and the switch on one fake.
    std::shared_ptr<test::FakeConversationActions> actions =
        std::make_shared<test::FakeConversationActions>(client->box);
    ClassicDeleteSwitch deletion{client};
    std::shared_ptr<FakeSpeechMailbox> speechBox = std::make_shared<FakeSpeechMailbox>();
    Microphone microphone;
    voice::ClassicSpeechDesk speech{std::make_shared<ClassicAudioUse>(), microphone.make(),
                                    [] { return std::make_shared<SpeechRecorder>(); }};
    // Declared after deletion and speech, which it is handed by address, and before window, which
    // draws it.
    ClassicConversationView view{box, "bob", clock};
    std::unique_ptr<ConversationWindow> window;
    ClassicChatTranscript* transcript = nullptr;
};

TEST(ConversationCallFace, EveryHolderObeysTheFaceAndComesBackAfterIt) {
    // One row of the table. The arrange step asserts that the holder is really active, since
    // otherwise the checks under the face would pass with nothing to close.
    struct Case {
        const char* holder;
        std::function<void(Stage&)> arrange;
        std::function<void(Stage&)> covered;  // under the face, with the tries it refuses
        std::function<void(Stage&)> after;    // once the face has gone
    };
    const Case cases[] = {
        {"file chooser",
         [](Stage& s) {
             s.view.choose(ChatAttachmentChoice::file);
             ASSERT_TRUE(s.view.fileRequest());
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.fileRequest());
             // Asking again separates two rules: the open request is withdrawn when the face
             // comes, and a new one is refused while it stays.
             s.view.choose(ChatAttachmentChoice::file);
             EXPECT_FALSE(s.view.fileRequest()) << "no chooser opens under the face";
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.fileRequest());
             EXPECT_EQ(s.files->sent, 0);
         }},
        {"photo library sheet",
         [](Stage& s) {
             s.view.choose(ChatAttachmentChoice::photo);
             ASSERT_EQ(s.sheet(), "photo");
         },
         [](Stage& s) {
             EXPECT_EQ(s.sheet(), "");
             EXPECT_EQ(s.view.photoPicker(), nullptr);
             s.view.choose(ChatAttachmentChoice::photo);
             EXPECT_EQ(s.sheet(), "");
         },
         [](Stage& s) { EXPECT_EQ(s.sheet(), ""); }},
        {"drawing sheet",
         [](Stage& s) {
             s.view.openDrawing();
             ASSERT_EQ(s.sheet(), "drawing");
         },
         [](Stage& s) {
             EXPECT_EQ(s.sheet(), "");
             EXPECT_EQ(s.view.drawingCanvas(), nullptr);
             EXPECT_NE(s.view.keptDrawing(), nullptr) << "the drawing is kept for later";
             s.view.openDrawing();
             // The overload that starts from a picture is tried as well, because it is a second
             // way into the same sheet.
             s.view.openDrawing(QImage(8, 8, QImage::Format_RGB32));
             EXPECT_EQ(s.sheet(), "");
         },
         [](Stage& s) {
             EXPECT_EQ(s.sheet(), "");
             // Taken after the face has gone and before reopening. The comparison below is of
             // pointers, so it proves that the same document returned and not an equal copy.
             const std::shared_ptr<ChatInkDocument> kept = s.view.keptDrawing();
             s.view.choose(ChatAttachmentChoice::canvas);
             EXPECT_EQ(s.sheet(), "drawing");
             EXPECT_EQ(s.view.keptDrawing(), kept) << "the same drawing comes back";
         }},
        {"shared canvas sheet",
         [](Stage& s) {
             s.view.choose(ChatAttachmentChoice::shared);
             ASSERT_EQ(s.sheet(), "shared");
         },
         [](Stage& s) { EXPECT_EQ(s.sheet(), ""); },
         [](Stage& s) { EXPECT_EQ(s.sheet(), ""); }},
        {"camera access task",
         [](Stage& s) {
             s.view.choose(ChatAttachmentChoice::camera);
             // The request starts as a task, so it needs a drain before asked becomes 1 and there
             // is a continuation for answer() to resume.
             test::drainEvents();
             ASSERT_EQ(s.camera->asked, 1);
         },
         [](Stage& s) {
             // Access is granted, yet the answer comes after the face cancelled the task. It must
             // neither open the camera sheet nor show up as an error.
             s.camera->answer(true);
             test::drainEvents();
             EXPECT_EQ(s.sheet(), "") << "the answer finds the task cancelled";
             EXPECT_FALSE(s.view.error());
         },
         [](Stage& s) { EXPECT_EQ(s.sheet(), ""); }},
        {"file import task",
         [](Stage& s) {
             s.view.choose(ChatAttachmentChoice::file);
             // The pick has to carry the id of the request it answers, written without braces. The
             // id is read while the request is open, as the optional is dereferenced here.
             const QString request = s.view.fileRequest()->toString(QUuid::WithoutBraces);
             s.view.filePicked(request, QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf")));
             test::drainEvents();
             ASSERT_TRUE(s.view.attaching());
             ASSERT_EQ(s.files->sent, 1);
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.attaching());
             // The send completes with an id after the import was dropped. Had the task still been
             // listening, this id could have become the own message to reveal.
             s.files->release(Bytes(16, 0x42));
             test::drainEvents();
             EXPECT_FALSE(s.view.revealOwn()) << "the dropped import places nothing";
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.attaching());
             EXPECT_FALSE(s.view.revealOwn());
         }},
        {"photo sheet and its return",
         [](Stage& s) {
             // The draft is added after Stage has shown the view, so the showing itself did not
             // find it. showPhotoSoon() then starts a wait on the clock, and no tick is given
             // here, so that wait is still open when the face comes.
             s.desk->drafts.insert("bob");
             s.view.showPhotoSoon();
             test::drainEvents();
         },
         [](Stage& s) {
             EXPECT_TRUE(s.view.photoCovered());
             // A wait that had survived the face would end on this tick and put "bob" in the list.
             // The direct call to showPhoto() below tests the other way in.
             s.tick();
             EXPECT_TRUE(s.desk->shown.empty()) << "the return waits no more";
             s.view.showPhoto();
             EXPECT_TRUE(s.desk->shown.empty()) << "the photo sheet does not open under the face";
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.photoCovered());
             EXPECT_TRUE(s.desk->shown.empty()) << "not before the wait";
             // The wait starts anew when the face goes, so one tick from here is enough, and the
             // list holds a single "bob".
             s.tick();
             EXPECT_EQ(s.desk->shown, std::vector<std::string>{"bob"});
         }},
        {"delete check",
         [](Stage& s) {
             s.actions->holdEveryone = true;
             s.view.askDelete(outgoing(2, "mine"));
             test::drainEvents();
             // Two checks have been started for the outgoing message, false first and then true,
             // and the question is not up yet. This is the moment the face has to interrupt.
             ASSERT_EQ(s.actions->deleteChecks, (std::vector<bool>{false, true}));
         },
         [](Stage& s) {
             s.actions->releaseChecks();
             test::drainEvents();
             EXPECT_FALSE(s.view.deleteAsked()) << "a question arriving under the face is dropped";
             s.view.askDelete(incoming(1, "hi"));
             test::drainEvents();
             // The two checks are those of the arrange step. A third entry would mean that the
             // request under the face had reached the mailbox.
             EXPECT_EQ(s.actions->deleteChecks.size(), 2u) << "no check starts under the face";
             EXPECT_FALSE(s.view.deleteAsked());
         },
         [](Stage& s) {
             EXPECT_FALSE(s.view.deleteAsked());
             // The dropped question does not return by itself; it has to be asked again, and then
             // works as before.
             s.view.askDelete(incoming(1, "hi"));
             test::drainEvents();
             EXPECT_TRUE(s.view.deleteAsked());
         }},
        {"delete question",
         [](Stage& s) {
             s.view.askDelete(incoming(1, "hi"));
             test::drainEvents();
             ASSERT_TRUE(s.view.deleteAsked());
         },
         [](Stage& s) { EXPECT_FALSE(s.view.deleteAsked()); },
         [](Stage& s) { EXPECT_FALSE(s.view.deleteAsked()); }},
        {"dictation",
         [](Stage& s) { ASSERT_EQ(s.speech.watchedPeer(), "bob"); },
         [](Stage& s) { EXPECT_FALSE(s.speech.watchedPeer()); },
         [](Stage& s) { EXPECT_EQ(s.speech.watchedPeer(), "bob"); }},
        {"attachment card's viewer",
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(3);
             ASSERT_NE(card, nullptr);
             EXPECT_FALSE(card->callFace());
             card->open();
             test::drainEvents();
             ASSERT_NE(card->viewer(), nullptr);
         },
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(3);
             ASSERT_NE(card, nullptr);
             EXPECT_TRUE(card->callFace());
             EXPECT_EQ(card->viewer(), nullptr);
             // Both actions are tried on a card that is ready. The empty download list and the
             // missing viewer show that the card itself turns them away.
             card->download();
             card->open();
             test::drainEvents();
             EXPECT_TRUE(s.files->downloads.empty()) << "no action runs under the face";
             EXPECT_EQ(card->viewer(), nullptr);
         },
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(3);
             ASSERT_NE(card, nullptr);
             EXPECT_FALSE(card->callFace());
             EXPECT_EQ(card->viewer(), nullptr);
         }},
        {"attachment card's exporter",
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(4);
             ASSERT_NE(card, nullptr);
             card->save();
             test::drainEvents();
             ASSERT_TRUE(card->exporting());
         },
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(4);
             ASSERT_NE(card, nullptr);
             EXPECT_FALSE(card->exporting());
             // is_empty throws when the path does not exist, so this expects the preview folder to
             // remain and only its contents to be gone.
             EXPECT_TRUE(std::filesystem::is_empty(s.previews.path())) << "the plain copy is gone";
         },
         [](Stage& s) {
             ChatAttachmentCard* card = s.card(4);
             ASSERT_NE(card, nullptr);
             // The count is taken once the face has gone, so the higher number at the end can come
             // only from reads made by the drain and the save that follow.
             const int reads = s.files->stateReads;
             test::drainEvents();
             card->save();
             test::drainEvents();
             EXPECT_TRUE(card->exporting()) << "actions run again";
             EXPECT_GT(s.files->stateReads, reads);
         }},
        {"transcript's capture shield",
         [](Stage& s) {
             ChatCaptureProtected* shield = s.shield();
             ASSERT_NE(shield, nullptr);
             EXPECT_FALSE(shield->coveredByCall());
         },
         [](Stage& s) {
             ChatCaptureProtected* shield = s.shield();
             ASSERT_NE(shield, nullptr);
             EXPECT_TRUE(shield->coveredByCall());
             Q_EMIT s.shots.screenshotTaken();
             test::drainEvents();
             EXPECT_FALSE(shield->noticeShown()) << "a screenshot under the face shows no notice";
         },
         [](Stage& s) {
             ChatCaptureProtected* shield = s.shield();
             ASSERT_NE(shield, nullptr);
             // The same signal now does show the notice. This also proves that the shield is
             // connected, so the silence under the face was a decision and not a missed signal.
             Q_EMIT s.shots.screenshotTaken();
             test::drainEvents();
             EXPECT_TRUE(shield->noticeShown());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        // A fresh Stage for each row, destroyed at the end of the pass. No sheet, draft or held
        // answer leaks into the next row, and the shared capture monitor is released before the
        // next Stage takes it.
        Stage s;
        ASSERT_TRUE(s.window && s.window->ready);
        c.arrange(s);
        // An ASSERT inside a lambda leaves only that lambda, so the failure has to be looked up
        // here. The test then ends, without trying the remaining rows.
        if (::testing::Test::HasFatalFailure()) return;
        s.view.setCallFace(true);
        test::drainEvents();
        c.covered(s);
        s.view.setCallFace(false);
        test::drainEvents();
        c.after(s);
    }
}

// A screen shown while the face covers the app does not open the photo
// sheet of a waiting draft until the face has gone.
TEST(ConversationCallFace, AScreenShownUnderTheFaceWaitsForItToGo) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    auto desk = std::make_shared<DraftDesk>();
    desk->drafts.insert("bob");
    {
        ClassicConversationView view{box, "bob", clock};
        view.setPhotoDesk(desk);
        // Set before shown(), the reverse of the table above: the view has to consult a face that
        // is already there and does not get a change to react to.
        view.setCallFace(true);
        view.shown();
        test::drainEvents();
        EXPECT_TRUE(view.photoCovered());
        // Would end a wait wrongly started by shown(). The second tick, after the face has gone,
        // is the one that may bring the draft.
        clock->tick();
        test::drainEvents();
        EXPECT_TRUE(desk->shown.empty());
        view.setCallFace(false);
        test::drainEvents();
        clock->tick();
        test::drainEvents();
        EXPECT_EQ(desk->shown, std::vector<std::string>{"bob"});
        view.gone();
        test::drainEvents();
    }
    // The view is destroyed by now. Letting the history and the clock go afterwards gives
    // coroutines still waiting on the fakes a chance to end before box and clock do.
    box->releaseHistory();
    clock->tick();
    test::drainEvents();
}

// Each card of the transcript measures itself in the visible band of the
// transcript's list (how it measures is drawn in the card's own tests).
TEST(ConversationCardBand, CardsMeasureThemselvesInTheTranscriptsList) {
    Stage s;
    ASSERT_TRUE(s.window && s.window->ready);
    QQuickItem* list = s.window->item(QStringLiteral("conversation-transcript"));
    ASSERT_NE(list, nullptr);
    for (const std::uint8_t n : {std::uint8_t{3}, std::uint8_t{4}}) {
        SCOPED_TRACE(n);
        // The bubble is named by its record id in hex: for 3 that is "bubble-" followed by "03"
        // sixteen times.
        const QString bubble = QStringLiteral("bubble-") + QString::fromLatin1(QByteArray(16, char(n)).toHex());
        QObject* shown = s.window->inside(bubble, QStringLiteral("attachment-card"));
        ASSERT_NE(shown, nullptr);
        // Compares object identity: the card must measure against the list itself, and the band
        // must be the full height of that list.
        EXPECT_EQ(shown->property("viewport").value<QObject*>(), list);
        EXPECT_EQ(shown->property("band").toReal(), list->height());
        ChatAttachmentCard* card = s.card(n);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->visible());
    }
}

// Whichever sheet goes away, the photo editor comes back for a photo draft
// of this chat that waits in the desk.
TEST(ConversationSheets, EverySheetGoingAwayBringsTheWaitingPhotoBack) {
    struct Case {
        const char* sheet;
        std::function<void(ClassicConversationView&)> open;
        std::function<void(ClassicConversationView&)> dismiss;
    };
    // The id is read at the moment of closing, because sheetClosed() names the sheet it means. It
    // needs a sheet to be up, which the loop asserts before it dismisses.
    const auto closeShown = [](ClassicConversationView& v) {
        v.sheetClosed(QString::fromStdString(v.attachmentSheet()->id().text()));
    };
    const Case cases[] = {
        {"drawing closed", [](ClassicConversationView& v) { v.choose(ChatAttachmentChoice::canvas); }, closeShown},
        {"shared canvas closed", [](ClassicConversationView& v) { v.choose(ChatAttachmentChoice::shared); },
         [](ClassicConversationView& v) { v.sharedCanvasClosed(); }},
        {"photo library cancelled", [](ClassicConversationView& v) { v.choose(ChatAttachmentChoice::photo); },
         closeShown},
        {"attachment mailbox replaced", [](ClassicConversationView& v) { v.choose(ChatAttachmentChoice::canvas); },
         [](ClassicConversationView& v) { v.setAttachments(std::make_shared<Files>()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        auto box = std::make_shared<test::FakeConversationMailbox>();
        auto clock = std::make_shared<test::FakeClock>();
        auto desk = std::make_shared<DraftDesk>();
        {
            ClassicConversationView view{box, "bob", clock};
            view.setAttachments(std::make_shared<Files>());
            view.setPhotoDesk(desk);
            view.shown();
            test::drainEvents();
            c.open(view);
            ASSERT_TRUE(view.attachmentSheet().has_value());
            // A photo draft of this chat came meanwhile.
            desk->drafts.insert("bob");
            c.dismiss(view);
            EXPECT_FALSE(view.attachmentSheet().has_value());
            // No tick and no drain stand between the dismissal and this check, so a return that
            // went through the clock, as after the call face, would fail here.
            EXPECT_EQ(desk->shown, std::vector<std::string>{"bob"}) << "at once, not after a wait";
            view.gone();
            test::drainEvents();
        }
        box->releaseHistory();
        clock->tick();
        test::drainEvents();
    }
}

// Another attachment mailbox drops the drawing sheet and the drawing kept
// for reopening: the next canvas starts a new one.
TEST(ConversationSheets, AReplacedMailboxForgetsTheKeptDrawing) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    {
        ClassicConversationView view{box, "bob", clock};
        view.setAttachments(std::make_shared<Files>());
        view.shown();
        test::drainEvents();
        view.choose(ChatAttachmentChoice::canvas);
        // Holding this pointer to the end keeps the first document alive, so a later one cannot
        // take over its address. Without that, the inequality at the end would prove little.
        const std::shared_ptr<ChatInkDocument> first = view.keptDrawing();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(view.drawingCanvas(), nullptr);

        // Swiped away, it stays kept under the same mailbox.
        view.sheetClosed(QString::fromStdString(view.attachmentSheet()->id().text()));
        EXPECT_EQ(view.keptDrawing(), first);
        view.choose(ChatAttachmentChoice::canvas);
        EXPECT_EQ(view.keptDrawing(), first);

        // The sheet is open again at this point, so one replacement has to drop both the visible
        // sheet and the kept document.
        view.setAttachments(std::make_shared<Files>());
        test::drainEvents();
        EXPECT_FALSE(view.attachmentSheet().has_value());
        EXPECT_EQ(view.drawingCanvas(), nullptr) << "the drawing sheet goes with the sheet";
        EXPECT_EQ(view.keptDrawing(), nullptr);
        view.choose(ChatAttachmentChoice::canvas);
        ASSERT_NE(view.keptDrawing(), nullptr);
        EXPECT_NE(view.keptDrawing(), first);
        view.gone();
        test::drainEvents();
    }
    box->releaseHistory();
    clock->tick();
    test::drainEvents();
}

// "Открыть на холсте" in a card's viewer opens the conversation's drawing
// sheet over the picture once the viewer has gone; a drawing kept from
// before gives way to the new one.
TEST(ConversationSheets, DrawingOnAPictureFromTheViewerOpensTheDrawingSheet) {
    Stage s;
    ASSERT_TRUE(s.window && s.window->ready);
    s.view.choose(ChatAttachmentChoice::canvas);
    // Kept on purpose for the comparison below: the blank drawing is the one that must give way to
    // the drawing over the picture.
    const std::shared_ptr<ChatInkDocument> blank = s.view.keptDrawing();
    ASSERT_NE(blank, nullptr);
    s.view.sheetClosed(QString::fromStdString(s.view.attachmentSheet()->id().text()));
    test::drainEvents();

    ChatAttachmentCard* card = s.card(3);
    ASSERT_NE(card, nullptr);
    card->open();
    test::drainEvents();
    ASSERT_NE(card->viewer(), nullptr);
    card->viewer()->drawNow();
    test::drainEvents();
    EXPECT_EQ(card->viewer(), nullptr);
    EXPECT_EQ(s.sheet(), "drawing");
    EXPECT_NE(s.view.drawingCanvas(), nullptr);
    const std::shared_ptr<ChatInkDocument> drawn = s.view.keptDrawing();
    ASSERT_NE(drawn, nullptr);
    EXPECT_NE(drawn, blank);
    ASSERT_TRUE(drawn->base().has_value());
    // The size of the PNG that Stage stores for record 3, so the picture reached the canvas
    // without being scaled to the viewer.
    EXPECT_EQ(drawn->base()->size(), QSize(30, 20));
}

// The app's reduced motion, as the conversation is told it, reaches the
// composer's attach button (its pressed fill comes at once instead of
// fading in) and the curtain of a card's viewer (no lattice edge while a
// picture is pulled, and it springs back at once); without it both move.
TEST(ConversationMotion, ReducedMotionReachesTheAttachButtonAndTheViewer) {
    Stage s;
    ASSERT_TRUE(s.window && s.window->ready);
    // Both passes use the same Stage, so the second also shows that the setting can be switched
    // back while the screen is up. Each pass must therefore end with the button released and the
    // viewer closed.
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced" : "moving");
        s.view.setReducedMotion(reduced);
        test::drainEvents();
        EXPECT_EQ(s.view.reducedMotion(), reduced);

        QQuickItem* attach = s.window->item(QStringLiteral("conversation-attach"));
        QQuickItem* pressed = s.window->item(QStringLiteral("conversation-attach-pressed"));
        ASSERT_NE(attach, nullptr);
        ASSERT_NE(pressed, nullptr);
        ASSERT_TRUE(attach->isVisible() && attach->isEnabled());
        EXPECT_EQ(pressed->opacity(), 0);
        const QPoint centre = attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint();
        QTest::mousePress(&s.window->window, Qt::LeftButton, Qt::NoModifier, centre);
        // Read before any frame is drawn: an easing fill has not arrived yet.
        if (reduced) {
            EXPECT_EQ(pressed->opacity(), 1);
        } else {
            // Below 1 right after the press means that the fill is still on its way; the wait then
            // makes sure that it arrives.
            EXPECT_LT(pressed->opacity(), 1);
            EXPECT_TRUE(test::waitUntil([&] { return pressed->opacity() == 1; }));
        }
        // Released away from the button, so nothing opens.
        QTest::mouseRelease(&s.window->window, Qt::LeftButton, Qt::NoModifier, QPoint(centre.x(), 5));
        EXPECT_TRUE(test::waitUntil([&] { return pressed->opacity() == 0; }));

        ChatAttachmentCard* card = s.card(3);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->reducedMotion(), reduced);
        card->open();
        test::drainEvents();
        ASSERT_NE(card->viewer(), nullptr);
        auto* curtain = qobject_cast<ChatPictureCurtainState*>(s.window->find(QStringLiteral("attachment-viewer-curtain")));
        ASSERT_NE(curtain, nullptr);
        EXPECT_EQ(curtain->property("reduced").toBool(), reduced);
        // Draining does not promise that the viewer has finished opening, so the touch waits until
        // the curtain reports itself enabled.
        ASSERT_TRUE(test::waitUntil([&] { return curtain->property("enabled").toBool(); }));
        // Pulled 30 points aside and let go without a throw: it goes back.
        const double width = curtain->property("areaWidth").toDouble();
        // Keeps the pull of 30 below a third of the width, so it stays a small one. At a width of
        // 400 it would be 7.5 percent.
        ASSERT_GT(width, 100);
        curtain->touchBegan();
        curtain->dragChanged(30, 0, width);
        EXPECT_EQ(curtain->offset(), 30);
        // One line for both passes: strength must be above 0 when motion is on and must not be
        // when it is reduced.
        EXPECT_EQ(curtain->strength() > 0, !reduced);
        curtain->dragEnded(30, 0, 0, width);
        curtain->touchEnded();
        // No event runs between letting go and these reads. Reduced motion must therefore be back
        // at 0 within the call itself, while the spring has to be caught on its way and then
        // followed home.
        if (reduced) {
            EXPECT_EQ(curtain->offset(), 0);
            EXPECT_FALSE(curtain->settling());
        } else {
            EXPECT_GT(curtain->offset(), 0);
            EXPECT_TRUE(curtain->settling());
            EXPECT_TRUE(test::waitUntil([&] { return curtain->offset() == 0 && !curtain->settling(); }));
        }
        card->viewer()->closeNow();
        test::drainEvents();
        // The next pass opens the viewer of the same card again, so the old one must be gone from
        // the card first.
        ASSERT_TRUE(test::waitUntil([&] { return card->viewer() == nullptr; }));
    }
}

// The card's save dialog closed by the card itself (the call face came)
// answers with a cancel that changes nothing: no loop through the dialog's
// shown state.
TEST(ConversationCallFace, TheExporterClosedUnderTheFaceRunsNoLoop) {
    // Static because a Qt message handler is a plain function pointer, so the lambda can capture
    // nothing. It is cleared at the start, since a repeated run in the same process would find the
    // old messages.
    static QStringList heard;
    heard.clear();
    // Installed before Stage is built, so messages from loading the QML are heard too. The
    // previous handler is returned here and put back below.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        heard << text;
    });
    {
        Stage s;
        ASSERT_TRUE(s.window && s.window->ready);
        ChatAttachmentCard* card = s.card(4);
        ASSERT_NE(card, nullptr);
        card->save();
        test::drainEvents();
        ASSERT_TRUE(card->exporting());
        int changes = 0;
        QObject::connect(card, &ChatAttachmentCard::changed, [&] { ++changes; });
        s.view.setCallFace(true);
        test::drainEvents();
        EXPECT_FALSE(card->exporting());
        // Closing under the face may itself report changes, so the count is taken after it. What
        // is measured is the late cancel alone, which must add none.
        const int closing = changes;
        card->exportCancelled();
        EXPECT_EQ(changes, closing) << "a late cancel of a dialog already let go is no change";
    }
    // Put back after the inner block has ended, so warnings raised while the Stage is torn down
    // are collected as well.
    qInstallMessageHandler(before);
    // Other warnings are let through; a message fails the test only if it speaks of a binding
    // loop.
    for (const QString& text : heard) EXPECT_FALSE(text.contains(QStringLiteral("Binding loop"))) << text.toStdString();
}

}  // namespace
}  // namespace qel::testing
