/*
 * Decides what the root view offers and shows, purely from the facts and page passed in; nothing
 * is stored between calls. The developer answers build on each other: developerState feeds
 * developerOf, which feeds keyRefused, title and avatarDeveloper, and keyRefused in turn feeds
 * callClosed. The conditions under which transports, settingsEntries and meshEntry offer a page
 * are repeated in detail, so that an offered entry leads to a page with content. A change to one
 * of these conditions has to be made in both places.
 */
#include "QELChatUI/Root/ClassicClientRules.h"

namespace qel::ClassicClientRules {

namespace {

using Kind = ClassicClientPage::Kind;

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The result points into `facts.chats`, so it is valid only as long as those facts live unchanged.
// The comparison is exact, the first match wins, and an unknown login gives null.
const ChatSummary* chatOf(const ClassicClientFacts& facts, std::string_view login) {
    for (const ChatSummary& chat : facts.chats) {
        if (chat.peer == login) return &chat;
    }
    return nullptr;
}

}  // namespace

Content content(ClassicScreenKind screen) {
    switch (screen) {
    case ClassicScreenKind::locked: return Content::locked;
    case ClassicScreenKind::opening: return Content::opening;
    case ClassicScreenKind::protectedData: return Content::protectedData;
    case ClassicScreenKind::storageRecovery: return Content::storageRecovery;
    case ClassicScreenKind::chats:
    case ClassicScreenKind::signIn:
    case ClassicScreenKind::reconnect: return Content::pages;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new screen kind is not handled.
    return Content::pages;
}

// The notice is used for storage recovery alone and ignored on other screens. Only an absent
// notice is replaced by the standard text; one that is present but empty is shown as it is.
ProtectedTexts protectedTexts(ClassicScreenKind screen, const std::optional<QString>& notice) {
    if (screen == ClassicScreenKind::storageRecovery) {
        return {notice.value_or(QStringLiteral("Не удалось открыть защищённые данные на устройстве.")),
                QStringLiteral("Если ошибка повторяется, сообщите разработчику QEL.")};
    }
    return {QStringLiteral("Ожидаем доступа к защищённым данным"),
            QStringLiteral("Разблокируйте устройство. QEL попробует открыть чаты снова.")};
}

Home home(ClassicScreenKind screen, const ClassicClientPage& page) {
    switch (screen) {
    // During sign-in the form belongs to the home page alone, so it is not also shown beneath a
    // page such as registration.
    case ClassicScreenKind::signIn: return page.isHome() ? Home::signInForm : Home::empty;
    case ClassicScreenKind::reconnect: return Home::reconnect;
    default: return Home::signedIn;
    }
}

QString reconnectText(const std::optional<QString>& notice) {
    return notice.value_or(QStringLiteral("Не удалось подключиться."));
}

// Being online outranks being busy: with both true the text still says online. Only when both are
// false does it report no connection, which is also the one case where offersRetry is true.
QString connectionText(bool online, bool busy) {
    if (online) return QStringLiteral("Вы в сети · через сервер QEL");
    if (busy) return QStringLiteral("Восстанавливаем связь…");
    return QStringLiteral("Нет соединения");
}

bool offersRetry(bool online, bool busy) { return !online && !busy; }

std::vector<Transport> transports(const ClassicClientFacts& facts) {
    std::vector<Transport> out;
    if (facts.meshOwner) {
        out.push_back({QStringLiteral("Bluetooth"), QStringLiteral("antenna.radiowaves.left.and.right"),
                       QStringLiteral("chats-bluetooth"), ClassicClientPage::of(Kind::Bluetooth), false});
    }
    if (facts.mailbox && facts.cloudAccess != ClassicCloudAccess::disabled) {
        out.push_back({QStringLiteral("Облако"), QStringLiteral("icloud"), QStringLiteral("chats-cloud"),
                       ClassicClientPage::of(Kind::Cloud), true});
    }
    // LAN needs neither a mailbox nor a mesh owner, so this list is never empty.
    out.push_back({QStringLiteral("LAN"), QStringLiteral("wifi"), QStringLiteral("chats-lan"),
                   ClassicClientPage::of(Kind::Lan), true});
    return out;
}

// LAN and diagnostics are present in every case. Without a mailbox the list has those two entries;
// with one it has four, or five when cloud access is not disabled.
std::vector<Entry> settingsEntries(const ClassicClientFacts& facts) {
    std::vector<Entry> out;
    out.push_back({QStringLiteral("LAN"), QStringLiteral("wifi"), QStringLiteral("lan-open"),
                   ClassicClientPage::of(Kind::Lan)});
    if (facts.mailbox) {
        out.push_back({QStringLiteral("Каналы"), QStringLiteral("megaphone"), QStringLiteral("channels-open"),
                       ClassicClientPage::of(Kind::Channels)});
        out.push_back({QStringLiteral("Группы"), QStringLiteral("person.3"), QStringLiteral("groups-open"),
                       ClassicClientPage::of(Kind::Groups)});
    }
    out.push_back({QStringLiteral("Проверка"), QStringLiteral("checkmark.shield"), QStringLiteral("chats-diagnostics"),
                   ClassicClientPage::of(Kind::Diagnostics)});
    if (facts.mailbox && facts.cloudAccess != ClassicCloudAccess::disabled) {
        out.push_back({QStringLiteral("Облако"), QStringLiteral("icloud"), QStringLiteral("cloud-settings"),
                       ClassicClientPage::of(Kind::Cloud)});
    }
    return out;
}

std::optional<Entry> meshEntry(const ClassicClientFacts& facts) {
    if (!facts.meshOwner) return std::nullopt;
    return Entry{QStringLiteral("Bluetooth рядом"), QStringLiteral("antenna.radiowaves.left.and.right"),
                 QStringLiteral("mesh-open"), ClassicClientPage::of(Kind::Bluetooth)};
}

// A page can stay selected after the facts that allowed it have changed. If the mailbox goes while
// Groups is shown, the answer becomes `nothing`, so callers must not take the page kind alone as
// proof that its content exists.
Detail detail(const ClassicClientFacts& facts, const ClassicClientPage& page) {
    switch (page.kind()) {
    case Kind::Conversation: return facts.mailbox ? Detail::conversation : Detail::nothing;
    case Kind::Home: return Detail::nothing;
    case Kind::Settings: return Detail::settings;
    case Kind::Diagnostics: return Detail::diagnostics;
    case Kind::Registration: return facts.screen == ClassicScreenKind::signIn ? Detail::registration : Detail::nothing;
    case Kind::Contact: return facts.mailbox ? Detail::newChat : Detail::nothing;
    case Kind::Bluetooth: return facts.meshOwner ? Detail::mesh : Detail::nothing;
    case Kind::Cloud:
        return facts.mailbox && facts.cloudAccess != ClassicCloudAccess::disabled ? Detail::cloud : Detail::nothing;
    case Kind::Lan: return Detail::lan;
    case Kind::Channels: return facts.mailbox ? Detail::channels : Detail::nothing;
    case Kind::Groups: return facts.mailbox ? Detail::groups : Detail::nothing;
    }
    return Detail::nothing;
}

ClassicClientPage back(const ClassicClientPage& shown, const std::optional<ClassicClientPage>& fromList) {
    switch (shown.kind()) {
    case Kind::Diagnostics:
    case Kind::Cloud:
    case Kind::Lan:
    case Kind::Channels:
    case Kind::Groups:
        // These pages can be reached from the list or from settings. With LAN shown and `fromList`
        // holding LAN, back goes home; with `fromList` empty or holding another page, it goes to
        // settings.
        return fromList == shown ? ClassicClientPage::of(Kind::Home) : ClassicClientPage::of(Kind::Settings);
    default: return ClassicClientPage::of(Kind::Home);
    }
}

std::optional<ClassicDeveloperState> developerState(const ClassicClientFacts& facts) {
    if (!ClassicDeveloper::shown(facts.login, facts.developerLogin)) return std::nullopt;
    // A state that has not been reported yet becomes `unknown`, which keeps it apart from the
    // empty result meaning that no developer state is to be shown.
    return facts.developer.value_or(ClassicDeveloperState::unknown);
}

// Even the developer's own login can give an empty result, because developerState applies its own
// condition as well.
std::optional<ClassicDeveloperState> developerOf(const ClassicClientFacts& facts, std::string_view login) {
    if (login != facts.developerLogin) return std::nullopt;
    return developerState(facts);
}

// Either sign is enough: a changed key in the chat list, or a mismatch for the developer. A login
// with no chat and a developer state of `unknown` is not refused.
bool keyRefused(const ClassicClientFacts& facts, std::string_view login) {
    const ChatSummary* chat = chatOf(facts, login);
    const bool changed = chat != nullptr && chat->keyState == ChatKeyState::changed;
    const std::optional<ClassicDeveloperState> developer = developerOf(facts, login);
    if (!developer) return changed;
    return changed || *developer == ClassicDeveloperState::mismatch;
}

// Any one of the four reasons closes the call: offline, busy, a call already present, or a refused
// key.
bool callClosed(const ClassicClientFacts& facts, std::string_view login) {
    return !facts.online || facts.busy || facts.call || keyRefused(facts, login);
}

QString title(const ClassicClientFacts& facts, const ClassicClientPage& page) {
    switch (page.kind()) {
    case Kind::Home: return QStringLiteral("Чаты");
    case Kind::Settings: return QStringLiteral("Настройки");
    case Kind::Diagnostics: return QStringLiteral("Проверка");
    case Kind::Registration: return QStringLiteral("Новая учётная запись");
    case Kind::Contact: return QStringLiteral("Написать по логину");
    case Kind::Bluetooth: return QStringLiteral("Bluetooth рядом");
    case Kind::Cloud: return QStringLiteral("Мои данные");
    case Kind::Lan: return QStringLiteral("Локальная сеть (LAN)");
    case Kind::Channels: return QStringLiteral("Каналы");
    case Kind::Groups: return QStringLiteral("Группы");
    case Kind::Conversation: break;
    }
    // A conversation's title is chosen in order: the developer heading, then the chat's own title,
    // then the login, so that "alice" without a title becomes "@alice".
    const std::string login = page.peer().toStdString();
    if (const std::optional<ClassicDeveloperState> developer = developerOf(facts, login)) {
        return text(ClassicDeveloper::heading(*developer, facts.developerLogin));
    }
    if (const ChatSummary* chat = chatOf(facts, login); chat != nullptr && chat->title) return text(*chat->title);
    return QLatin1Char('@') + page.peer();
}

// Differs from title: the developer heading is not considered, and the login used as a fallback
// has no "@" in front.
QString avatarName(const ClassicClientFacts& facts, std::string_view login) {
    if (const ChatSummary* chat = chatOf(facts, login); chat != nullptr && chat->title) return text(*chat->title);
    return text(login);
}

bool avatarDeveloper(const ClassicClientFacts& facts, std::string_view login) {
    return ClassicDeveloper::showsAvatar(login, developerOf(facts, login), facts.developerLogin);
}

QString ownConnection(bool online) { return online ? QStringLiteral("Вы в сети") : QStringLiteral("Вы не в сети"); }

// An inactive scene overrules everything. A LAN transfer then holds the screen even without a
// mailbox, while a call must be active and have video or a shared screen in use; an active call
// with sound alone gives false.
bool holdsScreen(bool sceneActive, bool lanTransfer, bool hasMailbox, const std::optional<ClassicVoiceSnapshot>& call) {
    if (!sceneActive) return false;
    if (lanTransfer) return true;
    if (!hasMailbox || !call || call->phase != ClassicVoicePhase::active) return false;
    return call->video.sending || call->video.watching || call->screen.watching;
}

}  // namespace qel::ClassicClientRules
