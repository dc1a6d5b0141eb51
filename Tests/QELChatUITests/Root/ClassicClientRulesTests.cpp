// The root view's value rules: titles, key refusal, the call tool, back
// targets, what each page shows and which entries the pages offer.

#include "QELChatUI/Root/ClassicClientRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Kind = ClassicClientPage::Kind;
namespace Rules = ClassicClientRules;

ClassicClientPage pageOf(Kind kind) { return ClassicClientPage::of(kind); }

// The defaults give an untitled chat with a normal key, so a case spells out only the property it
// depends on.
ChatSummary chat(std::string peer, std::optional<std::string> title = std::nullopt,
                 ChatKeyState key = ChatKeyState::normal) {
    ChatSummary summary;
    summary.peer = std::move(peer);
    summary.title = std::move(title);
    summary.keyState = key;
    return summary;
}

// Signed in as alice, online, with a mailbox; the developer contact is "qeldev".
ClassicClientFacts signedIn() {
    // The fields not set here keep their defaults, and the tables rely on that: cloud access is
    // disabled, there is no mesh owner and no developer state has been published.
    ClassicClientFacts facts;
    facts.screen = ClassicScreenKind::chats;
    facts.online = true;
    facts.login = "alice";
    facts.mailbox = true;
    facts.developerLogin = "qeldev";
    return facts;
}

// The table fixes the order in which a conversation gets its title: the developer state is
// considered first, then the first chat with that peer, and last the login with "@" in front. For
// "bob" with chats titled "Первый" and "Второй" the result is "Первый"; with no chat, or one
// without a title, it is "@bob".
TEST(ClassicClientRules, TitlesOfEveryPage) {
    struct Case {
        const char* name;
        ClassicClientPage page;
        // Changes the signed-in facts for one case. An empty function means the facts are used as
        // they are.
        std::function<void(ClassicClientFacts&)> adjust;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"home", pageOf(Kind::Home), {}, QStringLiteral("Чаты")},
        {"settings", pageOf(Kind::Settings), {}, QStringLiteral("Настройки")},
        {"diagnostics", pageOf(Kind::Diagnostics), {}, QStringLiteral("Проверка")},
        {"registration", pageOf(Kind::Registration), {}, QStringLiteral("Новая учётная запись")},
        {"contact", pageOf(Kind::Contact), {}, QStringLiteral("Написать по логину")},
        {"bluetooth", pageOf(Kind::Bluetooth), {}, QStringLiteral("Bluetooth рядом")},
        {"cloud", pageOf(Kind::Cloud), {}, QStringLiteral("Мои данные")},
        {"lan", pageOf(Kind::Lan), {}, QStringLiteral("Локальная сеть (LAN)")},
        {"channels", pageOf(Kind::Channels), {}, QStringLiteral("Каналы")},
        {"groups", pageOf(Kind::Groups), {}, QStringLiteral("Группы")},
        {"peer without a chat", ClassicClientPage::conversation("bob"), {}, QStringLiteral("@bob")},
        {"peer whose chat has no title", ClassicClientPage::conversation("bob"),
         [](ClassicClientFacts& f) { f.chats = {chat("bob")}; }, QStringLiteral("@bob")},
        {"peer whose chat has a title", ClassicClientPage::conversation("bob"),
         [](ClassicClientFacts& f) { f.chats = {chat("carol", "Кэрол"), chat("bob", "Боб")}; }, QStringLiteral("Боб")},
        {"first chat of the peer wins", ClassicClientPage::conversation("bob"),
         [](ClassicClientFacts& f) { f.chats = {chat("bob", "Первый"), chat("bob", "Второй")}; },
         QStringLiteral("Первый")},
        {"developer confirmed", ClassicClientPage::conversation("qeldev"),
         [](ClassicClientFacts& f) { f.developer = ClassicDeveloperState::yes; }, QStringLiteral("Разработчик QEL ✓")},
        {"developer not yet known", ClassicClientPage::conversation("qeldev"), {}, QStringLiteral("@qeldev")},
        {"developer mismatch ignores the chat title", ClassicClientPage::conversation("qeldev"),
         [](ClassicClientFacts& f) {
             // The chat has a title, yet the mismatch hides it and the plain login is shown, so a
             // contact that failed the developer check does not appear under a name of its own.
             f.developer = ClassicDeveloperState::mismatch;
             f.chats = {chat("qeldev", "Чужой")};
         },
         QStringLiteral("@qeldev")},
        {"signed in as the developer: plain rules", ClassicClientPage::conversation("qeldev"),
         [](ClassicClientFacts& f) {
             // Once the login equals developerLogin, the developer state no longer applies. The
             // confirmed state therefore gives no developer title, and the chat's own title is
             // used.
             f.login = "qeldev";
             f.developer = ClassicDeveloperState::yes;
             f.chats = {chat("qeldev", "Я сам")};
         },
         QStringLiteral("Я сам")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts are rebuilt for each case, so one case's changes cannot leak into the next.
        ClassicClientFacts facts = signedIn();
        // Calling an empty std::function throws std::bad_function_call, so cases without an
        // adjustment have to be skipped here.
        if (c.adjust) c.adjust(facts);
        EXPECT_EQ(Rules::title(facts, c.page), c.expected);
    }
}

// Two related answers for the same peer. A refused key also closes the call tool, but the tool can
// be closed with the key accepted: being offline, being busy or having a call is enough on its
// own.
TEST(ClassicClientRules, KeyRefusedAndTheClosedCallTool) {
    struct Case {
        const char* name;
        std::string peer;
        std::function<void(ClassicClientFacts&)> adjust;
        bool refused;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"plain peer, online", "bob", {}, false, false},
        {"peer whose key changed", "bob",
         [](ClassicClientFacts& f) { f.chats = {chat("bob", std::nullopt, ChatKeyState::changed)}; }, true, true},
        {"only the peer's own chat counts", "bob",
         [](ClassicClientFacts& f) { f.chats = {chat("carol", std::nullopt, ChatKeyState::changed)}; }, false, false},
        {"developer mismatch with a normal chat", "qeldev",
         [](ClassicClientFacts& f) {
             // The chat's own key is normal here, so the refusal comes from the developer mismatch
             // alone.
             f.developer = ClassicDeveloperState::mismatch;
             f.chats = {chat("qeldev")};
         },
         true, true},
        {"developer unknown", "qeldev", [](ClassicClientFacts& f) { f.developer = ClassicDeveloperState::unknown; },
         false, false},
        {"developer confirmed but the chat's key changed", "qeldev",
         [](ClassicClientFacts& f) {
             // A confirmed developer does not outweigh a changed key: either reason is enough to
             // refuse.
             f.developer = ClassicDeveloperState::yes;
             f.chats = {chat("qeldev", std::nullopt, ChatKeyState::changed)};
         },
         true, true},
        {"mismatch does not touch other peers", "bob",
         [](ClassicClientFacts& f) { f.developer = ClassicDeveloperState::mismatch; }, false, false},
        {"signed in as the developer, mismatch does not apply", "qeldev",
         [](ClassicClientFacts& f) {
             // The same mismatch that refuses "qeldev" for alice is ignored when the user is
             // signed in under that login, so both answers stay false.
             f.login = "qeldev";
             f.developer = ClassicDeveloperState::mismatch;
         },
         false, false},
        {"offline", "bob", [](ClassicClientFacts& f) { f.online = false; }, false, true},
        {"busy", "bob", [](ClassicClientFacts& f) { f.busy = true; }, false, true},
        {"a call exists", "bob", [](ClassicClientFacts& f) { f.call = true; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientFacts facts = signedIn();
        if (c.adjust) c.adjust(facts);
        EXPECT_EQ(Rules::keyRefused(facts, c.peer), c.refused);
        EXPECT_EQ(Rules::callClosed(facts, c.peer), c.closed);
    }
}

// Two kinds of absence are kept apart. No value means the developer state does not apply, because
// nobody is signed in or the user is the developer; unknown means it applies but nothing has been
// published yet.
TEST(ClassicClientRules, DeveloperStateFollowsTheOwner) {
    struct Case {
        const char* name;
        std::string login;
        // The state as it arrives in the facts. It may be set even when the login makes it
        // irrelevant, as the first two cases show.
        std::optional<ClassicDeveloperState> published;
        std::optional<ClassicDeveloperState> expected;
    };
    const std::vector<Case> cases = {
        {"no login", "", ClassicDeveloperState::yes, std::nullopt},
        {"the developer's own login", "qeldev", ClassicDeveloperState::yes, std::nullopt},
        {"nothing published yet reads unknown", "alice", std::nullopt, ClassicDeveloperState::unknown},
        {"published state passes", "alice", ClassicDeveloperState::mismatch, ClassicDeveloperState::mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientFacts facts = signedIn();
        facts.login = c.login;
        facts.developer = c.published;
        EXPECT_EQ(Rules::developerState(facts), c.expected);
        // Asked about the developer's login, developerOf gives the same answer as developerState.
        // For another peer it gives no value, whatever has been published.
        EXPECT_EQ(Rules::developerOf(facts, "qeldev"), c.expected);
        EXPECT_EQ(Rules::developerOf(facts, "bob"), std::nullopt);
    }
}

TEST(ClassicClientRules, AvatarsOfAConversation) {
    ClassicClientFacts facts = signedIn();
    facts.chats = {chat("bob", "Боб"), chat("dan")};
    EXPECT_EQ(Rules::avatarName(facts, "bob"), QStringLiteral("Боб"));
    // A chat without a title and a peer without a chat both fall back to the bare login. Unlike
    // the page title, there is no "@" in front: "dan", not "@dan".
    EXPECT_EQ(Rules::avatarName(facts, "dan"), QStringLiteral("dan"));
    EXPECT_EQ(Rules::avatarName(facts, "eve"), QStringLiteral("eve"));
    // Nothing has been published at this point, which reads as unknown, and unknown is not enough
    // for the developer avatar. The same call turns true once the state is yes.
    EXPECT_FALSE(Rules::avatarDeveloper(facts, "qeldev"));
    facts.developer = ClassicDeveloperState::yes;
    EXPECT_TRUE(Rules::avatarDeveloper(facts, "qeldev"));
    EXPECT_FALSE(Rules::avatarDeveloper(facts, "bob"));
}

// Back leads home or to settings. Lan and Cloud can be reached from two places, so their target
// depends on whether the list mark names the page on show; Diagnostics, Channels and Groups go to
// settings, and the other pages in the table go home.
TEST(ClassicClientRules, BackTool) {
    struct Case {
        const char* name;
        ClassicClientPage shown;
        // The page opened from the transports row, if any. It counts only when it equals the page
        // shown: with Cloud on show and Lan marked, back goes to settings, as if there were no
        // mark.
        std::optional<ClassicClientPage> fromList;
        ClassicClientPage expected;
    };
    const ClassicClientPage home = pageOf(Kind::Home);
    const ClassicClientPage settings = pageOf(Kind::Settings);
    const std::vector<Case> cases = {
        {"lan from the transports row", pageOf(Kind::Lan), pageOf(Kind::Lan), home},
        {"lan from settings", pageOf(Kind::Lan), std::nullopt, settings},
        {"cloud from the transports row", pageOf(Kind::Cloud), pageOf(Kind::Cloud), home},
        {"cloud while another page came from the list", pageOf(Kind::Cloud), pageOf(Kind::Lan), settings},
        {"diagnostics", pageOf(Kind::Diagnostics), std::nullopt, settings},
        {"channels", pageOf(Kind::Channels), std::nullopt, settings},
        {"groups", pageOf(Kind::Groups), std::nullopt, settings},
        {"settings", settings, std::nullopt, home},
        {"bluetooth always home", pageOf(Kind::Bluetooth), std::nullopt, home},
        {"bluetooth marked from the list", pageOf(Kind::Bluetooth), pageOf(Kind::Bluetooth), home},
        {"registration", pageOf(Kind::Registration), std::nullopt, home},
        {"contact", pageOf(Kind::Contact), std::nullopt, home},
        {"conversation", ClassicClientPage::conversation("bob"), std::nullopt, home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The description is added to the failure message so that a wrong target can be read as a
        // page.
        EXPECT_EQ(Rules::back(c.shown, c.fromList), c.expected) << Rules::back(c.shown, c.fromList).describe().toStdString();
    }
}

// Each page is tested with and without what it depends on. Conversation, contact, channels and
// groups need a mailbox, cloud needs a mailbox and enabled access, Bluetooth needs a mesh owner,
// and registration needs the sign-in screen. Settings, diagnostics and LAN appear even without a
// mailbox. Being online is not required for contact.
TEST(ClassicClientRules, PageDetailShowsNothingWithoutItsSessionObject) {
    using Detail = Rules::Detail;
    struct Case {
        const char* name;
        ClassicClientPage page;
        std::function<void(ClassicClientFacts&)> adjust;
        Detail expected;
    };
    // These two adjustments are shared by several rows; the row for cloud access without a mailbox
    // combines both conditions.
    const auto noMailbox = [](ClassicClientFacts& f) { f.mailbox = false; };
    const auto cloud = [](ClassicClientFacts& f) { f.cloudAccess = ClassicCloudAccess::readOnly; };
    const std::vector<Case> cases = {
        {"conversation with a mailbox", ClassicClientPage::conversation("bob"), {}, Detail::conversation},
        {"conversation without one", ClassicClientPage::conversation("bob"), noMailbox, Detail::nothing},
        {"home", pageOf(Kind::Home), {}, Detail::nothing},
        {"settings without a mailbox", pageOf(Kind::Settings), noMailbox, Detail::settings},
        {"diagnostics", pageOf(Kind::Diagnostics), noMailbox, Detail::diagnostics},
        {"registration on the sign-in screen", pageOf(Kind::Registration),
         [](ClassicClientFacts& f) { f.screen = ClassicScreenKind::signIn; }, Detail::registration},
        {"registration on any other screen", pageOf(Kind::Registration),
         [](ClassicClientFacts& f) { f.screen = ClassicScreenKind::reconnect; }, Detail::nothing},
        {"contact with a mailbox, offline", pageOf(Kind::Contact), [](ClassicClientFacts& f) { f.online = false; },
         Detail::newChat},
        {"contact without a mailbox", pageOf(Kind::Contact), noMailbox, Detail::nothing},
        {"bluetooth without an owner", pageOf(Kind::Bluetooth), {}, Detail::nothing},
        {"bluetooth with an owner", pageOf(Kind::Bluetooth), [](ClassicClientFacts& f) { f.meshOwner = true; },
         Detail::mesh},
        {"cloud access disabled", pageOf(Kind::Cloud), {}, Detail::nothing},
        {"cloud access read-only", pageOf(Kind::Cloud), cloud, Detail::cloud},
        {"cloud access without a mailbox", pageOf(Kind::Cloud),
         [&](ClassicClientFacts& f) {
             // Access is granted first and the mailbox then removed, so the empty result shows
             // that access alone does not open the cloud page.
             cloud(f);
             f.mailbox = false;
         },
         Detail::nothing},
        {"lan without a mailbox", pageOf(Kind::Lan), noMailbox, Detail::lan},
        {"channels", pageOf(Kind::Channels), {}, Detail::channels},
        {"channels without a mailbox", pageOf(Kind::Channels), noMailbox, Detail::nothing},
        {"groups", pageOf(Kind::Groups), {}, Detail::groups},
        {"groups without a mailbox", pageOf(Kind::Groups), noMailbox, Detail::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientFacts facts = signedIn();
        if (c.adjust) c.adjust(facts);
        EXPECT_EQ(Rules::detail(facts, c.page), c.expected);
    }
}

// The screen picks the content first, and home matters only when that content is the pages. The
// four locked, opening and recovery screens replace the pages altogether.
TEST(ClassicClientRules, ScreensChooseTheContent) {
    using Content = Rules::Content;
    using Home = Rules::Home;
    struct Case {
        ClassicScreenKind screen;
        Content content;
        // In rows whose content is not the pages, this value and the next are placeholders,
        // because the loop leaves before comparing them.
        Home onHome;
        // The home part while Registration is the page on show. It differs from onHome only on the
        // sign-in screen, where the form gives way to an empty home; the page detail for that same
        // combination is the registration one.
        Home onRegistration;
    };
    const std::vector<Case> cases = {
        {ClassicScreenKind::locked, Content::locked, Home::signedIn, Home::signedIn},
        {ClassicScreenKind::opening, Content::opening, Home::signedIn, Home::signedIn},
        {ClassicScreenKind::protectedData, Content::protectedData, Home::signedIn, Home::signedIn},
        {ClassicScreenKind::storageRecovery, Content::storageRecovery, Home::signedIn, Home::signedIn},
        {ClassicScreenKind::signIn, Content::pages, Home::signInForm, Home::empty},
        {ClassicScreenKind::reconnect, Content::pages, Home::reconnect, Home::reconnect},
        {ClassicScreenKind::chats, Content::pages, Home::signedIn, Home::signedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        EXPECT_EQ(Rules::content(c.screen), c.content);
        // The home part is defined by these tests for the page screens alone, so the other screens
        // stop after the content check.
        if (c.content != Content::pages) continue;
        EXPECT_EQ(Rules::home(c.screen, pageOf(Kind::Home)), c.onHome);
        EXPECT_EQ(Rules::home(c.screen, pageOf(Kind::Registration)), c.onRegistration);
    }
}

// A pair of texts, headline first and advice second. While protected data is awaited, both are
// fixed and a notice is ignored. In storage recovery a notice replaces the headline, but the
// advice stays the same.
TEST(ClassicClientRules, ProtectedDataTexts) {
    // A notice is passed on purpose: neither text may contain it on this screen.
    const auto waiting = Rules::protectedTexts(ClassicScreenKind::protectedData, QStringLiteral("не показывается"));
    EXPECT_EQ(waiting.first, QStringLiteral("Ожидаем доступа к защищённым данным"));
    EXPECT_EQ(waiting.second, QStringLiteral("Разблокируйте устройство. QEL попробует открыть чаты снова."));
    const auto fallback = Rules::protectedTexts(ClassicScreenKind::storageRecovery, std::nullopt);
    EXPECT_EQ(fallback.first, QStringLiteral("Не удалось открыть защищённые данные на устройстве."));
    EXPECT_EQ(fallback.second, QStringLiteral("Если ошибка повторяется, сообщите разработчику QEL."));
    const auto noticed = Rules::protectedTexts(ClassicScreenKind::storageRecovery, QStringLiteral("Хранилище повреждено."));
    EXPECT_EQ(noticed.first, QStringLiteral("Хранилище повреждено."));
    EXPECT_EQ(noticed.second, fallback.second);
    // The reconnect text follows the same pattern as the recovery headline: the notice if there is
    // one, otherwise a fixed sentence.
    EXPECT_EQ(Rules::reconnectText(std::nullopt), QStringLiteral("Не удалось подключиться."));
    EXPECT_EQ(Rules::reconnectText(QStringLiteral("Нет сети.")), QStringLiteral("Нет сети."));
}

// Online outweighs busy, so the text is the same in both online rows. Busy matters only when
// offline, where it separates restoring the connection from having none. Retry is offered in that
// last case alone, since a busy client is already at work.
TEST(ClassicClientRules, ConnectionRow) {
    struct Case {
        bool online;
        bool busy;
        QString text;
        bool retry;
    };
    const std::vector<Case> cases = {
        {true, false, QStringLiteral("Вы в сети · через сервер QEL"), false},
        {true, true, QStringLiteral("Вы в сети · через сервер QEL"), false},
        {false, true, QStringLiteral("Восстанавливаем связь…"), false},
        {false, false, QStringLiteral("Нет соединения"), true},
    };
    for (const Case& c : cases) {
        // std::to_string turns a bool into 0 or 1, so the offline and busy row is traced as "0/1".
        SCOPED_TRACE(std::to_string(c.online) + "/" + std::to_string(c.busy));
        EXPECT_EQ(Rules::connectionText(c.online, c.busy), c.text);
        EXPECT_EQ(Rules::offersRetry(c.online, c.busy), c.retry);
    }
}

// Keeps the order of the row, so comparing the ids also checks the order in which entries are
// shown. The overload below does the same for settings entries.
std::vector<QString> idsOf(const std::vector<Rules::Transport>& row) {
    std::vector<QString> out;
    for (const auto& t : row) out.push_back(t.id);
    return out;
}
std::vector<QString> idsOf(const std::vector<Rules::Entry>& row) {
    std::vector<QString> out;
    for (const auto& e : row) out.push_back(e.id);
    return out;
}

// Both lists are built from the same facts. LAN and diagnostics are present in every case;
// channels and groups come with the mailbox, the cloud entries need the mailbox and enabled
// access, and Bluetooth in the row depends on the mesh owner.
TEST(ClassicClientRules, TransportsRowAndSettingsEntries) {
    struct Case {
        const char* name;
        std::function<void(ClassicClientFacts&)> adjust;
        // Expected ids in display order: Bluetooth, cloud, LAN, with the ones that are not
        // available left out.
        std::vector<QString> transports;
        std::vector<QString> entries;
    };
    const std::vector<Case> cases = {
        {"before any sign-in",
         [](ClassicClientFacts& f) {
             // Replaces the signed-in facts completely, which is why the screen has to be set
             // afterwards. Clearing single fields could leave the login or the mailbox behind.
             f = ClassicClientFacts{};
             f.screen = ClassicScreenKind::signIn;
         },
         {QStringLiteral("chats-lan")}, {QStringLiteral("lan-open"), QStringLiteral("chats-diagnostics")}},
        {"signed in, cloud disabled", {}, {QStringLiteral("chats-lan")},
         {QStringLiteral("lan-open"), QStringLiteral("channels-open"), QStringLiteral("groups-open"),
          QStringLiteral("chats-diagnostics")}},
        {"signed in with cloud and mesh",
         [](ClassicClientFacts& f) {
             // Enabled access adds an entry to both lists: "chats-cloud" between Bluetooth and LAN
             // in the row, and "cloud-settings" at the end of the settings.
             f.cloudAccess = ClassicCloudAccess::copyOnly;
             f.meshOwner = true;
         },
         {QStringLiteral("chats-bluetooth"), QStringLiteral("chats-cloud"), QStringLiteral("chats-lan")},
         {QStringLiteral("lan-open"), QStringLiteral("channels-open"), QStringLiteral("groups-open"),
          QStringLiteral("chats-diagnostics"), QStringLiteral("cloud-settings")}},
        {"mesh owner kept without a mailbox",
         [](ClassicClientFacts& f) {
             // Cloud access stays enabled here, yet both cloud entries disappear with the mailbox,
             // along with channels and groups. The mesh owner does not depend on the mailbox, so
             // Bluetooth remains.
             f.mailbox = false;
             f.cloudAccess = ClassicCloudAccess::copyOnly;
             f.meshOwner = true;
         },
         {QStringLiteral("chats-bluetooth"), QStringLiteral("chats-lan")},
         {QStringLiteral("lan-open"), QStringLiteral("chats-diagnostics")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientFacts facts = signedIn();
        if (c.adjust) c.adjust(facts);
        EXPECT_EQ(idsOf(Rules::transports(facts)), c.transports);
        EXPECT_EQ(idsOf(Rules::settingsEntries(facts)), c.entries);
    }
    ClassicClientFacts facts = signedIn();
    // With cloud access and a mesh owner set, the row can offer all three of its transports, so
    // the loop meets marked and unmarked pages alike.
    facts.cloudAccess = ClassicCloudAccess::readOnly;
    facts.meshOwner = true;
    for (const Rules::Transport& t : Rules::transports(facts)) {
        SCOPED_TRACE(t.id.toStdString());
        // The cloud and LAN pages opened from the row go back home, Bluetooth always does.
        EXPECT_EQ(t.fromList, t.page.kind() != Kind::Bluetooth);
    }
}

// "Bluetooth рядом" follows the mesh desk's owner alone: on the reconnect
// screen there is neither a mailbox nor a connection.
TEST(ClassicClientRules, TheMeshEntryWhileTheDeskHasAnOwner) {
    struct Case {
        const char* name;
        // Every row supplies a function, even one that does nothing, so the loop calls it without
        // checking for an empty one.
        std::function<void(ClassicClientFacts&)> adjust;
        bool offered;
    };
    const Case cases[] = {
        {"signed in without an owner", [](ClassicClientFacts&) {}, false},
        {"signed in with an owner", [](ClassicClientFacts& f) { f.meshOwner = true; }, true},
        {"reconnect with the saved owner",
         [](ClassicClientFacts& f) {
             // Starting from empty facts removes the mailbox, the login and the connection, so the
             // owner set below is the one thing left that can bring the entry.
             f = ClassicClientFacts{};
             f.screen = ClassicScreenKind::reconnect;
             f.meshOwner = true;
         },
         true},
        {"reconnect without one",
         [](ClassicClientFacts& f) {
             f = ClassicClientFacts{};
             f.screen = ClassicScreenKind::reconnect;
         },
         false},
        {"sign-in form", [](ClassicClientFacts& f) { f = ClassicClientFacts{}; f.screen = ClassicScreenKind::signIn; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientFacts facts = signedIn();
        c.adjust(facts);
        const std::optional<Rules::Entry> entry = Rules::meshEntry(facts);
        // The assertion stops the test on a mismatch, and rows that expect no entry leave on the
        // next line, so the entry is read only when it exists.
        ASSERT_EQ(entry.has_value(), c.offered);
        if (!entry) continue;
        EXPECT_EQ(entry->label, QStringLiteral("Bluetooth рядом"));
        EXPECT_EQ(entry->icon, QStringLiteral("antenna.radiowaves.left.and.right"));
        EXPECT_EQ(entry->id, QStringLiteral("mesh-open"));
        EXPECT_EQ(entry->page, pageOf(Kind::Bluetooth));
        // Ties the entry to the page detail: both have to follow the mesh owner. If the detail
        // also asked for a mailbox, the reconnect case would offer an entry that opens an empty
        // page.
        EXPECT_EQ(Rules::detail(facts, entry->page), Rules::Detail::mesh) << "the page it opens shows the panel";
    }
}

// Two independent reasons keep the screen on, and both need an active scene. A LAN transfer is
// enough by itself, even without a mailbox. A call needs a mailbox, the active phase and some
// video, either sent or watched.
TEST(ClassicClientRules, TheScreenStaysAwakeForVideoAndLanTransfers) {
    // Builds a call from the phase and three video flags. The last one means that the peer's
    // screen is being watched, not that the user's own is shared. The result is wrapped in an
    // optional because the rule also accepts having no call.
    auto call = [](ClassicVoicePhase phase, bool sending, bool watching, bool screen) {
        ClassicVoiceSnapshot snapshot;
        snapshot.phase = phase;
        snapshot.video.sending = sending;
        snapshot.video.watching = watching;
        snapshot.screen.watching = screen;
        return std::optional<ClassicVoiceSnapshot>(snapshot);
    };
    const auto active = ClassicVoicePhase::active;
    struct Case {
        const char* name;
        // Whether the scene is active. When it is false nothing holds the screen, not even a call
        // with all three flags set or a running transfer.
        bool scene;
        bool transfer;
        bool mailbox;
        std::optional<ClassicVoiceSnapshot> call;
        bool holds;
    };
    const Case cases[] = {
        {"nothing", true, false, true, std::nullopt, false},
        {"a voice call only", true, false, true, call(active, false, false, false), false},
        {"the camera sends", true, false, true, call(active, true, false, false), true},
        {"the peer's camera shows", true, false, true, call(active, false, true, false), true},
        {"the peer's screen shows", true, false, true, call(active, false, false, true), true},
        {"a call still ringing", true, false, true, call(ClassicVoicePhase::calling, true, false, false), false},
        {"no mailbox", true, false, false, call(active, true, false, false), false},
        {"the scene not active", false, false, true, call(active, true, true, true), false},
        {"a LAN transfer", true, true, false, std::nullopt, true},
        {"a LAN transfer in the background", false, true, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Traced for the ringing row: the scene is active, a mailbox exists and the camera sends,
        // but the phase is calling rather than active and no transfer runs, so the result is
        // false.
        EXPECT_EQ(Rules::holdsScreen(c.scene, c.transfer, c.mailbox, c.call), c.holds);
    }
}

}  // namespace
}  // namespace qel
