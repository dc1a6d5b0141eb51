// The listed servers' device login and its test room.

#include "Servers/Servers.h"

#include "QELServersSession/Login.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/Envelope.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <ctime>
#include <memory>
#include <span>
#include <utility>

namespace qel::stand {

namespace {

// A missing field and one of another type both give nothing; a caller that must tell them apart
// has to look in the header itself, as testLogin() does for "scope".
std::optional<std::string> stringOf(const nlohmann::json& header, const char* key) {
    const auto found = header.find(key);
    if (found == header.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Takes lower-case digits only and the exact length, so two texts that pass are equal just when
// their values are.
bool isHex(const std::string& text, std::size_t digits) {
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

ByteView viewOfText(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Builds the reply line by hand to carry the two optional fields. An absent one is left out
// entirely and not sent as null.
std::string refusalWith(std::uint64_t id, const std::string& code, const std::optional<std::int64_t>& retryAfter,
                        const std::optional<std::string>& scope) {
    nlohmann::json j = nlohmann::json::object();
    j["code"] = code;
    j["i"] = id;
    j["ok"] = false;
    if (retryAfter) j["retry_after"] = *retryAfter;
    if (scope) j["scope"] = *scope;
    return j.dump() + "\n";
}

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

// With the login as primary key there is one device key for each login, and the ON CONFLICT(login)
// clause in testLogin() needs that uniqueness.
std::vector<std::string> Servers::migrations() const {
    return {
        // The device key a login signs with: its 8-byte id as hex and the
        // public key as the canonical {"ecdsa", "mldsa"} object.
        "CREATE TABLE servers_devices ("
        " login TEXT PRIMARY KEY,"
        " device TEXT NOT NULL,"
        " key TEXT NOT NULL) WITHOUT ROWID;",
    };
}

// Searches the servers of the last publish(), so a server that "drop" took off the served list
// still counts as listed.
int Servers::indexOf(const std::string& id) const {
    const auto& listed = listing_.servers();
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (listed[k].id == id) return static_cast<int>(k) + 1;
    }
    return 0;
}

// The checks run from cheap to costly: the shape of the request, the binding to this connection,
// then the held key and its signature. Faults and the sign-in come only after all of them. Every
// failed binding, an unknown login and a bad signature answer alike, so the reply does not tell
// which check failed.
Answer Servers::login(const Call& call) {
    const auto servers = call.header.find("servers");
    if (servers == call.header.end()) {
        // Not the servers session: the classic accounts' login.
        signedByLogin_.erase(call.from.get());
        // The listener's table led here, so the shared handler has to be looked up by hand. The
        // mark of an earlier device login was removed above, so that logout() will hand this
        // connection to the shared table as well.
        const Handler* shared = call.hub.table().find(call.op);
        if (shared == nullptr) return Answer::of(refusalFrame(call.id, "unknown_op"));
        return (*shared)(call);
    }
    const auto invalid = [&call] { return Answer::of(refusalFrame(call.id, "invalid_request")); };
    const auto refused = [&call] { return Answer::of(refusalFrame(call.id, "auth")); };
    const auto login = stringOf(call.header, "login");
    const auto via = stringOf(call.header, "via");
    const auto dev = stringOf(call.header, "dev");
    // An absent "via" compares unequal to "device" and is refused with the rest. "dev" must be 32
    // hex digits.
    if (!servers->is_number_integer() || servers->get<std::int64_t>() != 1 || !login || via != "device" || !dev ||
        !isHex(*dev, 32) || !call.body) {
        return invalid();
    }
    const int n = listedIndex(call);
    if (n == 0) return Answer::of(refusalFrame(call.id, "unavailable"));
    const ListedServer server = listing_.servers()[static_cast<std::size_t>(n - 1)];

    // Optionals, because both are filled inside the try block and needed after it.
    std::optional<Envelope> envelope;
    std::optional<LoginBody> body;
    try {
        envelope.emplace(Envelope::parse(viewOfText(*call.body)));
        body.emplace(envelope->r());
    } catch (const WireError&) {
        return invalid();
    }
    // The header's login is not signed itself; requiring it to equal the one in the signed body
    // lets the code below use it.
    if (envelope->signatures().size() != 1 || body->login() != *login || body->via() != LoginVia::device) {
        return invalid();
    }

    // The body is bound to this server, this connection's greeting and this server's leaf.
    const auto issued = issued_.find(call.from.get());
    // The map is keyed by address, which a later connection can reuse. Comparing the locked link
    // makes sure the greeting went to this very connection.
    if (issued == issued_.end() || issued->second.link.lock() != call.from) return refused();
    // A body made for s2 fails on s3 by its server name and leaf digest, and one made for an
    // earlier hello fails by its challenge.
    if (body->server() != server.id || Hex::encode(body->challenge()) != issued->second.challenge ||
        Hex::encode(body->nonce()) != issued->second.nonce || body->tls() != Pin::digest(server.pin)) {
        return refused();
    }
    // A login without a row was never seeded, or has logged out since.
    auto held = tables_->prepare("SELECT device, key FROM servers_devices WHERE login = ?1");
    held.bind(1, *login);
    if (!held.step()) return refused();
    const std::string device = held.text(0);
    try {
        const KeyObject key(Canonical::parse(held.text(1)));
        // The body says which key it is signed with, and that must be the held one in the device
        // role before the signature is looked at.
        if (!(Fingerprint::of(KeyRole::device, key) == body->key())) return refused();
        const Signer signer{KeyRole::device, key};
        envelope->verify(WirePrefix::login(), std::span<const Signer>(&signer, 1));
    } catch (const WireError&) {
        return refused();
    }
    // Each challenge signs one login.
    issued_.erase(issued);

    // A refused attempt above leaves the challenge usable for another try. From here on it is used
    // up, even if a fault refuses the login below, and the next login needs a new hello.
    nlohmann::json fields{{"session", "device"},
                          {"device", device},
                          {"protected", false},
                          {"phrase_only", false},
                          {"heads", nlohmann::json::array()}};
    // Looked up only now, so a fault affects just those logins that would have succeeded.
    const auto faultFound = loginFaults_.find(server.id);
    if (faultFound != loginFaults_.end()) {
        // A copy, since "stale" erases the entry it came from.
        const LoginFault fault = faultFound->second;
        // Works once and removes itself; the other kinds stay until "none" clears them or another
        // fault replaces them.
        if (fault.kind == "stale") {
            loginFaults_.erase(faultFound);
            return Answer::of(refusalFrame(call.id, "stale"));
        }
        if (fault.kind == "refuse") return Answer::of(refusalWith(call.id, fault.code, fault.retryAfter, fault.scope));
        if (fault.kind == "wrap") fields["wrap"] = std::string(120, 'a');
        // The reply has to name a wrong but well-formed device: sixteen "f", or sixteen "e" when
        // the real one is already all "f".
        if (fault.kind == "device") fields["device"] = device == std::string(16, 'f') ? std::string(16, 'e') : std::string(16, 'f');
        // The connection is signed in as usual and only the reply carries a body it should not
        // have. This path returns before the cut below, so no timer is set for it.
        if (fault.kind == "body") {
            call.hub.signIn(call.from, Session{*login, *dev});
            signedByLogin_[call.from.get()] = call.from;
            return Answer::of(bodyReplyFrame(call.id, "{}", std::move(fields)));
        }
    }
    call.hub.signIn(call.from, Session{*login, *dev});
    // Removes the marks of ended connections before adding this one, which keeps the map from
    // growing with every login.
    std::erase_if(signedByLogin_, [](const auto& entry) { return entry.second.expired(); });
    signedByLogin_[call.from.get()] = call.from;
    // The delay counts from here, just before the reply is handed back.
    if (const auto cut = cuts_.find(server.id); cut != cuts_.end()) cutAfter(call, cut->second);
    return Answer::of(replyFrame(call.id, std::move(fields)));
}

// The held key is dropped first, then the device's other connections, and this connection last, so
// that it can still carry the reply.
Answer Servers::logout(const Call& call) {
    const auto signedHere = signedByLogin_.find(call.from.get());
    // The connection must be marked, the mark must belong to it and not to an earlier one at the
    // same address, and it must still have a session.
    if (signedHere == signedByLogin_.end() || signedHere->second.lock() != call.from || !call.from->session()) {
        // Not signed in by the device login: the classic accounts' logout.
        const Handler* shared = call.hub.table().find(call.op);
        if (shared == nullptr) return Answer::of(refusalFrame(call.id, "unknown_op"));
        return (*shared)(call);
    }
    const int n = listedIndex(call);
    // Decided before anything is changed, so a silent logout keeps the device key and all
    // sessions.
    if (n > 0 && silentLogouts_.count(listing_.servers()[static_cast<std::size_t>(n - 1)].id)) {
        return Answer{std::string(), nullptr, Answer::After::silence};
    }
    // A copy, because login and device are still needed while sessions are being ended below.
    const Session session = *call.from->session();
    // Deleted before the connections are closed, so the device can't use the key to come straight
    // back.
    auto drop = tables_->prepare("DELETE FROM servers_devices WHERE login = ?1");
    drop.bind(1, session.login);
    drop.run();
    for (const auto& link : call.hub.signedIn(session.login)) {
        // Other devices of the same login keep their connections.
        if (link == call.from || link->session()->device != session.device) continue;
        call.hub.signOut(link);
        link->close();
    }
    // Signed out but not closed; the client may go on using the connection.
    call.hub.signOut(call.from);
    signedByLogin_.erase(signedHere);
    return Answer::of(replyFrame(call.id));
}

// The timer is held by its own handler and so lives until it fires. The link is held weakly, so a
// pending cut does not keep an ended connection alive. It runs on the hub's strand, in turn with
// the hub's other work there.
void Servers::cutAfter(const Call& call, std::int64_t ms) const {
    auto timer = std::make_shared<asio::steady_timer>(call.hub.strand());
    timer->expires_after(std::chrono::milliseconds(ms));
    timer->async_wait([timer, link = std::weak_ptr<Link>(call.from)](const asio::error_code& ec) {
        if (ec) return;
        if (const auto open = link.lock()) open->close();
    });
}

// Called by testServers() with one of five words. Four have a branch of their own and the rest of
// the function is "drop". Each checks its fields before it changes state.
Answer Servers::testLogin(const Call& call, const std::string& what) {
    const auto invalid = [&call] { return Answer::of(refusalFrame(call.id, "invalid_request")); };
    const auto server = stringOf(call.header, "server");
    if (what == "device") {
        // {"login", "device": 16 hex digits}, the public key as the body.
        const auto login = stringOf(call.header, "login");
        const auto device = stringOf(call.header, "device");
        if (!login || login->empty() || !device || !isHex(*device, 16) || !call.body) return invalid();
        std::string key;
        try {
            // Parsed and encoded again, so the table holds the canonical text and a key that can't
            // be parsed is refused here, not at the login.
            const KeyObject parsed(Canonical::parse(*call.body));
            const Bytes canonical = Canonical::encode(parsed.canonical());
            key.assign(canonical.begin(), canonical.end());
        } catch (const WireError&) {
            return invalid();
        }
        // Seeding a login again replaces its device and key; this is also how a login is restored
        // after logout() has deleted its row.
        auto put = tables_->prepare(
            "INSERT INTO servers_devices(login, device, key) VALUES(?1, ?2, ?3)"
            " ON CONFLICT(login) DO UPDATE SET device = excluded.device, key = excluded.key");
        put.bind(1, *login).bind(2, *device).bind(3, key);
        put.run();
        return Answer::of(replyFrame(call.id));
    }
    if (what == "login") {
        // {"server", "fault": "none" | "refuse" | "stale" | "body" | "wrap" | "device"}, and for
        // "refuse" its "code" with an optional "retry_after" and "scope".
        const auto fault = stringOf(call.header, "fault");
        if (!server || indexOf(*server) == 0 || !fault) return invalid();
        if (*fault == "none") {
            loginFaults_.erase(*server);
            return Answer::of(replyFrame(call.id));
        }
        if (*fault != "refuse" && *fault != "stale" && *fault != "body" && *fault != "wrap" && *fault != "device") {
            return invalid();
        }
        // Code, delay and scope are filled in only for "refuse", the one kind for which login()
        // reads them.
        LoginFault made{*fault, {}, std::nullopt, std::nullopt};
        if (*fault == "refuse") {
            const auto code = stringOf(call.header, "code");
            if (!code || code->empty()) return invalid();
            made.code = *code;
            if (const auto retry = call.header.find("retry_after"); retry != call.header.end()) {
                if (!retry->is_number_integer()) return invalid();
                made.retryAfter = retry->get<std::int64_t>();
            }
            // stringOf() alone would treat a scope of the wrong type as absent; asking for its
            // presence first makes that a refusal.
            if (call.header.contains("scope")) {
                made.scope = stringOf(call.header, "scope");
                if (!made.scope) return invalid();
            }
        }
        // There is one fault for each server, so a new one takes the place of the last.
        loginFaults_[*server] = std::move(made);
        return Answer::of(replyFrame(call.id));
    }
    if (what == "event") {
        // {"login", "name", "wipe" (any value, passed on when present),
        // "server" (optional)}: an event to the login's connections on the
        // listed servers, or on that one; answers how many got it.
        const auto login = stringOf(call.header, "login");
        const auto name = stringOf(call.header, "name");
        // The server may be left out, but one that is named has to be listed.
        if (!login || !name || name->empty() || (server && indexOf(*server) == 0)) return invalid();
        nlohmann::json fields = nlohmann::json::object();
        // Copied whatever its type, so even a null is passed on; only a missing field is left out.
        if (const auto wipe = call.header.find("wipe"); wipe != call.header.end()) fields["wipe"] = *wipe;
        const std::string frame = eventFrame(*name, std::move(fields));
        std::int64_t sent = 0;
        for (const auto& link : call.hub.signedIn(*login)) {
            const std::uint16_t port = call.hub.listenerOf(link.get());
            bool listedHere = false;
            for (const ListedServer& listed : listing_.servers()) {
                // Connections on listeners that are not listed are passed over. For a login online
                // on s1 and s2, naming "s2" reaches one connection and naming none reaches both.
                if (listed.port == port && (!server || listed.id == *server)) listedHere = true;
            }
            // Counts only the sends that were accepted, so the number can be lower than that of
            // the matching connections.
            if (listedHere && link->send(frame)) ++sent;
        }
        return Answer::of(replyFrame(call.id, {{"sent", sent}}));
    }
    if (what == "cut") {
        // {"server", "ms": milliseconds}: later logins there are closed that
        // long after they succeed; without "ms", no more.
        if (!server || indexOf(*server) == 0) return invalid();
        const auto after = call.header.find("ms");
        // Timers already running are not stopped by this; they still close their connections.
        if (after == call.header.end()) {
            cuts_.erase(*server);
            return Answer::of(replyFrame(call.id));
        }
        // Zero is allowed and closes the connection as soon as the timer gets its turn.
        if (!after->is_number_integer() || after->get<std::int64_t>() < 0) return invalid();
        cuts_[*server] = after->get<std::int64_t>();
        return Answer::of(replyFrame(call.id));
    }
    // "drop": {"server"}: a newer list that leaves that server out.
    if (!server || indexOf(*server) == 0) return invalid();
    // The server's listener goes on running. Each drop starts from the full set of servers, so
    // dropping s2 and then s3 gives a list that has s2 again.
    const ServerList& list = listing_.swapDropping(*server, nowSeconds());
    return Answer::of(replyFrame(call.id, {{"seq", list.seq()}, {"fingerprint", Hex::encode(list.fingerprint())}}));
}

}  // namespace qel::stand
