#pragma once

// The My data board as values: one tile per file or message copy, whether
// it lies only in the cloud, in both places or only on this device, what
// kind it shows, whose chat it belongs to, and what dragging it up (towards
// the cloud) or down (towards the device) means. Nothing here keeps state or
// does input or output; the desk and the screen call it on the main thread.

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELPrivateCloud/Catalog/HorizonCatalog.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

enum class HorizonKind { photo, video, audio, document, message, other };

namespace HorizonKinds {
// The kind a file shows: "voice" always sounds, "image" always pictures,
// else the lower-cased extension of the last path component decides.
// `message` never comes from here.
HorizonKind of(std::string_view name, const std::optional<std::string>& kind);
// The lower-cased text after the last dot of the last path component;
// empty when there is none.
std::string extension(std::string_view name);
}  // namespace HorizonKinds

// The zones, top to bottom; "up" is towards `cloud`.
enum class HorizonPlace : int { cloud = 0, both = 1, phone = 2 };

// Which tiles the board shows: all of them, those of no chat, or one
// partner's.
struct HorizonFilter {
    enum class Case { all, own, person };
    Case which = Case::all;
    std::string login;  // only for `person`

    static HorizonFilter all() { return {}; }
    static HorizonFilter own() { return {Case::own, {}}; }
    static HorizonFilter person(std::string login) { return {Case::person, std::move(login)}; }
    friend bool operator==(const HorizonFilter& a, const HorizonFilter& b) {
        return a.which == b.which && (a.which != Case::person || a.login == b.login);
    }
};

struct HorizonThing {
    std::string id;
    std::string name;  // empty for a cloud copy never looked into
    std::int64_t size = 0;
    HorizonKind kind = HorizonKind::other;
    std::optional<std::string> person;
    std::optional<bool> incoming;
    std::int64_t time = 0;  // seconds since 1970
    std::optional<Bytes> thumbnail;
    HorizonPlace place = HorizonPlace::phone;
    std::optional<StoredMessage> row;  // the chat message on this device
    std::optional<std::string> copy;   // the cloud copy holding it
    std::optional<std::string> file;   // the file id inside that copy
    std::optional<std::string> text;   // the message text kept in the copy
    bool original = false;             // the chat original is on this device
    bool unknown = false;              // a whole copy not yet looked into

    friend bool operator==(const HorizonThing&, const HorizonThing&) = default;
};

enum class HorizonMove { upload, download, release, chatOriginal, cloudRemoval, stay };

namespace HorizonBoard {
// Partner login, "|", message id, "|", direction word.
std::string key(std::string_view person, std::string_view message, std::string_view direction);
// The key of a chat file on this device.
std::string key(const ClassicHorizonFile& file);

// The board: catalogued copies first (a chat file listed by a copy becomes
// that copy's tile), then the chat files no copy claimed; newest first,
// equal times by id. `kept` holds the copies whose archives this device
// stores, `gone` those of them that the cloud no longer lists.
std::vector<HorizonThing> things(const HorizonCatalog& catalog, const std::set<std::string>& kept,
                                 const std::vector<ClassicHorizonFile>& files, const std::set<std::string>& gone);
// The partners, in the order they first appear.
std::vector<std::string> people(const std::vector<HorizonThing>& things);
std::vector<HorizonThing> shown(const std::vector<HorizonThing>& things, const HorizonFilter& filter);
std::vector<HorizonThing> zone(const std::vector<HorizonThing>& things, HorizonPlace place);
HorizonMove move(const HorizonThing& thing, bool up);
}  // namespace HorizonBoard

}  // namespace qel
