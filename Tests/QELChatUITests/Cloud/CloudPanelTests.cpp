// The plain page of cloud copies against an in-memory cloud, library and
// chat history: one job at a time, the policy lines, the rows that can be
// chosen, copying with a kept attempt and its retry of the same bytes,
// listing pages, restoring and opening archives, export names, and the
// shown code's withdrawal from the clipboard.

#include "../Horizon/HorizonPlayFakes.h"
#include "QELChatUI/Attachments/ChatFileListing.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QtWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel {
namespace {

using namespace play_test;

// The words say the operation did not finish and that the chosen originals are available on the
// device. A failed upload and a listing page that repeats an archive both end in this line, so a
// test that expects it also has to check the state left behind.
const QString otherText = QStringLiteral("Операция не завершилась. Выбранные оригиналы доступны на устройстве.");

// Clipboard held in memory. The count moves only through putSecretText() and clear(); a test that
// plays the user writes contents directly and leaves the count alone, so what the code under test
// can notice then is the text itself.
class FakeClipboard final : public ChatClipboard {
public:
    void putSecretText(const std::string& text) override {
        contents = text;
        ++changes;
    }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return contents; }
    void clear() override {
        contents.reset();
        ++changes;
    }
    std::optional<std::string> selectionText() override { return std::nullopt; }
    void clearSelection() override {}
    std::optional<std::string> contents;
    std::uint64_t changes = 0;
};

// Holds at most one callback and runs it only on fire(), so no test waits for real time. The delay
// stays readable after fire() and cancel(); a non-empty run is therefore the sign of an armed
// timer, not the delay.
class FakeTimer final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds d, std::function<void()> r) override {
        delay = d;
        run = std::move(r);
    }
    void cancel() override { run = nullptr; }
    void fire() {
        // Emptied before the call: a callback that starts the timer again keeps its new run, and a
        // second fire() finds nothing to do.
        auto r = std::exchange(run, nullptr);
        if (r) r();
    }
    std::chrono::milliseconds delay{0};
    std::function<void()> run;
};

// What the history callback reads and records. Each peer's pages lie in the order they are handed
// out, the first page at index 0; a gate, when set, holds every read until the test finishes it.
struct History {
    std::map<std::string, std::vector<StoredChatPage>> pages;
    std::vector<std::string> asked;
    std::shared_ptr<ClassicTask> gate;
};

// A panel wired to fakes that the test can reach from outside. Cloud, history and clipboard are
// shared with the panel's side, so a test can change a policy or set a gate after construction and
// the next job meets it.
struct Panel {
    std::shared_ptr<PlayCloud> cloud = std::make_shared<PlayCloud>();
    std::shared_ptr<History> history = std::make_shared<History>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    FakeTimer* timer = nullptr;
    std::shared_ptr<HorizonCodeClipboard> code;
    std::unique_ptr<ClassicCloudPanel> panel;
    const std::string recovery = codeOf(secretBytes());

    // The peers' order fixes the numbers given to chooseChat(): 0 is the entry that chooses no
    // chat, so alice is 1 and bob is 2.
    explicit Panel(std::vector<std::string> peers = {"alice", "bob"}) {
        auto t = std::make_unique<FakeTimer>();
        // Taken before the move below, which leaves t empty. The pointer only borrows the timer:
        // ownership goes to the code clipboard, so it must not be used once that object is gone.
        timer = t.get();
        code = std::make_shared<HorizonCodeClipboard>(clipboard, std::move(t));
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        // The captured history lives in the closure, not in the coroutine's frame, so this
        // function object must stay alive while a read waits at the gate. The peer is taken by
        // value and lives in the frame.
        access->history = [h = history](std::string peer, std::optional<MessageCursor> before) -> asio::awaitable<StoredChatPage> {
            // Recorded before the gate, so a read still being held already counts as asked.
            h->asked.push_back(peer);
            if (h->gate) {
                auto waiting = h->gate->wait();
                co_await std::move(waiting);
            }
            const auto& pages = h->pages[peer];
            // The cursor's seq serves as a plain page index here: no cursor gives page 0, and a
            // first page carrying MessageCursor{0, 1} leads to pages[1]. An index past the end
            // yields a default page instead of an error.
            const std::size_t index = before ? static_cast<std::size_t>(before->seq) : 0;
            StoredChatPage page;
            if (index < pages.size()) page = pages[index];
            co_return page;
        };
        std::vector<ChatSummary> chats;
        for (const auto& p : peers) {
            ChatSummary s;
            s.peer = p;
            chats.push_back(s);
        }
        panel = std::make_unique<ClassicCloudPanel>(access, chats, code);
    }
    // Waits for the current job, then handles the events still queued, so that the checks after it
    // see the final state. A timeout ends only this helper: the failure is recorded, but the
    // calling test goes on.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
        test::drainEvents();
    }
    void shown() {
        panel->appear();
        settle();
    }
};

// The fakes' counters tell a started job from an ignored tap. Two appearances in a row give one
// info call, the explicit refresh makes it two, and the taps during the restore must leave it at
// two.
TEST(CloudPanel, ShowingStartsOneRefreshAndATapDuringAJobStartsNothing) {
    Panel p;
    p.panel->appear();
    p.panel->appear();
    EXPECT_TRUE(p.panel->running());
    p.settle();
    EXPECT_EQ(p.cloud->infos, 1);
    ASSERT_TRUE(p.panel->policy().has_value());
    p.panel->appear();  // a policy is known: nothing
    p.settle();
    EXPECT_EQ(p.cloud->infos, 1);

    const CloudR1Item item = p.cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
    p.panel->refresh();
    p.settle();
    ASSERT_EQ(p.panel->remote().size(), 1u);
    // Keeps the restore unfinished at its download, so running() stays true for all the taps below
    // until the gate is finished.
    p.cloud->downloadGate = ClassicTask::pending();
    p.panel->setRecovery(QString::fromStdString(p.recovery));
    p.panel->restore(0);
    test::drainEvents();
    EXPECT_TRUE(p.panel->running());
    // None of these may be queued for later either: the counts are read while the restore still
    // hangs, and its own closing status must be the one left at the end.
    p.panel->refresh();
    p.panel->more();
    p.panel->chooseChat(1);
    p.panel->openLocal(0);
    test::drainEvents();
    EXPECT_EQ(p.cloud->infos, 2);
    EXPECT_TRUE(p.history->asked.empty());
    EXPECT_EQ(p.cloud->downloads, 1);
    p.cloud->downloadGate->finish();
    p.settle();
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Архив восстановлен и сохранён на устройстве."));
    EXPECT_TRUE(p.cloud->library.contains(item.id));
}

// Each case sets the policy and the access before the panel first appears, because that is when
// they are read, then goes through the same steps up to a chosen row and a typed code. What
// differs in canCopy() comes from the cloud's side alone.
TEST(CloudPanel, PolicyLinesAndWhatTheAccessAllows) {
    struct Case {
        const char* name;
        // The table fills these by position: quota, free space, then the seconds a temporary copy
        // lives.
        std::optional<std::int64_t> quota, free, temporary;
        ClassicCloudAccess access;
        QString quotaLine;
        QString temporaryLine;
        bool copyOnly, offersCreate, kindPicker, copyPossible;
    };
    // The quota line is no guide to whether copying is possible. A quota of 5000 with no free
    // figure reads as not yet assigned, and copying works; with neither quota nor temporary copies
    // the line is the same, and copying does not.
    const Case cases[] = {
        {"quota and free space", 100'000'000, 90'000'000, std::nullopt, ClassicCloudAccess::copyOnly,
         QStringLiteral("Свободно 90000000 из 100000000 байт"), QString(), true, true, false, true},
        {"quota without free space", 5000, std::nullopt, 3600, ClassicCloudAccess::copyOnly,
         QStringLiteral("Квота ещё не назначена"), QStringLiteral("Срок новой временной копии: 3600 с"), true, true,
         true, true},
        {"no quota", std::nullopt, std::nullopt, std::nullopt, ClassicCloudAccess::copyOnly,
         QStringLiteral("Квота ещё не назначена"), QString(), true, true, false, false},
        {"read only", 100, 50, std::nullopt, ClassicCloudAccess::readOnly, QStringLiteral("Свободно 50 из 100 байт"),
         QString(), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.cloud->policy.quota = c.quota;
        p.cloud->policy.free = c.free;
        p.cloud->policy.temporarySeconds = c.temporary;
        p.cloud->write = c.access;
        p.history->pages["alice"] = {StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "привет")}, std::nullopt}};
        p.shown();
        EXPECT_EQ(p.panel->quotaLine(), c.quotaLine);
        EXPECT_EQ(p.panel->temporaryLine(), c.temporaryLine);
        EXPECT_EQ(p.panel->copyOnly(), c.copyOnly);
        EXPECT_EQ(p.panel->offersCreate(), c.offersCreate);
        EXPECT_EQ(p.panel->kindPicker(), c.kindPicker);
        // With no picker the user cannot change the kind, so it has to be permanent already. Where
        // the picker is offered, the starting kind is left unchecked.
        if (!c.kindPicker) {
            EXPECT_EQ(p.panel->kind(), CloudR1Kind::permanent);
        }
        // The single stored row, chosen, and the recovery code are put in place in every case, the
        // read-only one included, so a refusal there cannot be blamed on a missing choice.
        p.panel->chooseChat(1);
        p.settle();
        p.panel->toggleRow(0);
        p.panel->setRecovery(QString::fromStdString(p.recovery));
        EXPECT_EQ(p.panel->canCopy(), c.copyPossible);
    }
    {
        SCOPED_TRACE("a code already bound");
        Panel p;
        // A key tag in the policy means a code is already bound to this cloud, so the panel no
        // longer offers to create one.
        p.cloud->policy.keyTag = "00000000000000000000000000000000";
        p.shown();
        EXPECT_FALSE(p.panel->offersCreate());
    }
}

// A failed refresh leaves no policy behind, and without write access the panel does not present
// itself as able to copy. The failure must still reach the user as a status line.
TEST(CloudPanel, WithoutCloudAccessTheRefreshFails) {
    Panel p;
    p.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::unavailable));
    p.cloud->write = ClassicCloudAccess::disabled;
    p.shown();
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Облако недоступно для этого сеанса."));
    EXPECT_FALSE(p.panel->hasPolicy());
    EXPECT_FALSE(p.panel->copyOnly());
    // The page's wording is available even with no policy loaded.
    const QVariantMap texts = p.panel->texts();
    EXPECT_EQ(texts.value(QStringLiteral("readOnly")).toString(), QStringLiteral("Сейчас можно только восстанавливать копии."));
}

TEST(CloudPanel, OnlyTextAndFileRowsCanBeChosen) {
    Panel p;
    // Its kind is text, yet it has no content to copy, so the kind alone does not make a row
    // selectable.
    StoredMessage noContent = rowOf(5, RecordDirection::incoming, "text", "x");
    noContent.content.reset();
    // Six rows on the first page, of which three can be chosen: the two texts and the file. The
    // texts share id 1 and differ only in direction, which makes the id alone too weak a key for
    // the selection.
    p.history->pages["alice"] = {
        StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "первое"), rowOf(1, RecordDirection::outgoing, "text", "ответ"),
                        rowOf(2, RecordDirection::incoming, "file", std::nullopt), rowOf(3, RecordDirection::incoming, "reaction", "👍"),
                        rowOf(4, RecordDirection::note, "text", "заметка"), noContent},
                       MessageCursor{0, 1}},
        StoredChatPage{{rowOf(9, RecordDirection::incoming, "text", "раньше")}, std::nullopt}};
    p.shown();
    p.panel->chooseChat(1);
    p.settle();
    const QVariantList rows = p.panel->rowList();
    // The reaction, the note and the text without content are left out. The file row has no
    // content either but stays, labelled as an attachment.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("первое"));
    EXPECT_EQ(rows[2].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Вложение"));
    for (int i : {3, 4, 5}) p.panel->toggleRow(i);  // never selectable
    EXPECT_TRUE(p.panel->selected().empty());
    p.panel->toggleRow(0);
    EXPECT_EQ(p.panel->selected().size(), 1u);  // same id, other direction: independent
    p.panel->toggleRow(1);
    EXPECT_EQ(p.panel->selected().size(), 2u);
    p.panel->toggleRow(0);
    EXPECT_EQ(p.panel->selected().size(), 1u);

    EXPECT_TRUE(p.panel->hasOlder());
    p.panel->older();
    p.settle();
    // loaded() counts every row read, selectable or not: six from the first page and one from the
    // older one. That older page carries no cursor, which is what ends hasOlder().
    EXPECT_EQ(p.panel->loaded().size(), 7u);
    EXPECT_FALSE(p.panel->hasOlder());

    p.panel->chooseChat(0);  // "Выбрать чат": empty, nothing loaded
    EXPECT_TRUE(p.panel->loaded().empty());
    EXPECT_TRUE(p.panel->selected().empty());
    EXPECT_FALSE(p.panel->running());
    // One read for choosing the chat and one for its older page; going back to no chat asks the
    // history for nothing.
    EXPECT_EQ(p.history->asked.size(), 2u);
}

// A chat's page being read holds the choice: another chat chosen meanwhile
// is not taken, and the page fills only the chat it was read for.
TEST(CloudPanel, AChatsPageBeingReadKeepsTheChoiceUntilItComes) {
    Panel p;
    p.history->pages["alice"] = {StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "от Алисы")}, std::nullopt}};
    p.history->pages["bob"] = {StoredChatPage{{rowOf(2, RecordDirection::incoming, "text", "от Боба")}, std::nullopt}};
    p.shown();
    // Set only after the first refresh has settled, so the job held here is the reading of alice's
    // page.
    p.history->gate = ClassicTask::pending();
    p.panel->chooseChat(1);
    test::drainEvents();
    EXPECT_TRUE(p.panel->running());
    p.panel->chooseChat(2);
    p.panel->chooseChat(0);
    test::drainEvents();
    // Neither later choice was taken or kept for afterwards: once the gate opens, the rows shown
    // are still alice's.
    EXPECT_EQ(p.history->asked, std::vector<std::string>{"alice"});
    p.history->gate->finish();
    p.settle();
    const auto labels = [&] {
        std::vector<QString> out;
        for (const QVariant& row : p.panel->rowList()) out.push_back(row.toMap().value(QStringLiteral("label")).toString());
        return out;
    };
    EXPECT_EQ(labels(), std::vector<QString>{QStringLiteral("от Алисы")});

    // With the gate gone, bob's page is read without waiting. The same choice that was ignored
    // during the read is accepted now that the panel is idle.
    p.history->gate.reset();
    p.panel->chooseChat(2);
    p.settle();
    EXPECT_EQ(labels(), std::vector<QString>{QStringLiteral("от Боба")});
    EXPECT_EQ(p.history->asked, (std::vector<std::string>{"alice", "bob"}));
}

// A panel one step before copy(): alice's two rows are chosen and the code is typed. The order
// matters, since the policy is read by shown() and rows can be toggled only once the chat's page
// has arrived.
struct Copying : Panel {
    Copying() {
        // Temporary copies have to be on offer for the tests that switch the kind: chooseKind(0)
        // picks temporary there.
        cloud->policy.temporarySeconds = 86400;
        history->pages["alice"] = {StoredChatPage{
            {rowOf(1, RecordDirection::incoming, "text", "раз"), rowOf(2, RecordDirection::outgoing, "text", "два")},
            std::nullopt}};
        shown();
        panel->chooseChat(1);
        settle();
        panel->toggleRow(0);
        panel->toggleRow(1);
        panel->setRecovery(QString::fromStdString(recovery));
    }
};

// Follows a copy from the chosen rows to the cloud and back: the uploaded archive is opened with
// the recovery code to show that the messages really are inside. Success clears the selection and
// lists the new archive without a separate refresh.
TEST(CloudPanel, ACopySealsTheChosenRowsAndUploadsThem) {
    Copying p;
    p.panel->chooseKind(0);
    ASSERT_EQ(p.panel->kind(), CloudR1Kind::temp);
    p.panel->copy();
    p.settle();
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Копия сохранена. Оригиналы на устройстве."));
    ASSERT_EQ(p.cloud->uploaded.size(), 1u);
    EXPECT_EQ(p.cloud->kinds[0], CloudR1Kind::temp);
    EXPECT_EQ(p.cloud->selections, (std::vector<std::string>{"alice"}));
    ASSERT_EQ(p.cloud->chosen[0].size(), 2u);
    const CloudR1Selection opened = p.cloud->uploaded[0].open(p.recovery);
    ASSERT_EQ(opened.messages.size(), 2u);
    EXPECT_EQ(opened.messages[0].text, "раз");
    EXPECT_TRUE(p.panel->selected().empty());
    EXPECT_FALSE(p.panel->hasPending());
    ASSERT_EQ(p.panel->remote().size(), 1u);
    EXPECT_EQ(p.panel->remote()[0].id, p.cloud->uploaded[0].id);
    EXPECT_TRUE(p.cloud->library.empty());  // nothing kept on the device
}

TEST(CloudPanel, AFailedUploadKeepsTheSealedAttemptAndTheRetrySendsTheSameBytes) {
    Copying p;
    p.panel->chooseKind(0);
    // Fails the next upload only. The fake still records the bytes it was given, so the failed
    // attempt is uploaded[0] and the retry uploaded[1].
    p.cloud->failUploads = 1;
    p.panel->copy();
    p.settle();
    EXPECT_EQ(p.panel->statusText(), otherText);
    ASSERT_TRUE(p.panel->hasPending());
    // The rows and the code are in place; the waiting attempt is what blocks a second copy. It has
    // to be retried or dropped first.
    EXPECT_FALSE(p.panel->canCopy());
    p.panel->chooseKind(1);  // locked while an attempt waits
    EXPECT_EQ(p.panel->kind(), CloudR1Kind::temp);
    p.panel->retry();
    p.settle();
    ASSERT_EQ(p.cloud->uploaded.size(), 2u);
    // Equal bytes and an equal id show that the retry sends the kept archive and does not seal the
    // rows anew. Its kind is kept as well.
    EXPECT_EQ(p.cloud->uploaded[1].bytes, p.cloud->uploaded[0].bytes);
    EXPECT_EQ(p.cloud->uploaded[1].id, p.cloud->uploaded[0].id);
    EXPECT_EQ(p.cloud->kinds[1], CloudR1Kind::temp);
    EXPECT_EQ(p.cloud->selections.size(), 1u);  // not gathered again
    EXPECT_FALSE(p.panel->hasPending());
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Копия сохранена. Оригиналы на устройстве."));

    // Closing an attempt gives the copy button back.
    p.panel->toggleRow(0);
    p.cloud->failUploads = 1;
    p.panel->copy();
    p.settle();
    ASSERT_TRUE(p.panel->hasPending());
    p.panel->dropAttempt();
    EXPECT_FALSE(p.panel->hasPending());
    // The choice and the code outlive the failed upload, so after dropping the attempt the user
    // can copy again at once.
    EXPECT_TRUE(p.panel->canCopy());
}

// A page that repeats a listed archive is refused whole: the list stays at two entries, and
// hasMore() stays true, so the same page can be asked for again.
TEST(CloudPanel, ListingPagesAndARepeatedId) {
    Panel p;
    p.cloud->put(selectionOf({fileOf("f", "a", 1)}), 3);
    const CloudR1Item b = p.cloud->put(selectionOf({fileOf("f", "b", 1)}), 2);
    p.cloud->listing.push_back({b});  // page 1 repeats b
    p.shown();
    ASSERT_EQ(p.panel->remote().size(), 2u);
    ASSERT_TRUE(p.panel->hasMore());
    p.panel->more();
    p.settle();
    EXPECT_EQ(p.panel->statusText(), otherText);
    EXPECT_EQ(p.panel->remote().size(), 2u);
    EXPECT_TRUE(p.panel->hasMore());

}

TEST(CloudPanel, AnUploadedIdAlreadyListedMovesToTheTop) {
    Copying p;
    p.cloud->failUploads = 1;
    p.panel->copy();
    p.settle();
    ASSERT_TRUE(p.panel->hasPending());
    // The failed attempt did reach the cloud after all; a refresh lists it
    // below an older archive.
    const CloudR1Item older = p.cloud->put(selectionOf({fileOf("f", "old", 1)}), 5);
    // Puts the archive of the failed attempt into the first page behind the older one, so the
    // refresh shows it at index 1.
    p.cloud->listing[0].push_back(itemOf(p.cloud->uploaded[0], 4));
    p.panel->refresh();
    p.settle();
    ASSERT_EQ(p.panel->remote().size(), 2u);
    EXPECT_EQ(p.panel->remote()[0].id, older.id);
    p.panel->retry();
    p.settle();
    // Still two entries, not three: the retried archive is taken out of its old place before it
    // goes to the top, so an id appears once in the list.
    ASSERT_EQ(p.panel->remote().size(), 2u);
    EXPECT_EQ(p.panel->remote()[0].id, p.cloud->uploaded[0].id);
    EXPECT_EQ(p.panel->remote()[1].id, older.id);
}

// One archive goes through its whole life on the page: a wrong code, a restore that also saves it
// on the device, an export, the closing of the preview and a reopening from the device.
TEST(CloudPanel, RestoringAndOpeningArchives) {
    Panel p;
    CloudR1Selection s = selectionOf({fileOf("f1", "docs/report.pdf", 4)});
    CloudR1Message m;
    m.chat = "account:alice";
    m.id = "0a";
    m.time = 1'700'000'000;
    m.direction = "in";
    m.text = "входящее";
    // push_back stores a copy, so the same object can be changed and added again as the outgoing
    // message.
    s.messages.push_back(m);
    m.id = "0b";
    m.direction = "out";
    m.text = "исходящее";
    s.messages.push_back(m);
    const CloudR1Item item = p.cloud->put(s, 1'700'000'000);
    p.shown();

    // A wrong code changes nothing.
    p.panel->setRecovery(QString::fromStdString(codeOf(secretBytes(9))));
    p.panel->restore(0);
    p.settle();
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Проверь личный код облака."));
    EXPECT_FALSE(p.panel->hasRestored());
    EXPECT_TRUE(p.panel->local().empty());
    EXPECT_TRUE(p.cloud->library.empty());

    p.panel->setRecovery(QString::fromStdString(p.recovery));
    p.panel->restore(0);
    p.settle();
    EXPECT_EQ(p.panel->statusText(), QStringLiteral("Архив восстановлен и сохранён на устройстве."));
    EXPECT_EQ(p.panel->local(), (std::vector<std::string>{item.id}));
    const QVariantList messages = p.panel->restoredMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("account:alice · Входящее"));
    EXPECT_EQ(messages[1].toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("account:alice · Исходящее"));
    // The title shows only the first 12 characters of the id.
    EXPECT_EQ(p.panel->localTitles(), QStringList{QStringLiteral("Открыть архив ") + QString::fromStdString(item.id.substr(0, 12))});

    // Export: the exact bytes under the file's last name piece.
    p.panel->exportFile(0);
    EXPECT_TRUE(p.panel->exporting());
    EXPECT_EQ(p.panel->exportName(), QStringLiteral("report.pdf"));
    QTemporaryDir dir;
    const std::filesystem::path target = dir.filePath(QStringLiteral("out.pdf")).toStdString();
    // The chooser's answer: the panel writes the file and ends the export. The archived file of
    // size 4 comes out as four x characters.
    p.panel->exported(QUrl::fromLocalFile(QString::fromStdString(target.string())));
    EXPECT_FALSE(p.panel->exporting());
    EXPECT_FALSE(p.panel->fileExport().has_value());
    std::ifstream in(target, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "xxxx");

    // One typed character closes the preview; the device archive opens again.
    p.panel->setRecovery(QString::fromStdString(p.recovery + "x"));
    EXPECT_FALSE(p.panel->hasRestored());
    p.panel->setRecovery(QString::fromStdString(p.recovery));
    p.panel->openLocal(0);
    p.settle();
    EXPECT_TRUE(p.panel->hasRestored());
    // Opening from the device saves nothing new and leaves the status empty, unlike a restore from
    // the cloud.
    EXPECT_EQ(p.panel->statusText(), QString());
}

// Reads the whole file as raw bytes. A missing file gives an empty string just as an empty file
// does, so existence has to be checked separately.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    return got.str();
}

// Saving onto a link replaces the link itself: what it points to, there or
// not, is never written; and a link pointing nowhere counts as taken, so
// the chooser asks before replacing it.
TEST(CloudPanel, AnExportOntoALinkReplacesTheLinkItself) {
    Panel p;
    static_cast<void>(p.cloud->put(selectionOf({fileOf("f1", "report.pdf", 4)}), 1'700'000'000));
    p.shown();
    p.panel->setRecovery(QString::fromStdString(p.recovery));
    p.panel->restore(0);
    p.settle();
    ASSERT_TRUE(p.panel->hasRestored());

    struct Case {
        const char* name;
        bool pointedExists;
    };
    // One restore serves both cases, since an export does not close the preview; each case gets
    // its own directory.
    const Case cases[] = {{"a link to a file", true}, {"a link pointing nowhere", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::filesystem::path pointed = dir.filePath(QStringLiteral("pointed.txt")).toStdString();
        const std::filesystem::path link = dir.filePath(QStringLiteral("link.pdf")).toStdString();
        if (c.pointedExists) std::ofstream(pointed, std::ios::binary) << "theirs";
        // A link may be created before its target exists, which is how the second case gets a link
        // pointing nowhere.
        std::filesystem::create_symlink(pointed, link);
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(link.string()));
        EXPECT_TRUE(ChatFileListing::exists(url)) << "the chooser asks before replacing";

        p.panel->exportFile(0);
        p.panel->exported(url);
        // Had the export followed the link, the link would still be there, and the first case
        // would have lost "theirs" while the second would have created the pointed file.
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_EQ(contentsOf(link), "xxxx");
        EXPECT_EQ(std::filesystem::exists(pointed), c.pointedExists);
        if (c.pointedExists) {
            EXPECT_EQ(contentsOf(pointed), "theirs");
        }
    }
    // A path with no entry at all is free, so an answer of true above is not simply given for
    // every path.
    EXPECT_FALSE(ChatFileListing::exists(QUrl::fromLocalFile(QStringLiteral("/nonexistent/qel/x"))));
}

TEST(CloudPanel, ExportNames) {
    std::string longName;
    // This letter takes two bytes in UTF-8, so the name is 400 bytes long: a limit counted in
    // bytes and one counted in letters would cut it at different places.
    for (int i = 0; i < 200; ++i) longName += "ж";
    struct Case {
        std::optional<std::string> name;
        QString expected;
    };
    // The name is what follows the last slash, backslash or colon. If that is empty, "." or "..",
    // or there is no name, the word for an attachment stands in; control characters are dropped.
    // The long name keeps its extension and loses whole letters: 125 of two bytes plus 4 for
    // ".pdf" make 254 bytes, while one more letter would make 256.
    const Case cases[] = {
        {"docs/report.pdf", QStringLiteral("report.pdf")}, {"a:b.txt", QStringLiteral("b.txt")},
        {"x\\y", QStringLiteral("y")},                     {"dir/", QStringLiteral("Вложение")},
        {"..", QStringLiteral("Вложение")},               {".", QStringLiteral("Вложение")},
        {"a/..", QStringLiteral("Вложение")},             {std::nullopt, QStringLiteral("Вложение")},
        {"plain.txt", QStringLiteral("plain.txt")},
        {"tab\there\n.txt", QStringLiteral("tabhere.txt")},
        {longName + ".pdf", QString(125, QChar(0x0436)) + QStringLiteral(".pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("none"));
        EXPECT_EQ(CloudPanelTexts::exportName(c.name), c.expected);
    }
}

// The expiry is driven by hand: changed() reports a new clipboard text, and fire() stands for the
// end of the 120 seconds. The timer is armed only if the text is the code currently on show.
TEST(CloudPanel, ANewCodeIsShownAndLeavesTheClipboardAfter120Seconds) {
    Panel p;
    p.shown();
    ASSERT_TRUE(p.panel->offersCreate());
    p.panel->createCode();
    ASSERT_TRUE(p.panel->offered().has_value());
    const std::string code = *p.panel->offered();
    EXPECT_EQ(p.panel->recovery(), code);
    EXPECT_FALSE(p.clipboard->contents.has_value());  // never put there by the panel

    // The user selects and copies the shown text.
    p.clipboard->contents = code;
    p.code->changed();
    ASSERT_TRUE(p.timer->run);
    EXPECT_EQ(p.timer->delay, std::chrono::seconds(120));
    p.panel->hideCode();  // hiding keeps the expiry running
    EXPECT_FALSE(p.panel->offered().has_value());
    EXPECT_EQ(p.panel->recovery(), code);
    // The clipboard still holds the code, so it is cleared, even though the page no longer shows
    // it.
    p.timer->fire();
    EXPECT_FALSE(p.clipboard->contents.has_value());

    // Once hidden, a later copy of the code is the user's own business.
    p.clipboard->contents = code;
    p.code->changed();
    EXPECT_FALSE(p.timer->run);

    // Something else copied meanwhile stays.
    p.panel->createCode();
    const std::string second = *p.panel->offered();
    p.clipboard->contents = second;
    p.code->changed();
    // Replaced without a call to changed(), so the timer is still armed and the comparison has to
    // happen when it fires. Clearing blindly would destroy what the user copied since.
    p.clipboard->contents = "other text";
    p.timer->fire();
    EXPECT_EQ(p.clipboard->contents, std::optional<std::string>("other text"));

    // Leaving the page forgets both the typed code and the one on offer.
    p.panel->disappear();
    EXPECT_TRUE(p.panel->recovery().empty());
    EXPECT_FALSE(p.panel->offered().has_value());
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Leaving drops the job at once, while its download is still held. When the download then
// finishes, its result must have no effect: no status, no preview, no saved archive.
TEST(CloudPanel, LeavingDuringARestoreWritesNothing) {
    Panel p;
    p.cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
    p.shown();
    p.cloud->downloadGate = ClassicTask::pending();
    p.panel->setRecovery(QString::fromStdString(p.recovery));
    p.panel->restore(0);
    test::drainEvents();
    ASSERT_TRUE(p.panel->running());
    p.panel->disappear();
    // Checked before the gate is finished: the panel is idle because it was left, not because the
    // download ended.
    EXPECT_FALSE(p.panel->running());
    EXPECT_TRUE(p.panel->recovery().empty());
    p.cloud->downloadGate->finish();
    test::drainEvents();
    EXPECT_EQ(p.panel->statusText(), QString());
    EXPECT_FALSE(p.panel->hasRestored());
    EXPECT_TRUE(p.cloud->library.empty());
    EXPECT_TRUE(p.panel->local().empty());
    // Coming back with the policy known starts nothing; the list stays.
    p.panel->appear();
    EXPECT_FALSE(p.panel->running());
    EXPECT_EQ(p.panel->remote().size(), 1u);
}

}  // namespace
}  // namespace qel
