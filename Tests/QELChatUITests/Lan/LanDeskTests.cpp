// The LAN desk against substitutes: its start, the reception rule, the
// typed address, the link's events and the operations it forwards.
#include "LanDeskFixture.h"

#include "QELChatUI/Lan/ClassicLanView.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace lantest;
using Stage = ClassicLanDesk::Stage;

// Making a desk reads the stored switch but leaves the store shut. Opening is left to start(), so
// the count of opens is still zero and there is no card yet to draw as a QR image.
TEST_F(LanDeskTest, ANewDeskTakesTheStoredSwitchAndTheDefaultPortAndOpensNothing) {
    auto& fresh = make();
    EXPECT_FALSE(fresh.accepting());
    EXPECT_EQ(fresh.port(), QStringLiteral("45821"));
    EXPECT_EQ(fresh.stage(), Stage::idle);
    EXPECT_EQ(place->opened, 0);
    EXPECT_TRUE(fresh.qrImage().isNull());
    // The switch is read when a desk is constructed, so the stored value is changed first and
    // another desk is made over the same place to pick it up.
    place->stored = true;
    ClassicLanDesk second(place);
    EXPECT_TRUE(second.accepting());
}

TEST_F(LanDeskTest, ALockedKeychainShowsTheKeyTextUntilAStartAfterUnlocking) {
    place->keychain->failWith = Keychain::interactionNotAllowed;
    auto& d = make();
    d.start();
    EXPECT_EQ(d.status(), QStringLiteral(
        "Ключ этого устройства для локальной сети недоступен. Разблокируйте устройство и откройте экран снова."));
    EXPECT_TRUE(d.card().isEmpty());
    EXPECT_TRUE(d.ownFingerprint().isEmpty());
    place->keychain->failWith.reset();
    d.start();
    // The start that failed counts as one open and the retry as the second. A failure must not be
    // kept as if the store were open, or unlocking the keychain would not bring the card back.
    EXPECT_EQ(place->opened, 2);
    // A second store over the same folder and keychain gives the expected identity, so the test
    // also shows that the desk uses the stored key and not one made for the moment.
    const auto identity = LanStore(place->folder.path(), place->keychain, LanStore::service()).identity();
    EXPECT_EQ(d.ownFingerprint().toStdString(), identity.fingerprint());
    EXPECT_EQ(d.card().toStdString(),
              LanCard::encode(identity.legacyID(), identity.fingerprint(), "устройство", "", LanCard::defaultPort));
    EXPECT_FALSE(d.qrImage().isNull());
    // Kept: a third start opens nothing more.
    d.start();
    EXPECT_EQ(place->opened, 2);
}

TEST_F(LanDeskTest, TypedAddressesAreCheckedBeforeDialling) {
    struct Case {
        const char* host;
        const char* port;
        bool dials;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", "0", false},       {"192.168.1.20", "65536", false}, {"192.168.1.20", "-1", false},
        {"192.168.1.20", "abc", false},     {"192.168.1.20", "", false},      {"8.8.8.8", "45821", false},
        {"example.lan", "45821", false},    {"192.168.1.20", " 45821\t", true}, {"192.168.1.20", "+45821", true},
        {" 192.168.1.20 ", "45821", true},
        // Read as a number, not as a string of five places.
        {"192.168.1.20", "045821", true},   {"192.168.1.20", "0000045821", true}, {"192.168.1.20", "+045821", true},
        {"192.168.1.20", "00000", false},   {"192.168.1.20", "065536", false},   {"192.168.1.20", "99999999999", false},
        {"192.168.1.20", "++45821", false}, {"192.168.1.20", "4582 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " : " + c.port);
        auto& d = make();
        d.setHost(QString::fromUtf8(c.host));
        d.setPort(QString::fromUtf8(c.port));
        d.connect();
        if (c.dials) {
            // connect() moves the stage at once, before any queued work has run. The handshake
            // itself needs settle(), after which the desk waits at the fingerprint comparison.
            EXPECT_EQ(d.stage(), Stage::connecting);
            EXPECT_TRUE(d.status().isEmpty());
            settle();
            EXPECT_EQ(d.stage(), Stage::verify);
            d.disconnect();
            settle();
        } else {
            EXPECT_EQ(d.stage(), Stage::idle);
            EXPECT_EQ(d.status(), QStringLiteral("Введите IPv4 другого устройства в этой же сети."));
            // The refused text stays in the field as typed, so that the user can correct it. It is
            // not replaced by the default port or by a cleaned-up number.
            EXPECT_EQ(d.port(), QString::fromUtf8(c.port));
        }
        // The peer's link is closed after every case, refused ones included, so that a session
        // left from one case cannot disturb the next.
        other.run(other.link->disconnect());
        settle();
    }
}

TEST_F(LanDeskTest, ASessionGoesFromComparisonToChatAndOneConfirmationIsSent) {
    auto& d = make();
    dial();
    EXPECT_EQ(d.stage(), Stage::verify);
    EXPECT_EQ(d.peerFingerprint().toStdString(), other.identity.fingerprint());
    EXPECT_EQ(d.peerID().toStdString(), other.identity.legacyID());
    d.confirm();
    EXPECT_EQ(d.stage(), Stage::waitingPeer);
    // The second confirm() comes while the desk is already at waitingPeer and must change nothing.
    // One side's confirmation is not enough for a secure session: the stage moves on after the
    // peer has confirmed as well.
    d.confirm();
    settle();
    EXPECT_EQ(d.stage(), Stage::waitingPeer);
    other.run(other.link->confirm());
    settle();
    EXPECT_EQ(d.stage(), Stage::secure);
    EXPECT_EQ(place->pipes.size(), 1u);

    std::vector<bool> first;
    std::vector<bool> second;
    d.send(QStringLiteral("привет"), [&](bool ok) { first.push_back(ok); });
    EXPECT_TRUE(d.sending());
    // This send comes while the first is still under way. It is dropped, not queued: no record
    // appears for it and its callback is not run, so a caller cannot count on hearing back from a
    // send made while sending() is true.
    d.send(QStringLiteral("ещё"), [&](bool ok) { second.push_back(ok); });
    settle();
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_TRUE(second.empty());
    EXPECT_FALSE(d.sending());
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].text, "привет");
    EXPECT_EQ(d.records()[0].status, LanRecord::Status::delivered);

    // A refused text leaves its message and reports the failure.
    d.send(QStringLiteral("   "), [&](bool ok) { first.push_back(ok); });
    settle();
    // Three spaces count as an empty message. Unlike the send dropped above, a refused one does
    // run its callback, with false, so the results grow from {true} to {true, false}.
    EXPECT_EQ(first, (std::vector<bool>{true, false}));
    EXPECT_EQ(d.status(), QStringLiteral("Сообщение пустое или длиннее 65 536 байт."));
}

TEST_F(LanDeskTest, EndingsSetTheStatusAndKeepTheLastPeer) {
    auto& d = make();
    dial();
    d.reject();
    settle();
    EXPECT_EQ(d.stage(), Stage::idle);
    EXPECT_EQ(d.status(), QStringLiteral("Сверка отпечатков не подтверждена."));
    // The peer's identity outlives the session, so the screen can still say whom the ended session
    // was with.
    EXPECT_EQ(d.peerID().toStdString(), other.identity.legacyID());
    dial();
    EXPECT_EQ(d.stage(), Stage::verify);
    // A new dial clears the message left by the rejection. Otherwise the old refusal would stand
    // beside the new comparison.
    EXPECT_TRUE(d.status().isEmpty());
    d.disconnect();
    settle();
    EXPECT_EQ(d.stage(), Stage::idle);
    // An ending the user asked for leaves no status, in contrast to reject(), which explains
    // itself.
    EXPECT_TRUE(d.status().isEmpty());
}

TEST_F(LanDeskTest, TheCardAdvertisesTheAddressOnlyWhileAccepting) {
    place->wifi = "192.168.1.7";
    auto& d = make();
    d.start();
    const auto identity = LanStore(place->folder.path(), place->keychain, LanStore::service()).identity();
    const auto card = [&](const std::string& host) {
        return QString::fromStdString(
            LanCard::encode(identity.legacyID(), identity.fingerprint(), "устройство", host, LanCard::defaultPort));
    };
    // The address is already known to the desk here, but it is left out of the card while the
    // switch is off, since a device that scanned it could not connect.
    EXPECT_EQ(d.card(), card(""));
    EXPECT_EQ(d.address(), QStringLiteral("192.168.1.7"));
    // An old status is planted so that the test can see the switch clear it.
    d.setStatus(QStringLiteral("старое"));
    d.setAccepting(true);
    // No screen has been set in this test, so the card follows the switch and does not wait for
    // the listener's other conditions.
    EXPECT_EQ(d.card(), card("192.168.1.7"));
    EXPECT_TRUE(d.status().isEmpty());
    EXPECT_EQ(place->writes, std::vector<bool>{true});
    place->wifi.reset();
    // Coming to the foreground makes the desk read the Wi-Fi address again. With the address gone,
    // the card falls back to the form without a host although the switch is still on.
    d.setForeground(true);
    EXPECT_EQ(d.card(), card(""));
    EXPECT_TRUE(d.address().isEmpty());
}

// The rule under test is: switch on, and foreground, and either the screen shown or an incoming
// session alive. The steps below change one condition at a time, so the order of the calls matters
// to what each expectation proves.
TEST_F(LanDeskTest, TheListenerRunsWhileWantedInTheForegroundWithTheScreenOrAnIncomingSession) {
    auto& d = make();
    d.start();
    d.setScreen(true);
    EXPECT_FALSE(d.listening());
    d.setAccepting(true);
    EXPECT_TRUE(d.listening());
    EXPECT_TRUE(place->listener->running);
    EXPECT_EQ(place->listener->port, 45821);

    // The other device dials in through the listener.
    auto pipe = testing::Pipe::make();
    place->pipes.push_back(pipe);
    other.run(other.link->connect("192.168.1.30", 45821));
    // The desk's listener is handed one end of the pipe as an accepted connection, which is what
    // makes the session count as incoming.
    place->listener->accepted(pipe->end(1));
    settle();
    EXPECT_TRUE(d.incoming());
    d.setScreen(false);
    // The screen has gone, but the incoming session alone keeps the listener up.
    EXPECT_TRUE(d.listening());
    d.setForeground(false);
    EXPECT_FALSE(d.listening());
    EXPECT_FALSE(place->listener->running);
    // Going to the background stops the listener but does not end the session. That is why the
    // listener returns at the next foreground although the screen is still off.
    EXPECT_TRUE(d.incoming());
    d.setForeground(true);
    EXPECT_TRUE(d.listening());
    d.disconnect();
    settle();
    EXPECT_FALSE(d.incoming());
    // With the session over and the screen off, neither reason to listen is left, even though the
    // switch is still on.
    EXPECT_FALSE(d.listening());
}

TEST_F(LanDeskTest, AListenerThatFailsTurnsTheSwitchOffAndSaysSo) {
    place->listener->failOnStart = true;
    auto& d = make();
    d.start();
    d.setScreen(true);
    d.setAccepting(true);
    settle();
    EXPECT_FALSE(d.accepting());
    // The switch is turned off in storage too. A desk made later reads that value, so it would not
    // start out accepting on a port that has just failed.
    EXPECT_EQ(place->stored, false);
    EXPECT_EQ(d.status(), QStringLiteral("Не удалось включить приём подключений на порту 45821. Попробуйте ещё раз позже."));
    EXPECT_FALSE(d.listening());
}

TEST_F(LanDeskTest, FilesAreOfferedOneAtATimeAndAnsweredThroughTheDesk) {
    auto& d = make();
    secure();
    const auto path = place->folder.path() / "note.txt";
    test::writeText(path, "hello");
    d.offerFile(path);
    settle();
    ASSERT_TRUE(d.transfer().has_value());
    EXPECT_TRUE(d.transfer()->outgoing);
    EXPECT_EQ(d.transfer()->stage, LanTransferView::Stage::offered);
    // A second offer while one is shown does nothing.
    d.offerFile(place->folder.path() / "missing.txt");
    settle();
    // The second offer names a file that does not exist. The empty status shows that it was
    // dropped before the file was looked at; the same path offered after the cancel does report an
    // error.
    EXPECT_TRUE(d.status().isEmpty());
    d.cancelFile();
    settle();
    EXPECT_FALSE(d.transfer().has_value());
    EXPECT_EQ(d.records().back().status, LanRecord::Status::cancelled);
    // A failed offer says why.
    d.offerFile(place->folder.path() / "missing.txt");
    settle();
    EXPECT_EQ(d.status(), QStringLiteral("Нужен обычный файл размером не более 1 TiB."));
}

TEST_F(LanDeskTest, AHistoryThatCannotBeReadLeavesTheShownRecords) {
    auto& d = make();
    secure();
    // An empty callback is allowed: a caller that does not care about the result may pass none.
    d.send(QStringLiteral("one"), {});
    settle();
    ASSERT_EQ(d.records().size(), 1u);
    const auto history = place->folder.path() / LanStore::historyName(other.identity.legacyID());
    test::writeText(history, "damaged");
    // An incoming message makes the desk read the history again, and the file is now damaged. The
    // records already shown must stay as they were: "one" remains and "two" is not added, where an
    // emptied list would look like a lost conversation.
    other.run(other.link->send("two"));
    settle();
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].text, "one");
}

TEST(LanViewCopy, TransferCardTexts) {
    using S = LanTransferView::Stage;
    struct Case {
        LanTransferView view;
        const char* text;
    };
    // The percentage is rounded down, so 999 of 1000 bytes reads 99 % and 100 % means that all
    // bytes are there. An empty file has no ratio to compute and counts as 100 %. Once the bytes
    // are complete the checking note is added even while the stage is still receiving. Sizes are
    // written without digit grouping.
    const std::vector<Case> cases = {
        {{"1", "a.bin", 1000, true, S::offered, 0}, "a.bin · 1000 байт · ожидает согласия собеседника"},
        {{"1", "a.bin", 1000, false, S::offered, 0}, "a.bin · 1000 байт · примите или отклоните"},
        {{"1", "a.bin", 1000, false, S::receiving, 500}, "a.bin · 500 / 1000 байт · 50 %"},
        {{"1", "a.bin", 1000, true, S::sending, 999}, "a.bin · 999 / 1000 байт · 99 %"},
        {{"1", "a.bin", 1000, false, S::receiving, 1000}, "a.bin · 1000 / 1000 байт · 100 % · проверка и подтверждение…"},
        {{"1", "e", 0, false, S::receiving, 0}, "e · 0 / 0 байт · 100 % · проверка и подтверждение…"},
        {{"1", "a.bin", 1234567, true, S::awaitingAck, 1234567},
         "a.bin · 1234567 / 1234567 байт · 100 % · проверка и подтверждение…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassicLanCopy::transfer(c.view), QString::fromUtf8(c.text));
    }
}

TEST(LanViewCopy, EntryCaptionsByStatusAndKind) {
    using St = LanRecord::Status;
    struct Case {
        St status;
        const char* text;
        const char* file;
    };
    // An empty text means that no caption is shown. The same status can read differently by kind:
    // pending is "sent" for a message, but for a file it means an interrupted or unconfirmed
    // transfer, with the same words as unconfirmed.
    const std::vector<Case> cases = {
        {St::received, "", "Файл сохранён"},
        {St::pending, "Отправлено", "Передача прервана / результат не подтверждён"},
        {St::delivered, "Доставлено", "Сохранение подтверждено"},
        {St::unconfirmed, "Доставка не подтверждена", "Передача прервана / результат не подтверждён"},
        {St::offered, "", "Файл предложен"},
        {St::rejected, "", "Файл отклонён"},
        {St::busy, "", "Передача занята"},
        {St::cancelled, "", "Передача отменена"},
        {St::failed, "", "Ошибка сохранения или передачи"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LanRecord record;
        record.status = c.status;
        record.outgoing = true;
        EXPECT_EQ(ClassicLanCopy::status(record), QString::fromUtf8(c.text));
        // The presence of file information is what turns the record from a message into a file
        // entry; the status and direction stay the same between the two checks.
        record.file = LanFileInfo{"a", 1, std::nullopt};
        EXPECT_EQ(ClassicLanCopy::status(record), QString::fromUtf8(c.file));
    }
}

TEST_F(LanDeskTest, TheViewKeepsADraftTypedOnWhileSendingAndGatesItsButtons) {
    auto& d = make();
    ClassicLanView view;
    view.setDesk(&d);
    view.setDraft(QStringLiteral("первое"));
    EXPECT_FALSE(view.sendEnabled());
    secure();
    EXPECT_TRUE(view.sendEnabled());
    EXPECT_TRUE(view.attachEnabled());
    view.setDraft(QStringLiteral(" \n"));
    // A draft of nothing but whitespace keeps the button off, in line with the desk, which refuses
    // such a text.
    EXPECT_FALSE(view.sendEnabled());
    view.setDraft(QStringLiteral("первое"));
    view.send();
    EXPECT_FALSE(view.sendEnabled());
    // The draft is replaced while "первое" is still on its way. When that send finishes, the view
    // must not clear words typed since. The second send finds its draft unchanged at the end, and
    // so the field is emptied.
    view.setDraft(QStringLiteral("второе"));
    settle();
    EXPECT_EQ(view.draft(), QStringLiteral("второе"));
    view.send();
    settle();
    EXPECT_TRUE(view.draft().isEmpty());
    ASSERT_EQ(view.transcript()->rowCount(), 2);
    EXPECT_EQ(view.transcript()->data(view.transcript()->index(0), ClassicLanTranscript::captionRole).toString(),
              QStringLiteral("Доставлено"));
}

TEST_F(LanDeskTest, OnlyAReceivedFileStillInTheFolderCanBeOpenedOrSaved) {
    auto& d = make();
    ClassicLanView view;
    view.setDesk(&d);
    secure();
    const auto outbox = other.folder.path() / "outbox";
    std::filesystem::create_directories(outbox);
    test::writeText(outbox / "notes.txt", "plain text");
    // The length is given explicitly because the first byte is zero; built from the bare literal,
    // the string would end there and be empty.
    test::writeText(outbox / "blob.bin", std::string("\x00\x01\x02\xff", 4));
    for (const char* name : {"notes.txt", "blob.bin"}) {
        // The link and the path are parameters and not captures. A coroutine copies its parameters
        // into its frame, whereas captures live in the lambda object, a temporary that is gone
        // before the coroutine has finished.
        other.run([](std::shared_ptr<LanLink> link, std::filesystem::path path) -> asio::awaitable<void> {
            auto offering = link->offerFile(path);
            (void)co_await std::move(offering);
        }(other.link, outbox / name));
        settle();
        d.acceptFile();
        // The sender pauses between chunks on the substitute clock, so time has to be moved by
        // hand for the transfer to go on. The limit of 20 rounds turns a stuck transfer into a
        // failed assertion instead of an endless loop.
        for (int i = 0; i < 20 && d.transfer(); ++i) {
            clock->advance(LanLink::chunkPause);
            settle();
        }
        ASSERT_FALSE(d.transfer().has_value()) << name;
    }
    ASSERT_EQ(view.transcript()->rowCount(), 2);
    const auto openable = [&](int row) {
        return view.transcript()->data(view.transcript()->index(row), ClassicLanTranscript::openableRole).toBool();
    };
    EXPECT_TRUE(openable(0));
    // Openable here means that the received file is still in the folder, not that it can be
    // previewed: the binary file counts too, and opening it leads to saving.
    EXPECT_TRUE(openable(1));
    // Text is shown in process; the blob only offers saving.
    view.open(0);
    EXPECT_NE(view.preview(), nullptr);
    EXPECT_FALSE(view.exporting());
    view.closeShown();
    view.open(1);
    EXPECT_EQ(view.preview(), nullptr);
    EXPECT_TRUE(view.exporting());
    EXPECT_EQ(view.exportName(), QStringLiteral("blob.bin"));
    EXPECT_EQ(d.status(), QStringLiteral("Для этого файла доступно сохранение."));
    const auto target = place->folder.path() / "exported.bin";
    // The copy is flushed before it is renamed into place, and its folder after.
    struct NotedDisk final : ChatSaveDisk {
        void syncFile(const std::filesystem::path& file) override {
            log.push_back("sync");
            chatSystemSaveDisk().syncFile(file);
        }
        bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
            log.push_back(to.filename() == "exported.bin" ? "rename" : "rename elsewhere");
            return chatSystemSaveDisk().rename(from, to);
        }
        void syncFolder(const std::filesystem::path& folder) override {
            log.push_back("sync folder " + folder.filename().string());
            chatSystemSaveDisk().syncFolder(folder);
        }
        void copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
            log.push_back(to.parent_path() == target.parent_path() ? "copy beside" : "copy elsewhere");
            chatSystemSaveDisk().copy(from, to);
        }
        void remove(const std::filesystem::path& file) noexcept override {
            log.push_back("remove");
            chatSystemSaveDisk().remove(file);
        }
        explicit NotedDisk(std::filesystem::path t) : target(std::move(t)) {}
        std::filesystem::path target;
        std::vector<std::string> log;
    } disk(target);
    view.setSaveDisk(disk);
    view.exportTo(QUrl::fromLocalFile(QString::fromStdString(target.string())));
    EXPECT_EQ(test::fileText(target), std::string("\x00\x01\x02\xff", 4));
    // The copy goes beside the target because a rename replaces a file in one step only within one
    // file system. Syncing the file first keeps a crash from leaving the final name on incomplete
    // data, and syncing the folder afterwards makes the rename itself last. A successful export
    // removes nothing.
    EXPECT_EQ(disk.log, (std::vector<std::string>{"copy beside", "sync", "rename",
                                                  "sync folder " + place->folder.path().filename().string()}));
    // Exporting copies: the received file stays in the desk's folder, so the entry can be opened
    // or saved again.
    EXPECT_TRUE(std::filesystem::exists(place->folder.path() / "Files" / "blob.bin"));
    // Gone from the folder: no more buttons.
    std::filesystem::remove(place->folder.path() / "Files" / "notes.txt");
    // A new record makes the view look at its rows again, and the missing file is noticed then.
    // The message is added after the two files, so rows 0 and 1 still mean the same entries.
    d.send(QStringLiteral("refresh"), {});
    settle();
    EXPECT_FALSE(openable(0));
    EXPECT_TRUE(openable(1));
}

}  // namespace
}  // namespace qel
