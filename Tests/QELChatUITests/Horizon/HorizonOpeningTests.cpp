// Opening what a tile holds, against an in-memory cloud and chat store:
// words at once, device sounds within the in-memory bound, files through
// the in-process viewer's can-show test, cloud copies opened with the code,
// the one-fetch-at-a-time rule, leaving mid-fetch, and the sound list with
// its neighbours.

#include "HorizonPlayFakes.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QtWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace qel {
namespace {

using namespace play_test;

// The desk's own sentences, compared in full, so rewording one in the desk means changing it here
// as well.
const QString unshown = QStringLiteral("Этот файл устройство показать не умеет.");
const QString changedText = QStringLiteral("В облаке что-то изменилось. Нажмите «Обновить».");
const QString unavailableText = QStringLiteral("Облако недоступно для этого сеанса.");

// The id is one byte, and the fake cloud finds the file's bytes under its two hex digits: id 1
// belongs to `attachments["01"]`. The size is only what the file declares and need not match those
// bytes.
ClassicHorizonFile deviceFile(const std::string& peer, std::uint8_t id, const std::string& name, std::int64_t size,
                              std::int64_t atMS) {
    ClassicHorizonFile f;
    f.peer = peer;
    f.row.id = {id};
    f.row.direction = RecordDirection::incoming;
    f.row.status = MessageStatus::received;
    f.row.at = atMS;
    f.info.name = name;
    f.info.size = size;
    f.info.kind = "file";
    return f;
}

// Every chat gets the same `lastAt`, so none is more recent than another and the order of tiles
// has to come from the files' own times.
std::vector<ChatSummary> chatsOf(const std::vector<std::string>& peers) {
    std::vector<ChatSummary> out;
    for (const auto& p : peers) {
        ChatSummary s;
        s.peer = p;
        s.lastAt = 10;
        out.push_back(s);
    }
    return out;
}

// Each desk copies opened files under a preview root of its own: the
// process's root is shared by every process of the user, and a process
// that prepares it empties it.
struct Opening {
    // The order of members counts: `previews` is built from this directory's path, and the desk
    // keeps a pointer to `previews`. Destruction runs backwards, so the desk goes first and the
    // directory last.
    QTemporaryDir temporary;
    const ChatPreviewRoot previews{std::filesystem::path(temporary.path().toStdString()) / "qel" / "previews"};
    std::shared_ptr<PlayCloud> cloud = std::make_shared<PlayCloud>();
    std::unique_ptr<ClassicHorizonDesk> desk;

    // The code is already stored before the desk exists, so `start` reaches an open gate without
    // anyone typing it.
    Opening() { cloud->stored = secretBytes(); }
    // Fill the fake cloud and set its failures before calling this, since the load runs here and
    // later changes are not part of it.
    void start(const std::vector<std::string>& peers = {"alice"}) {
        desk = std::make_unique<ClassicHorizonDesk>(cloud, chatsOf(peers), nullptr, &previews);
        desk->start();
        ASSERT_TRUE(test::waitUntil([&] { return desk->idle(); }));
        test::drainEvents();
        ASSERT_EQ(desk->gate(), HorizonGate::open());
    }
    // Waits for the fetch to end, whether it opened something or failed, then runs the queued
    // events so their effects can be checked. With no fetch under way it returns at once.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !desk->opening().has_value(); }));
        test::drainEvents();
    }
    // Returns the first tile of that name. A missing one is recorded as a failure and an empty
    // thing returned, so the test goes on instead of reading past the list.
    HorizonThing named(const std::string& name) const {
        for (const auto& t : desk->things())
            if (t.name == name) return t;
        ADD_FAILURE() << "no tile " << name;
        return {};
    }
    std::string openedKind() const { return desk->openedKind().toStdString(); }
};

// The things are made by hand and are not on the board, so opening words needs nothing but the
// thing itself. The title is "@" and the person, or a general word without one; missing text gives
// an empty body, not a refusal.
TEST(HorizonOpening, WordsOpenAtOnceWithTheirTitle) {
    Opening o;
    o.start();
    struct Case {
        const char* name;
        std::optional<std::string> person;
        std::optional<std::string> text;
        QString title;
        QString body;
    };
    const Case cases[] = {
        {"a partner's message", "alice", "привет", QStringLiteral("@alice"), QStringLiteral("привет")},
        {"no partner", std::nullopt, "заметка", QStringLiteral("Сообщение"), QStringLiteral("заметка")},
        {"no text", "bob", std::nullopt, QStringLiteral("@bob"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HorizonThing t;
        t.id = "text:x";
        t.kind = HorizonKind::message;
        t.person = c.person;
        t.text = c.text;
        o.desk->open(t);
        EXPECT_EQ(o.openedKind(), "words");
        EXPECT_EQ(o.desk->openedTitle(), c.title);
        EXPECT_EQ(o.desk->openedText(), c.body);
        EXPECT_EQ(o.desk->opened()->id(), QStringLiteral("words:") + c.title);
        EXPECT_FALSE(o.desk->opening().has_value());  // nothing fetched
        o.desk->closeOpened();
        EXPECT_EQ(o.openedKind(), "");
    }
    // Counts never go below zero, so a zero sum means that none of the three kinds of fetch
    // happened in any case.
    EXPECT_EQ(o.cloud->byteReads + o.cloud->exports + o.cloud->downloads, 0);
}

// The choice rests on the declared size, since the stored bytes are the same few in every case.
// Exactly `soundBytes` is still read into memory; one byte more skips the read and goes straight
// to the export. A failed read is tried once, then falls back to the export.
TEST(HorizonOpening, DeviceSoundsWithinTheBoundPlayFromMemory) {
    struct Case {
        const char* name;
        std::int64_t size;
        bool unreadable;
        std::string kind;  // what opens
        QString status;
        int reads;
    };
    const Case cases[] = {
        {"at the bound", ClassicHorizonDesk::soundBytes, false, "sound", QString(), 1},
        {"one byte more opens as a file", ClassicHorizonDesk::soundBytes + 1, false, "", unshown, 0},
        {"unreadable bytes open as a file, quietly", 1000, true, "", unshown, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk and cloud for each case, so the counters start from zero.
        Opening o;
        o.cloud->chats["alice"] = {{deviceFile("alice", 1, "song.mp3", c.size, 1'700'000'000'000)}};
        // These bytes are not text the viewer can show, so whenever the sound falls back to a file
        // it ends in the "cannot show" sentence and nothing opens.
        o.cloud->attachments["01"] = QByteArray("\x01\x02\x03 not text");
        o.cloud->failByteReads = c.unreadable;
        o.start();
        const HorizonThing t = o.named("song.mp3");
        ASSERT_EQ(t.kind, HorizonKind::audio);
        o.desk->open(t);
        // Set by `open` itself, before any event has run, so the tile can show at once that it is
        // being fetched.
        EXPECT_EQ(o.desk->opening(), std::optional<std::string>(t.id));
        o.settle();
        EXPECT_EQ(o.openedKind(), c.kind);
        EXPECT_EQ(o.desk->statusText(), c.status);
        EXPECT_EQ(o.cloud->byteReads, c.reads);
        if (c.kind == "sound") {
            ASSERT_TRUE(o.desk->sound().has_value());
            EXPECT_EQ(o.desk->sound()->thing, t.id);
            EXPECT_EQ(o.desk->sound()->name, QStringLiteral("song.mp3"));
            EXPECT_EQ(o.desk->sound()->bytes, o.cloud->attachments["01"]);
            EXPECT_EQ(o.cloud->exports, 0);
        } else {
            EXPECT_FALSE(o.desk->sound().has_value());
            EXPECT_EQ(o.cloud->exports, 1);
        }
    }
}

TEST(HorizonOpening, DeviceFilesOpenOnlyWhenTheViewerCanShowThem) {
    Opening o;
    o.cloud->chats["alice"] = {{deviceFile("alice", 1, "notes.txt", 12, 1'700'000'000'000),
                                deviceFile("alice", 2, "blob.bin", 12, 1'700'000'001'000)}};
    o.cloud->attachments["01"] = QByteArray("hello, world");
    // The length is given because the data starts with a zero byte; without it QByteArray would
    // stop there and be empty.
    o.cloud->attachments["02"] = QByteArray("\x00\x01\x02\x03\xff\xfe\x00\x00\x10\x11\x12\x13", 12);
    o.start();

    o.desk->open(o.named("notes.txt"));
    o.settle();
    ASSERT_EQ(o.openedKind(), "file");
    // A reference into what the desk holds open, valid only until `closeOpened`. The path below is
    // copied out so it can still be checked afterwards.
    const auto& file = std::get<HorizonOpened::File>(o.desk->opened()->what).preview;
    const std::filesystem::path copy = file->url();
    EXPECT_TRUE(std::filesystem::exists(copy));
    // Each preview has a directory of its own under the root, hence two parents up.
    EXPECT_EQ(copy.parent_path().parent_path(), o.previews.path());
    EXPECT_EQ(o.desk->opened()->id(), QStringLiteral("file:") + QString::fromStdString(copy.string()));
    EXPECT_NE(o.desk->openedPreview(), nullptr);
    EXPECT_EQ(o.desk->statusText(), QString());
    o.desk->closeOpened();
    // Waited for rather than checked at once, because the file need not be gone when `closeOpened`
    // returns.
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(copy); }));  // the copy went with it

    o.desk->open(o.named("blob.bin"));
    o.settle();
    EXPECT_EQ(o.openedKind(), "");
    EXPECT_EQ(o.desk->statusText(), unshown);
}

// Leaving the screen closes what it showed: the viewer with its decrypted
// preview copy, and the sound; coming back shows neither.
TEST(HorizonOpening, LeavingForgetsTheViewerAndTheSound) {
    Opening o;
    o.cloud->chats["alice"] = {{deviceFile("alice", 1, "notes.txt", 12, 1'700'000'000'000),
                                deviceFile("alice", 2, "song.mp3", 12, 1'700'000'001'000)}};
    o.cloud->attachments["01"] = QByteArray("hello, world");
    o.cloud->attachments["02"] = QByteArray("\x01\x02\x03 not text");
    o.start();
    o.desk->open(o.named("notes.txt"));
    o.settle();
    ASSERT_EQ(o.openedKind(), "file");
    const std::filesystem::path copy = std::get<HorizonOpened::File>(o.desk->opened()->what).preview->url();
    // Starts the same desk again after a leave and waits for its load, so that what is checked
    // next is the state of a returned screen.
    auto back = [&] {
        o.desk->start();
        ASSERT_TRUE(test::waitUntil([&] { return o.desk->idle(); }));
        test::drainEvents();
    };
    o.desk->leave();
    // What the desk shows is gone as soon as `leave` returns, while the deletion of the decrypted
    // file on disk is given time.
    EXPECT_FALSE(o.desk->opened().has_value());
    EXPECT_EQ(o.desk->openedPreview(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(copy); }));

    back();
    o.desk->open(o.named("song.mp3"));
    o.settle();
    ASSERT_TRUE(o.desk->sound().has_value());
    o.desk->leave();
    EXPECT_FALSE(o.desk->sound().has_value());
    back();
    EXPECT_FALSE(o.desk->opened().has_value());
    EXPECT_FALSE(o.desk->sound().has_value());
}

// The copy is put into the cloud before `start`, so the load finds it and turns its files into
// tiles. The empty braces replace the default chat list, leaving cloud tiles only.
struct CloudOpening : Opening {
    CloudR1Item item;
    CloudOpening() {
        item = cloud->put(selectionOf({fileOf("f1", "readme.txt", QByteArray("plain words")),
                                       fileOf("f2", "tune.ogg", QByteArray("OggS fake sound")),
                                       fileOf("f3", "raw.dat", 40, '\x01')}),
                          1'700'000'000);
        start({});
    }
    // Makes a tile without asking the board, so a test can name a file the copy does not hold,
    // such as "f9", or remove an id afterwards.
    HorizonThing cloudThing(const std::string& file, HorizonKind kind) const {
        HorizonThing t;
        t.id = "copy:" + item.id + ":" + file;
        t.name = "x";
        t.kind = kind;
        t.place = HorizonPlace::cloud;
        t.copy = item.id;
        t.file = file;
        return t;
    }
};

TEST(HorizonOpening, CloudCopiesOpenWithTheCode) {
    CloudOpening o;
    // The load looked into the copy: its files are tiles of the cloud zone.
    const HorizonThing readme = o.named("readme.txt");
    EXPECT_EQ(readme.place, HorizonPlace::cloud);
    EXPECT_FALSE(readme.row.has_value());
    // The load has already downloaded the copy to look inside, so the count is compared from here:
    // opening the file must add exactly one.
    const int before = o.cloud->downloads;

    o.desk->open(readme);
    o.settle();
    EXPECT_EQ(o.openedKind(), "file");
    EXPECT_EQ(o.desk->openedTitle(), QStringLiteral("readme.txt"));
    EXPECT_EQ(o.cloud->downloads, before + 1);
    o.desk->closeOpened();

    o.desk->open(o.named("tune.ogg"));
    o.settle();
    EXPECT_EQ(o.openedKind(), "sound");
    ASSERT_TRUE(o.desk->sound().has_value());
    EXPECT_EQ(o.desk->sound()->bytes, QByteArray("OggS fake sound"));
    EXPECT_EQ(o.desk->soundName(), QStringLiteral("tune.ogg"));
    // Closing the sheet and dropping the sound are separate calls. Both are made so that the cases
    // below, which expect no sound, start without one.
    o.desk->closeOpened();
    o.desk->clearSound();

    struct Case {
        const char* name;
        HorizonThing thing;
        QString status;
    };
    // A tile without its copy id or file id cannot be looked up and gets the "unavailable"
    // sentence. A complete tile whose file is not in the archive is told that the cloud has
    // changed.
    HorizonThing noCopy = o.cloudThing("f1", HorizonKind::document);
    noCopy.copy.reset();
    HorizonThing noFile = o.cloudThing("f1", HorizonKind::document);
    noFile.file.reset();
    const Case cases[] = {
        {"a file the viewer cannot show", o.cloudThing("f3", HorizonKind::other), unshown},
        {"a file the archive no longer holds", o.cloudThing("f9", HorizonKind::document), changedText},
        {"no copy id", noCopy, unavailableText},
        {"no file id", noFile, unavailableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        o.desk->open(c.thing);
        o.settle();
        EXPECT_EQ(o.openedKind(), "");
        EXPECT_EQ(o.desk->statusText(), c.status);
        EXPECT_FALSE(o.desk->sound().has_value());
    }
}

TEST(HorizonOpening, OneFetchAtATimeAndLeavingDropsItQuietly) {
    CloudOpening o;
    // Set after the constructor has finished its load, so it holds back only the download started
    // by the next `open`.
    o.cloud->downloadGate = ClassicTask::pending();
    const HorizonThing readme = o.named("readme.txt");
    o.desk->open(readme);
    // Taken before events run, so the download may or may not be counted yet. That is why the last
    // check allows one more instead of asking for an exact number.
    const int downloads = o.cloud->downloads;
    test::drainEvents();
    EXPECT_EQ(o.desk->opening(), std::optional<std::string>(readme.id));
    o.desk->open(o.named("tune.ogg"));  // ignored while the first runs
    HorizonThing words;
    words.kind = HorizonKind::message;
    // Words need no fetch and would open at once on an idle desk, so this shows that the running
    // fetch blocks every open, not only other fetches.
    o.desk->open(words);  // so are words
    test::drainEvents();
    EXPECT_EQ(o.desk->opening(), std::optional<std::string>(readme.id));
    EXPECT_EQ(o.openedKind(), "");

    o.desk->leave();
    EXPECT_FALSE(o.desk->opening().has_value());
    // The download is let go only after the desk has left. Its late result must open nothing and
    // leave no status behind.
    o.cloud->downloadGate->finish();
    test::drainEvents();
    EXPECT_EQ(o.openedKind(), "");
    EXPECT_EQ(o.desk->statusText(), QString());
    EXPECT_LE(o.cloud->downloads, downloads + 1);
}

// Forgetting the code stops a fetch under way; the gate it leaves must take
// a code again, which it cannot while the stopped fetch still counts as
// running.
TEST(HorizonOpening, ForgettingTheCodeMidFetchLeavesTheGateUsable) {
    CloudOpening o;
    o.cloud->downloadGate = ClassicTask::pending();
    o.desk->open(o.named("readme.txt"));
    test::drainEvents();
    ASSERT_TRUE(o.desk->opening().has_value());

    o.desk->forgetCode();
    // Only the case is compared, because a locked gate also carries a value that does not matter
    // here. The wait comes before the download is let go, so the gate must lock without the fetch
    // having finished by itself.
    ASSERT_TRUE(test::waitUntil([&] { return o.desk->gate().which == HorizonGate::Case::locked; }));
    o.cloud->downloadGate->finish();
    test::drainEvents();
    EXPECT_FALSE(o.desk->opening().has_value());
    EXPECT_EQ(o.openedKind(), "");

    // The same code as the one stored at first, typed this time, has to open the gate again.
    o.desk->enter(QString::fromStdString(codeOf(secretBytes())));
    ASSERT_TRUE(test::waitUntil([&] { return o.desk->gate() == HorizonGate::open(); }));
}

// A copy the load could not look into stands on the board as one unknown tile. Opening it tries
// again to list its files: failure leaves the tile unknown with a message, success replaces it
// with the files' tiles and opens none of them.
TEST(HorizonOpening, AnUnknownCopyIsListedNotOpened) {
    Opening o;
    o.cloud->put(selectionOf({fileOf("f1", "later.pdf", 30)}), 1'700'000'000);
    o.cloud->failDownloads = true;  // the load cannot look into the copy
    o.start({});
    ASSERT_EQ(o.desk->things().size(), 1u);
    // A copy of the tile, so the same value can be opened twice although the board changes in
    // between.
    const HorizonThing whole = o.desk->things()[0];
    ASSERT_TRUE(whole.unknown);

    o.desk->open(whole);
    o.settle();
    EXPECT_EQ(o.desk->statusText(), QStringLiteral("Не получилось. Проверьте связь и попробуйте ещё раз."));
    EXPECT_TRUE(o.desk->things()[0].unknown);

    o.cloud->failDownloads = false;
    o.desk->open(whole);
    o.settle();
    EXPECT_EQ(o.openedKind(), "");
    EXPECT_EQ(o.desk->statusText(), QString());
    ASSERT_EQ(o.desk->things().size(), 1u);
    EXPECT_FALSE(o.desk->things()[0].unknown);
    EXPECT_EQ(o.desk->things()[0].name, "later.pdf");
}

// The times interleave the two chats, b falling between a and c, so the expected order proves that
// the list is merged by time and not built chat by chat.
TEST(HorizonSounds, TheListAndItsNeighbours) {
    Opening o;
    o.cloud->chats["alice"] = {{deviceFile("alice", 1, "a.mp3", 10, 1'700'000'003'000),
                                deviceFile("alice", 3, "c.mp3", 10, 1'700'000'001'000),
                                deviceFile("alice", 4, "paper.pdf", 10, 1'700'000'000'500)}};
    o.cloud->chats["bob"] = {{deviceFile("bob", 2, "b.mp3", 10, 1'700'000'002'000)}};
    for (const char* id : {"01", "02", "03", "04"}) o.cloud->attachments[id] = QByteArray("sound ") + id;
    o.start({"alice", "bob"});

    const auto list = o.desk->sounds();
    ASSERT_EQ(list.size(), 3u);  // the paper is no sound; newest first
    EXPECT_EQ(list[0].name, "a.mp3");
    EXPECT_EQ(list[1].name, "b.mp3");
    EXPECT_EQ(list[2].name, "c.mp3");
    EXPECT_FALSE(o.desk->neighbour(1).has_value());  // nothing plays yet

    o.desk->open(list[1]);
    o.settle();
    ASSERT_EQ(o.openedKind(), "sound");
    // The offset counts from the playing sound's place in the list. With b at index 1, -1 gives a,
    // 1 gives c, and 2 would be index 3, past the end, so nothing comes back.
    EXPECT_EQ(o.desk->neighbour(-1)->name, "a.mp3");
    EXPECT_EQ(o.desk->neighbour(1)->name, "c.mp3");
    EXPECT_FALSE(o.desk->neighbour(2).has_value());

    // Stepping with `play` only swaps the sound; the sheet stays.
    o.desk->fetch(*o.desk->neighbour(-1), true);
    o.settle();
    EXPECT_EQ(o.desk->sound()->name, QStringLiteral("a.mp3"));
    EXPECT_EQ(o.openedKind(), "sound");
    // The place is worked out anew after each step: a is now at index 0, so -1 has no neighbour
    // and 1 is b.
    EXPECT_FALSE(o.desk->neighbour(-1).has_value());  // no wrapping
    EXPECT_EQ(o.desk->neighbour(1)->name, "b.mp3");

    // A file found by a step shows nothing and keeps the sound.
    o.desk->fetch(o.named("paper.pdf"), true);
    o.settle();
    EXPECT_EQ(o.desk->sound()->name, QStringLiteral("a.mp3"));
    EXPECT_EQ(o.openedKind(), "sound");
    // Unlike a direct `open`, a step that finds something other than a sound leaves no message.
    EXPECT_EQ(o.desk->statusText(), QString());

    // Filtered to bob, the playing sound is off the list: no neighbours.
    o.desk->setFilter(HorizonFilter::person("bob"));
    // Neighbours are looked up in the filtered list. The sound playing is alice's, so it has no
    // place there to count from, even though bob's b.mp3 is listed.
    EXPECT_FALSE(o.desk->neighbour(-1).has_value());
    EXPECT_FALSE(o.desk->neighbour(1).has_value());
}

// Two sounds are equal when the thing and the number of bytes agree: a and b match with 4 bytes
// each despite other names and contents, while c has 5 bytes and d another thing. Equality
// therefore says nothing about the bytes themselves.
TEST(HorizonSounds, EqualByItemAndLengthOnly) {
    const HorizonSound a{"chat:x", QStringLiteral("one"), QByteArray("abcd")};
    const HorizonSound b{"chat:x", QStringLiteral("two"), QByteArray("wxyz")};
    const HorizonSound c{"chat:x", QStringLiteral("one"), QByteArray("abcde")};
    const HorizonSound d{"chat:y", QStringLiteral("one"), QByteArray("abcd")};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
}

}  // namespace
}  // namespace qel
