#pragma once

// The rules of the root view that depend only on values: which screen fills
// the window, what each page shows, the titles and tools of the header, the
// home page's rows and the settings page's entries. The root view feeds them
// the client model's values of the moment (ClassicClientFacts) and its own
// view state; nothing here stores anything.

#include "QELChatUI/Root/ClassicClientPage.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicAccount/Cloud/ClassicCloud.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The client model's screens as the root view tells them apart (a chats
// screen of another session is still "chats" here; the view compares the
// identifiers itself).
enum class ClassicScreenKind { chats, opening, signIn, locked, protectedData, storageRecovery, reconnect };

// What the page area reads from the client model on one render.
struct ClassicClientFacts {
    ClassicScreenKind screen = ClassicScreenKind::opening;
    bool online = false;
    bool busy = false;
    std::string login;
    std::vector<ChatSummary> chats;
    std::optional<ClassicDeveloperState> developer;
    // A call snapshot exists (whatever its phase).
    bool call = false;
    bool mailbox = false;
    // The mailbox's cloud access; disabled without a mailbox.
    ClassicCloudAccess cloudAccess = ClassicCloudAccess::disabled;
    // A signed-in account is attached to the Bluetooth mesh.
    bool meshOwner = false;
    // The built-in developer contact's login.
    std::string developerLogin;
};

namespace ClassicClientRules {

// What fills the window, tested in this order: locked, opening, the two
// protected-data variants, else the page area.
enum class Content { locked, opening, protectedData, storageRecovery, pages };
Content content(ClassicScreenKind screen);

// The two lines of the protected-data screen.
struct ProtectedTexts {
    QString first;
    QString second;
};
ProtectedTexts protectedTexts(ClassicScreenKind screen, const std::optional<QString>& notice);

// The home side under the home header.
enum class Home { signInForm, empty, reconnect, signedIn };
Home home(ClassicScreenKind screen, const ClassicClientPage& page);
QString reconnectText(const std::optional<QString>& notice);

// The signed-in home page's connection row.
QString connectionText(bool online, bool busy);
bool offersRetry(bool online, bool busy);

// One button of the transports row, in the row's order.
struct Transport {
    QString title;
    QString icon;
    QString id;
    ClassicClientPage page;
    // Opened from the home page: its back tool returns home.
    bool fromList = false;
};
std::vector<Transport> transports(const ClassicClientFacts& facts);

// The settings page's entries to other pages, in the page's order.
struct Entry {
    QString label;
    QString icon;
    QString id;
    ClassicClientPage page;
};
std::vector<Entry> settingsEntries(const ClassicClientFacts& facts);

// "Bluetooth рядом", on the reconnect notice and on the settings page: only
// while the mesh desk has an owner, whose messaging needs no server.
std::optional<Entry> meshEntry(const ClassicClientFacts& facts);

// What the detail side shows under the header and divider; nothing when the
// page's session object is missing.
enum class Detail { nothing, conversation, settings, diagnostics, registration, newChat, mesh, cloud, lan, channels, groups };
Detail detail(const ClassicClientFacts& facts, const ClassicClientPage& page);

// The page the header's back tool opens from `shown`.
ClassicClientPage back(const ClassicClientPage& shown, const std::optional<ClassicClientPage>& fromList);

// The developer contact's state as the list and the conversation use it:
// none when the developer entry is not offered to the signed-in login.
std::optional<ClassicDeveloperState> developerState(const ClassicClientFacts& facts);
// developerState for the developer contact's own login, none for any other.
std::optional<ClassicDeveloperState> developerOf(const ClassicClientFacts& facts, std::string_view login);
// The peer's key is refused: its chat's key changed, or it is the developer
// contact and the developer keys do not match.
bool keyRefused(const ClassicClientFacts& facts, std::string_view login);
// The call tool is closed: offline, busy, a call exists or the key is refused.
bool callClosed(const ClassicClientFacts& facts, std::string_view login);

// The screen stays awake while the scene is active and either an active
// call of the mailbox sends the camera or shows the peer's camera or
// screen, or a LAN file transfer runs.
bool holdsScreen(bool sceneActive, bool lanTransfer, bool hasMailbox, const std::optional<ClassicVoiceSnapshot>& call);

// The page's title in its header.
QString title(const ClassicClientFacts& facts, const ClassicClientPage& page);
// The name a conversation's avatar is drawn from: its chat's title, else the login.
QString avatarName(const ClassicClientFacts& facts, std::string_view login);
// The conversation's avatar shows the developer picture.
bool avatarDeveloper(const ClassicClientFacts& facts, std::string_view login);

// "Вы в сети" or "Вы не в сети" under a conversation's title.
QString ownConnection(bool online);

}  // namespace ClassicClientRules

}  // namespace qel
