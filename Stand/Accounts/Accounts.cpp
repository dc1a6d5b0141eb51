/*
 * Keeps accounts, their devices, vaults and key bundles in the database and answers the calls that
 * work on them. attach() must run first: it stores the tables and registers the handlers. A client
 * registers, logs in or resumes, which ties its link to a login and a device through enter(); the
 * vault, key and logout handlers then take the login from that session. Handlers check the header
 * first, then the stored state, and only then write. A refusal is an ordinary reply with a short
 * code, while a failed device insert throws.
 */
#include "Accounts/Accounts.h"

#include "Accounts/Credentials.h"
#include "Fields.h"
#include "Frames.h"
#include "Hub.h"

#include <algorithm>
#include <chrono>

namespace qel::stand {

namespace {

using nlohmann::json;

// Sizes in bytes. Each proof gets its own salt; a device token is kept only as a plain SHA-256
// digest, which suits a value of 32 random bytes.
constexpr std::size_t kSalt = 16;
constexpr std::size_t kToken = 32;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }

// Wall-clock time, which can jump backwards, so it only fills the stored time columns. Whether a
// device is live depends on revoked_ms being NULL, never on comparing times.
std::int64_t nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The integer 1 under `key`: how a hello offers the cloud and its proofs.
bool offers(const json& header, const char* key) {
    // The type test comes before get(), so "1", true, 1.0 and -1 count as no offer instead of
    // throwing or being converted.
    const auto found = header.find(key);
    return found != header.end() && found->is_number_unsigned() && found->get<std::uint64_t>() == 1;
}

// The login a bundle names: after "ZB", version 1 and a two-byte length.
std::optional<std::string> bundleLogin(std::string_view bundle) {
    // The size test comes first so that bytes 3 and 4 can be read. The explicit length 3 takes in
    // the version byte.
    if (bundle.size() < 5 || bundle.substr(0, 3) != std::string_view("ZB\x01", 3)) return std::nullopt;
    // High byte first: 00 05 gives 5 and 01 02 gives 258. Going through unsigned char keeps bytes
    // from 0x80 up from turning negative where char is signed.
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bundle[3])) << 8 |
                               static_cast<unsigned char>(bundle[4]);
    // substr would quietly return a shorter name if the bundle ended early, so a cut-off name is
    // rejected here.
    if (bundle.size() < 5 + length) return std::nullopt;
    return std::string(bundle.substr(5, length));
}

}  // namespace

// The proof and wrap columns may be NULL because testSessionAs() makes accounts without them. A
// device is live while revoked_ms is NULL; logging out or being replaced sets the time and keeps
// the row. The unique token_digest lets resume() find a device by its token alone.
std::vector<std::string> Accounts::migrations() const {
    return {
        // Proofs are kept as salted digests and device tokens as digests.
        "CREATE TABLE accounts_users ("
        " login TEXT PRIMARY KEY,"
        " auth_salt BLOB, auth_digest BLOB,"
        " recovery_salt BLOB, recovery_digest BLOB,"
        " wrap_pw BLOB, wrap_seed BLOB,"
        " created_ms INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE accounts_devices ("
        " id INTEGER PRIMARY KEY,"
        " login TEXT NOT NULL,"
        " token_digest BLOB NOT NULL UNIQUE,"
        " label BLOB NOT NULL,"
        " created_ms INTEGER NOT NULL,"
        " revoked_ms INTEGER);"
        "CREATE INDEX accounts_devices_by_login ON accounts_devices(login);"
        "CREATE TABLE accounts_vaults (login TEXT PRIMARY KEY, rev INTEGER NOT NULL, body BLOB NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE accounts_bundles (login TEXT PRIMARY KEY, body BLOB NOT NULL) WITHOUT ROWID;",
    };
}

// The tables are stored before any handler is registered, since every handler reaches the database
// through tables_. Sign-in is required by default and lifted for the operations that come before a
// session. The others dereference the link's session without a check, so they must not be added to
// the allowed list.
void Accounts::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    table.requireSignIn();
    table.add(*this, {
                         {"register", &Accounts::registerAccount},
                         {"recover_start", &Accounts::recoverStart},
                         {"login", &Accounts::login},
                         {"resume", &Accounts::resume},
                         {"logout", &Accounts::logout},
                         {"vault_get", &Accounts::vaultGet},
                         {"vault_put", &Accounts::vaultPut},
                         {"keys_put", &Accounts::keysPut},
                         {"keys_get", &Accounts::keysGet},
                     });
    for (const char* op : {"register", "recover_start", "login", "resume"}) table.allowBeforeSignIn(op);
    // Outside test mode these operations are not registered at all; inside it they need no
    // sign-in.
    if (options_.testMode) {
        table.add(*this, {
                             {"test_session_as", &Accounts::testSessionAs},
                             {"test_bundle", &Accounts::testBundle},
                         });
        table.allowBeforeSignIn("test_session_as");
        table.allowBeforeSignIn("test_bundle");
    }
}

bool Accounts::exists(std::string_view login) {
    auto found = tables_->prepare("SELECT 1 FROM accounts_users WHERE login = ?1");
    found.bind(1, login);
    return found.step();
}

// A login listed in the options is reserved and can be registered only with its code. If it is
// listed twice, the first entry counts.
std::optional<std::string> Accounts::ownerCode(const std::string& login) const {
    for (const auto& [owned, code] : options_.ownerCodes) {
        if (owned == login) return code;
    }
    return std::nullopt;
}

// Returns an empty object when cloud access is not configured, or when the client did not offer it
// and `unasked` is false. The proof field depends on the first: with access "copy_only" and proofs
// on, a header offering only private_cloud gets that field alone, and one offering only
// cloud_proof gets nothing.
json Accounts::cloudFields(const json& header, bool unasked) const {
    json out = json::object();
    if (options_.cloudAccess.empty() || !(unasked || offers(header, "private_cloud"))) return out;
    out["private_cloud"] = options_.cloudAccess;
    if (options_.cloudProof && options_.cloudAccess == "copy_only" && (unasked || offers(header, "cloud_proof"))) {
        out["cloud_proof"] = 1;
    }
    return out;
}

// Stores the digest of a fresh token and returns the token itself, which cannot be read back from
// the database later. The callers run this inside a transaction, together with the account row or
// the revocations that belong to it.
Accounts::Device Accounts::newDevice(const std::string& login, const std::string& label) {
    Device device{0, credentials::randomBytes(kToken)};
    auto insert = tables_->prepare(
        "INSERT INTO accounts_devices(login, token_digest, label, created_ms) VALUES(?1, ?2, ?3, ?4) RETURNING id");
    insert.bind(1, login).bindBlob(2, credentials::sha256(device.token)).bindBlob(3, label).bind(4, nowMS());
    // RETURNING makes the insert yield a row, so a single step both stores the device and gives
    // its id.
    if (!insert.step()) throw std::runtime_error("device not stored");
    device.id = insert.integer(0);
    return device;
}

// Binds the calling link to the login and device. With `sole`, the login's links on other devices
// are signed out and closed first; the caller's own link and links already on this device are
// spared.
void Accounts::enter(const Call& call, const std::string& login, std::int64_t device, bool sole) {
    const std::string deviceText = std::to_string(device);
    if (sole) {
        for (const auto& link : call.hub.signedIn(login)) {
            if (link == call.from || link->session()->device == deviceText) continue;
            call.hub.signOut(link);
            link->close();
        }
    }
    call.hub.signIn(call.from, Session{login, deviceText});
}

// Creates an account with its first device and signs the link in. The checks run in a fixed order:
// request form, name taken, owner's claim, then room, so a full server still answers "taken" for
// an existing login.
Answer Accounts::registerAccount(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto auth = hexMember(call.header, "auth", 32);
    const auto label = hexMember(call.header, "dev", 16);
    const auto recovery = hexMember(call.header, "recovery", 32);
    const auto wrapPW = hexMember(call.header, "wrap_pw", 60);
    const auto wrapSeed = hexMember(call.header, "wrap_seed", 60);
    // Tells a missing claim from an unreadable one: a claim of the wrong type is refused even for
    // a login that needs none.
    const bool claimed = call.header.contains("claim");
    const auto claim = stringMember(call.header, "claim");
    if (!login || !isNormalLogin(*login) || !auth || !label || !recovery || !wrapPW || !wrapSeed || (claimed && !claim)) {
        return refuse(call, "invalid_request");
    }
    if (exists(*login)) return refuse(call, "taken");
    if (const auto code = ownerCode(*login)) {
        if (!claim) return refuse(call, "claim_required");
        // Digests are compared instead of the codes, so both sides have the same length whatever
        // the client sent.
        if (!credentials::same(credentials::sha256(*claim), credentials::sha256(*code))) return refuse(call, "claim_invalid");
    }
    auto count = tables_->prepare("SELECT count(*) FROM accounts_users");
    count.step();
    // With a limit of 100, the hundredth account is accepted and the next is refused. Accounts
    // made by testSessionAs() count too.
    if (count.integer(0) >= options_.maxAccounts) return refuse(call, "full");

    // The account and its first device are stored together, so a failed device insert does not
    // leave an account without one. Two separate salts make the digests differ even if both proofs
    // were equal.
    const Device device = tables_->transaction([&] {
        const std::string authSalt = credentials::randomBytes(kSalt);
        const std::string recoverySalt = credentials::randomBytes(kSalt);
        auto insert = tables_->prepare(
            "INSERT INTO accounts_users(login, auth_salt, auth_digest, recovery_salt, recovery_digest, wrap_pw, wrap_seed,"
            " created_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insert.bind(1, *login)
            .bindBlob(2, authSalt)
            .bindBlob(3, credentials::proofDigest(authSalt, *auth))
            .bindBlob(4, recoverySalt)
            .bindBlob(5, credentials::proofDigest(recoverySalt, *recovery))
            .bindBlob(6, *wrapPW)
            .bindBlob(7, *wrapSeed)
            .bind(8, nowMS());
        insert.run();
        return newDevice(*login, *label);
    });
    // The link is signed in only after the rows are stored. There are no older devices to push
    // out, hence false.
    enter(call, *login, device.id, false);
    json fields = cloudFields(call.header, true);
    fields["device"] = hexOf(device.token);
    return Answer::of(replyFrame(call.id, std::move(fields)));
}

// Trades a valid recovery proof for the stored wrap_seed. It opens no session and changes nothing.
Answer Accounts::recoverStart(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto recovery = hexMember(call.header, "recovery", 32);
    if (!login || !recovery) return refuse(call, "invalid_request");
    auto found = tables_->prepare(
        "SELECT recovery_salt, recovery_digest, wrap_seed FROM accounts_users WHERE login = ?1 AND recovery_digest IS NOT NULL");
    found.bind(1, *login);
    // An unknown login, an account without a recovery proof and a wrong proof all get the same
    // "denied", so the reply does not tell which it was.
    if (!found.step() || !credentials::same(credentials::proofDigest(found.blob(0), *recovery), found.blob(1))) {
        return refuse(call, "denied");
    }
    return Answer::of(replyFrame(call.id, {{"wrap_seed", hexOf(found.blob(2))}}));
}

// A login by proof makes a new device and retires all earlier ones, so an account has one live
// device afterwards.
Answer Accounts::login(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto auth = hexMember(call.header, "auth", 32);
    const auto label = hexMember(call.header, "dev", 16);
    if (!login || !auth || !label) return refuse(call, "invalid_request");
    auto found = tables_->prepare(
        "SELECT auth_salt, auth_digest, wrap_pw FROM accounts_users WHERE login = ?1 AND auth_digest IS NOT NULL");
    found.bind(1, *login);
    if (!found.step() || !credentials::same(credentials::proofDigest(found.blob(0), *auth), found.blob(1))) {
        return refuse(call, "denied");
    }
    const std::string wrapPW = found.blob(2);
    // The new device is made first so that its id can be left out of the revocation: with devices
    // 3 and 5 live and 6 just made, 3 and 5 are revoked and 6 stays.
    const Device device = tables_->transaction([&] {
        Device made = newDevice(*login, *label);
        auto revoke = tables_->prepare(
            "UPDATE accounts_devices SET revoked_ms = ?3 WHERE login = ?1 AND id != ?2 AND revoked_ms IS NULL");
        revoke.bind(1, *login).bind(2, made.id).bind(3, nowMS());
        revoke.run();
        return made;
    });
    // Revoking the rows only stops later resumes; links already open on the old devices are closed
    // here.
    enter(call, *login, device.id, true);
    json fields = cloudFields(call.header);
    fields["device"] = hexOf(device.token);
    fields["wrap_pw"] = hexOf(wrapPW);
    return Answer::of(replyFrame(call.id, std::move(fields)));
}

// Continues an existing device without making a new token. The row is found by the token's digest,
// and the login in the request must also be the one the row belongs to.
Answer Accounts::resume(const Call& call) {
    const auto login = stringMember(call.header, "login");
    const auto token = hexMember(call.header, "device", kToken);
    if (!login || !token) return refuse(call, "invalid_request");
    auto found = tables_->prepare("SELECT id, login FROM accounts_devices WHERE token_digest = ?1 AND revoked_ms IS NULL");
    found.bindBlob(1, credentials::sha256(*token));
    if (!found.step() || found.text(1) != *login) return refuse(call, "denied");
    enter(call, *login, found.integer(0), false);
    return Answer::of(replyFrame(call.id, cloudFields(call.header)));
}

// Ends the device, not just this link: its token stops working for resume() and its other links
// are closed. Other devices of the login are untouched.
Answer Accounts::logout(const Call& call) {
    const Session session = *call.from->session();
    auto revoke = tables_->prepare("UPDATE accounts_devices SET revoked_ms = ?2 WHERE id = ?1 AND revoked_ms IS NULL");
    // The session keeps the id as the decimal text enter() wrote, so it converts back exactly.
    revoke.bind(1, std::stoll(session.device)).bind(2, nowMS());
    revoke.run();
    for (const auto& link : call.hub.signedIn(session.login)) {
        if (link == call.from || link->session()->device != session.device) continue;
        call.hub.signOut(link);
        link->close();
    }
    // The caller's link is signed out but not closed, so the reply can still go out on it.
    call.hub.signOut(call.from);
    return Answer::of(replyFrame(call.id));
}

// An account without a vault gets rev 0 and no body, which fits vaultPut(): the first write must
// then carry rev 1.
Answer Accounts::vaultGet(const Call& call) {
    auto found = tables_->prepare("SELECT rev, body FROM accounts_vaults WHERE login = ?1");
    found.bind(1, call.from->session()->login);
    if (!found.step()) return Answer::of(replyFrame(call.id, {{"rev", 0}}));
    return Answer::of(bodyReplyFrame(call.id, found.blob(1), {{"rev", found.integer(0)}}));
}

// Replaces the vault only if the client has seen the latest one. Bodies of exactly minVault or
// maxVault bytes are accepted.
Answer Accounts::vaultPut(const Call& call) {
    const auto rev = wireIntegerMember(call.header, "rev");
    if (!rev || !call.body || call.body->size() < minVault) return refuse(call, "invalid_request");
    if (call.body->size() > maxVault) return refuse(call, "too_large");
    const std::string& login = call.from->session()->login;
    auto current = tables_->prepare("SELECT rev FROM accounts_vaults WHERE login = ?1");
    current.bind(1, login);
    const std::int64_t stored = current.step() ? current.integer(0) : 0;
    // With rev 4 stored, only 5 is accepted. If two clients both read 4 and both send 5, the
    // second finds 5 stored and gets "stale", so it cannot overwrite the first unseen.
    if (*rev != stored + 1) return refuse(call, "stale");
    auto put = tables_->prepare(
        "INSERT INTO accounts_vaults(login, rev, body) VALUES(?1, ?2, ?3)"
        " ON CONFLICT(login) DO UPDATE SET rev = ?2, body = ?3");
    put.bind(1, login).bind(2, *rev).bindBlob(3, *call.body);
    put.run();
    return Answer::of(replyFrame(call.id));
}

// Stores or replaces the account's bundle. A bundle whose name cannot be read yields no login,
// which equals no session login, so it is refused like a foreign one.
Answer Accounts::keysPut(const Call& call) {
    if (!call.body || call.body->empty()) return refuse(call, "invalid_request");
    if (call.body->size() > maxBundle) return refuse(call, "too_large");
    const std::string& login = call.from->session()->login;
    // Only the account's own bundle: one that names another login is refused.
    if (bundleLogin(*call.body) != login) return refuse(call, "invalid_request");
    auto put = tables_->prepare(
        "INSERT INTO accounts_bundles(login, body) VALUES(?1, ?2) ON CONFLICT(login) DO UPDATE SET body = ?2");
    put.bind(1, login).bindBlob(2, *call.body);
    put.run();
    return Answer::of(replyFrame(call.id));
}

// The login comes from the request, not from the session, so a signed-in account can fetch
// another's bundle. "unknown" covers both a missing account and one without a bundle.
Answer Accounts::keysGet(const Call& call) {
    const auto login = stringMember(call.header, "login");
    if (!login) return refuse(call, "invalid_request");
    auto found = tables_->prepare("SELECT body FROM accounts_bundles WHERE login = ?1");
    found.bind(1, *login);
    if (!found.step()) return refuse(call, "unknown");
    return Answer::of(bodyReplyFrame(call.id, found.blob(0)));
}

// Signs the link in as the given login without a proof, creating the account if needed. An
// existing account keeps its row unchanged.
Answer Accounts::testSessionAs(const Call& call) {
    const auto login = stringMember(call.header, "login");
    if (!login || !isNormalLogin(*login)) return refuse(call, "invalid_request");
    const std::int64_t device = tables_->transaction([&] {
        // An account made here has no proofs: nobody signs in to it but tests.
        auto make = tables_->prepare("INSERT INTO accounts_users(login, created_ms) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        make.bind(1, *login).bind(2, nowMS());
        make.run();
        // Repeated calls share the newest live device instead of adding one each time.
        auto current = tables_->prepare(
            "SELECT id FROM accounts_devices WHERE login = ?1 AND revoked_ms IS NULL ORDER BY id DESC LIMIT 1");
        current.bind(1, *login);
        if (current.step()) return current.integer(0);
        // Only the id is kept; the token is dropped, so no client can resume this device.
        return newDevice(*login, std::string(16, '\0')).id;
    });
    enter(call, *login, device, false);
    return Answer::of(replyFrame(call.id));
}

// Unlike keysPut(), takes the login from the header and does not compare it with the name inside
// the bundle, so tests can plant a bundle under any normal login.
Answer Accounts::testBundle(const Call& call) {
    const auto login = stringMember(call.header, "login");
    if (!login || !isNormalLogin(*login) || !call.body || call.body->empty() || call.body->size() > maxBundle) {
        return refuse(call, "invalid_request");
    }
    auto put = tables_->prepare(
        "INSERT INTO accounts_bundles(login, body) VALUES(?1, ?2) ON CONFLICT(login) DO UPDATE SET body = ?2");
    put.bind(1, *login).bindBlob(2, *call.body);
    put.run();
    return Answer::of(replyFrame(call.id));
}

}  // namespace qel::stand
