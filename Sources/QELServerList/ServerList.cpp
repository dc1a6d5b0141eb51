/*
 * Turns a parsed canonical value into a checked server list and writes it back. Each element of
 * "servers" is validated on its own first; rules that span entries, such as distinct ids and
 * distinct keys, are checked once all of them are built. A broken rule throws from the
 * constructor, so a ServerList that exists has passed every check, while ServerEntry::narrowed
 * derives an entry without running them again. The exact bytes are kept beside the parsed fields
 * because the fingerprint is taken over them, and the short code is cut from that fingerprint.
 */
#include "QELServerList/ServerList.h"

#include "QELServerList/Detail/Document.h"
#include "QELWire/Binary.h"
#include "QELWire/UTF8.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <unordered_set>

namespace qel {

namespace {

// Indexed by the numeric value of ServerRole, so the order here must follow the enumerators; a
// name out of place would change what is read and written for that role.
constexpr std::array<std::string_view, 6> roleNames = {"account", "meet", "relay", "spare", "updates", "vote"};

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLower(char c) noexcept { return c >= 'a' && c <= 'z'; }

// Expects digits only, which isHost ensures before calling. The three-character cap keeps value at
// 999 or below: "256" builds 2, 25, 256 and fails, "01" fails for its leading zero, and "0"
// passes.
bool isIPv4Label(std::string_view label) noexcept {
    if (label.size() > 3) return false;
    if (label.size() > 1 && label.front() == '0') return false;
    int value = 0;
    for (char c : label) value = value * 10 + (c - '0');
    return value < 256;
}

bool isHostLabel(std::string_view label) noexcept {
    if (label.empty() || label.size() > 63) return false;
    // Hyphens may stand inside a label but not at either end: "a-b" passes, "-a" and "a-" do not.
    const auto edge = [](char c) { return isDigit(c) || isLower(c); };
    if (!edge(label.front()) || !edge(label.back())) return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return isDigit(c) || isLower(c) || c == '-'; });
}

bool allDigits(std::string_view text) noexcept {
    // The empty case is tested separately because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

CanonicalValue portsValue(const std::vector<std::uint16_t>& ports) {
    CanonicalValue::Array out;
    for (std::uint16_t port : ports) out.emplace_back(port);
    return out;
}

}  // namespace

std::string_view rawValue(ServerRole role) noexcept { return roleNames[static_cast<std::size_t>(role)]; }

std::optional<ServerRole> serverRole(std::string_view rawValue) noexcept {
    for (ServerRole role : allServerRoles) {
        if (roleNames[static_cast<std::size_t>(role)] == rawValue) return role;
    }
    return std::nullopt;
}

bool ListText::isServerID(std::string_view text) noexcept {
    if (text.empty() || text.size() > 16 || text == "self") return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || isLower(c) || c == '-'; });
}

bool ListText::isHost(std::string_view text) noexcept {
    if (text.empty() || text.size() > 253) return false;
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    // Splits at every dot and keeps empty pieces, so "a..b" gives "a", "", "b" and a trailing dot
    // gives an empty last label. isHostLabel refuses those later.
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            labels.push_back(text.substr(start));
            break;
        }
        labels.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    if (labels.size() == 4 && std::all_of(labels.begin(), labels.end(), allDigits)) {
        return std::all_of(labels.begin(), labels.end(), isIPv4Label);
    }
    if (!std::all_of(labels.begin(), labels.end(), isHostLabel)) return false;
    // Refuses names that end like a number: "1.2.3" has three valid labels but fails here, while
    // "a.1b" passes.
    return !allDigits(labels.back());
}

std::vector<std::uint16_t> ListText::ports(const CanonicalValue* value) {
    if (value == nullptr) throw WireError::format;
    const CanonicalValue::Array& list = detail::array(*value);
    if (list.size() > ServerEntry::maxPorts) throw WireError::format;
    std::vector<std::uint16_t> out;
    for (const CanonicalValue& element : list) {
        const std::int64_t port = detail::integer(element);
        // The range is tested on the 64-bit value before the cast; cast first, 65537 would become
        // port 1.
        if (port < 1 || port > 65535) throw WireError::format;
        const auto p = static_cast<std::uint16_t>(port);
        if (std::find(out.begin(), out.end(), p) != out.end()) throw WireError::format;
        out.push_back(p);
    }
    return out;
}

bool SignedName::isValid(std::string_view text) noexcept {
    if (!isWellFormedUTF8(text)) return false;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary 10xxxxxx), which
    // is right only for text already found well formed. The two bytes C3 A9 count as 1, and 64
    // four-byte characters pass although they take 256 bytes.
    const auto scalars = static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return scalars >= 1 && scalars <= maxLength;
}

ServerEntry::ServerEntry(const CanonicalValue& listed) {
    // The lookups below are dereferenced without a null test, so they rely on this call to refuse
    // an object that lacks one of the keys.
    detail::objectWithKeys(listed, {"connect", "host", "id", "key", "neutral", "pins", "ports", "roles"});
    id_ = detail::string(*listed["id"]);
    if (!ListText::isServerID(id_)) throw WireError::format;
    host_ = detail::string(*listed["host"]);
    if (!ListText::isHost(host_)) throw WireError::format;
    neutral_ = detail::boolean(*listed["neutral"]);
    connect_ = detail::boolean(*listed["connect"]);
    const CanonicalValue::Array& roles = detail::array(*listed["roles"]);
    const CanonicalValue::Array& pins = detail::array(*listed["pins"]);
    const CanonicalValue& ports = *listed["ports"];
    detail::objectWithKeys(ports, {"account", "peer"});

    // Holds views, so the strings they point into must stay alive until the order check after the
    // loop.
    std::vector<std::string_view> roleTexts;
    for (const CanonicalValue& element : roles) {
        const std::string& text = detail::string(element);
        const auto role = serverRole(text);
        if (!role) throw WireError::format;
        roleTexts.push_back(text);
        roles_.push_back(*role);
    }
    if (!Canonical::isSortedSet(roleTexts)) throw WireError::format;
    // Spare excludes other roles: ["spare"] passes, ["relay", "spare"] does not.
    if (has(ServerRole::spare) && roles_.size() != 1) throw WireError::format;

    accountPorts_ = ListText::ports(ports["account"]);
    peerPorts_ = ListText::ports(ports["peer"]);
    // Only an entry whose single role is vote may omit account ports; one with no roles still
    // needs them. So ["vote"] needs peer ports alone, ["relay"] account ports alone, and
    // ["account", "vote"] both.
    const bool voteOnly = roles_.size() == 1 && roles_.front() == ServerRole::vote;
    if (!voteOnly && accountPorts_.empty()) throw WireError::format;
    if ((has(ServerRole::account) || has(ServerRole::vote)) && peerPorts_.empty()) throw WireError::format;

    if (pins.size() > maxPins) throw WireError::format;
    for (const CanonicalValue& element : pins) {
        const std::string& text = detail::string(element);
        // Called for its check only. The digest is dropped and the pin kept as text, so
        // canonical() can write it back unchanged.
        Pin::digest(text);
        pins_.push_back(text);
    }
    if (!Canonical::isSortedSet(pins_)) throw WireError::format;
    // An entry that neither connects nor has a role may come without pins and with a null key.
    // Setting connect or giving one role makes both required.
    const bool bare = !connect_ && roles_.empty();
    if (pins_.empty() && !bare) throw WireError::format;

    const CanonicalValue& key = *listed["key"];
    if (key.isNull()) {
        if (!bare) throw WireError::format;
    } else {
        key_.emplace(key);
        // Set together with key_, so the two are either both present or both empty.
        keyFingerprint_ = Fingerprint::of(KeyRole::server, *key_);
    }
}

bool ServerEntry::has(ServerRole role) const noexcept {
    return std::find(roles_.begin(), roles_.end(), role) != roles_.end();
}

// A pin that cannot be decoded is left out instead of failing the caller. The constructor has put
// every pin through the same call and narrowed() only removes pins, so the result normally has one
// digest per pin.
std::vector<Bytes> ServerEntry::pinDigests() const {
    std::vector<Bytes> out;
    for (const std::string& pin : pins_) {
        try {
            out.push_back(Pin::digest(pin));
        } catch (const WireError&) {
        }
    }
    return out;
}

CanonicalValue ServerEntry::canonical() const {
    CanonicalValue::Array roles;
    for (ServerRole role : roles_) roles.emplace_back(rawValue(role));
    CanonicalValue::Array pins;
    for (const std::string& pin : pins_) pins.emplace_back(pin);
    // A missing key is written as an explicit null, not left out, because the constructor requires
    // "key" to be present. The key fingerprint is not written, as it is derived again on reading.
    return CanonicalValue::Object{
        {"connect", connect_},
        {"host", host_},
        {"id", id_},
        {"key", key_ ? key_->canonical() : CanonicalValue::null()},
        {"neutral", neutral_},
        {"pins", std::move(pins)},
        {"ports", CanonicalValue::Object{{"account", portsValue(accountPorts_)}, {"peer", portsValue(peerPorts_)}}},
        {"roles", std::move(roles)},
    };
}

// Copies this entry and then only removes, so what remains keeps its order: pins {a, b} against
// {b, c} leave {b}. The constructor's rules are not applied to the result, which can therefore
// have connect set and no pins left; callers must allow for that.
ServerEntry ServerEntry::narrowed(const ServerEntry& newer) const {
    ServerEntry out = *this;
    std::erase_if(out.pins_, [&](const std::string& pin) {
        return std::find(newer.pins_.begin(), newer.pins_.end(), pin) == newer.pins_.end();
    });
    std::erase_if(out.roles_, [&](ServerRole role) { return !newer.has(role); });
    out.connect_ = connect_ && newer.connect_;
    return out;
}

ServerList ServerList::parse(ByteView bytes) {
    // Checked before parsing, so the work spent on oversized input stays bounded.
    if (bytes.size() > maxBytes) throw WireError::size;
    const CanonicalValue value = Canonical::parse(bytes);
    // Stores the received bytes themselves, not a new encoding, so the fingerprint covers exactly
    // what came in.
    return ServerList(value, Bytes(bytes.begin(), bytes.end()));
}

// The lambda is called at once inside the delegation, so encoding and the size check finish before
// any list rule is looked at.
ServerList::ServerList(const CanonicalValue& canonical) : ServerList(canonical, [&] {
    Bytes encoded = Canonical::encode(canonical);
    if (encoded.size() > maxBytes) throw WireError::size;
    return encoded;
}()) {}

// Takes bytes as the encoding of value without comparing them; both callers derive one from the
// other, and a new caller must do the same.
ServerList::ServerList(const CanonicalValue& value, Bytes bytes) {
    detail::objectWithKeys(value, {"issued", "kind", "product", "seq", "servers", "v"}, "service");
    detail::requireInteger(*value["v"], 1);
    detail::requireText(*value["kind"], "servers");
    detail::requireText(*value["product"], "Yelto");
    seq_ = detail::integer(*value["seq"]);
    issued_ = detail::integer(*value["issued"]);
    const CanonicalValue::Array& servers = detail::array(*value["servers"]);
    // The count is checked before any entry is built, so 1 to 16 entries are constructed.
    if (servers.empty() || servers.size() > maxServers) throw WireError::format;
    servers_.reserve(servers.size());
    for (const CanonicalValue& element : servers) servers_.emplace_back(element);

    // Ids must be distinct because server() returns the first match; a second entry with the same
    // id could never be found.
    std::unordered_set<std::string> ids;
    for (const ServerEntry& entry : servers_) {
        if (!ids.insert(entry.id()).second) throw WireError::format;
    }
    if (const CanonicalValue* service = value["service"]) {
        service_.emplace(*service);
        serviceFingerprint_ = Fingerprint::of(KeyRole::service, *service_);
    }
    // The two parts of a key go into separate sets, so sharing just one part with another key is
    // enough for refusal. The service key uses the same sets and so cannot also be a server's key.
    // Entries without a key are skipped, so several of them do not clash.
    std::unordered_set<std::string> spkis;
    std::unordered_set<std::string> mldsas;
    const auto addKey = [&](const KeyObject& key) {
        if (!spkis.insert(std::string(textOf(key.spki()))).second) throw WireError::format;
        if (!mldsas.insert(std::string(textOf(key.mldsa()))).second) throw WireError::format;
    };
    if (service_) addKey(*service_);
    for (const ServerEntry& entry : servers_) {
        if (entry.key()) addKey(*entry.key());
    }
    // The move must come first, because the hash below reads canonical_ and not the parameter.
    canonical_ = std::move(bytes);
    fingerprint_ = WireHash::sha256(detail::labelled(WirePrefix::serversList(), canonical_));
}

std::size_t ServerList::voters() const noexcept {
    return static_cast<std::size_t>(std::count_if(servers_.begin(), servers_.end(),
                                                  [](const ServerEntry& e) { return e.has(ServerRole::vote); }));
}

const ServerEntry* ServerList::server(std::string_view id) const noexcept {
    for (const ServerEntry& entry : servers_) {
        // The pointer leads into servers_, so it must not be used after this list is destroyed or
        // assigned to.
        if (entry.id() == id) return &entry;
    }
    return nullptr;
}

std::string ServerList::shortCode() const {
    // 10 bytes give 20 hex digits, which the loop below cuts into 5 groups, 24 characters with the
    // hyphens.
    std::string hex = Hex::encode(ByteView(fingerprint_).first(10));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return isLower(c) ? char(c - 'a' + 'A') : c; });
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) out.push_back('-');
        out.append(hex, i, 4);
    }
    return out;
}

CanonicalValue ServerList::value() const {
    CanonicalValue::Array servers;
    for (const ServerEntry& entry : servers_) servers.push_back(entry.canonical());
    CanonicalValue::Object object{
        {"issued", issued_},
        {"kind", "servers"},
        {"product", "Yelto"},
        {"seq", seq_},
        {"servers", std::move(servers)},
        {"v", 1},
    };
    // Left out when unset, not written as null, since the constructor treats the member's presence
    // as the sign that there is a service key.
    if (service_) object.emplace("service", service_->canonical());
    return object;
}

}  // namespace qel
