/*
 * Answers the cloud requests of a signed-in account from SQLite tables and, for copies and proofs,
 * from the storage nodes. The cloud_ handlers take the account's scope from the session's login
 * rather than from the request, and the queries behind them filter on that scope. An upload runs
 * begin, write, commit, and a download runs open, read, close; a proof needs an object that has
 * been committed. There is no timer: most handlers first sweep out what has run past its time, so
 * the rows they then look up are current. Test mode can spoil replies and proofs on purpose,
 * through state shared by the handlers.
 */
#include "Cloud/Cloud.h"

#include "Cloud/CloudNodes.h"
#include "Fields.h"
#include "Frames.h"

#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/WireHash.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace qel::stand {
namespace {

using nlohmann::json;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Fills the string with raw random bytes and returns them as hex, two digits to the byte. Sixteen
// bytes give the 32 digits that read and close demand of a lease. A failing generator throws, so
// no predictable scope or lease is ever handed out.
std::string randomHex(std::size_t bytes) {
    std::string out(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return hexOf(out);
}

// Upper-case digits fail too. An id or digest therefore has one spelling, and both SQL and the
// handlers can compare it as plain text.
bool isLowerHex(const std::optional<std::string>& text, std::size_t length) {
    if (!text || text->size() != length) return false;
    return std::all_of(text->begin(), text->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A member of the wrong length or alphabet comes back as no value, just like an absent one, so
// callers need a single test before they answer invalid_request.
std::optional<std::string> hexText(const json& header, const char* key, std::size_t length) {
    std::optional<std::string> text = stringMember(header, key);
    if (!isLowerHex(text, length)) return std::nullopt;
    return text;
}

// The result is compared as text with digests that hexText let through, so it has to stay in
// lower-case hex.
std::string sha256Hex(std::string_view bytes) {
    return Hex::encode(WireHash::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace

// Both the options and the nodes are kept by reference or pointer, not copied, so they must
// outlive this object.
Cloud::Cloud(const StandOptions& options, CloudNodes* nodes) : options_(options), nodes_(nodes) {}

std::vector<std::string> Cloud::migrations() const {
    // The literals have no commas between them and join into one string: a single migration that
    // creates four tables. An uploading object keeps its data in cloud_parts; its bytes column
    // stays NULL until commit fills it.
    return {
        "CREATE TABLE cloud_scopes (login TEXT PRIMARY KEY, scope TEXT NOT NULL UNIQUE, key_tag TEXT) WITHOUT ROWID;"
        // One object per id of a scope: "uploading" until committed, then "ready".
        "CREATE TABLE cloud_objects (scope TEXT NOT NULL, id TEXT NOT NULL, rev INTEGER NOT NULL,"
        " size INTEGER NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, committed_at INTEGER NOT NULL,"
        " expires_at INTEGER, state TEXT NOT NULL, received INTEGER NOT NULL, upload_until INTEGER NOT NULL,"
        " bytes BLOB, PRIMARY KEY(scope, id)) WITHOUT ROWID;"
        "CREATE TABLE cloud_parts (scope TEXT NOT NULL, id TEXT NOT NULL, offset INTEGER NOT NULL,"
        " bytes BLOB NOT NULL, PRIMARY KEY(scope, id, offset)) WITHOUT ROWID;"
        "CREATE TABLE cloud_leases (lease TEXT PRIMARY KEY, scope TEXT NOT NULL, id TEXT NOT NULL,"
        " rev INTEGER NOT NULL, read_until INTEGER NOT NULL) WITHOUT ROWID;",
    };
}

void Cloud::attach(Dispatch& table, Tables tables) {
    // The queries below dereference tables_, so no handler may run before attach has set it.
    tables_ = std::move(tables);
    table.add(*this, {
                         {"cloud_info", &Cloud::info},
                         {"cloud_list", &Cloud::list},
                         {"cloud_bind", &Cloud::bind},
                         {"cloud_begin", &Cloud::begin},
                         {"cloud_write", &Cloud::write},
                         {"cloud_commit", &Cloud::commit},
                         {"cloud_open", &Cloud::open},
                         {"cloud_read", &Cloud::read},
                         {"cloud_close", &Cloud::close},
                         {"cloud_proof", &Cloud::proof},
                     });
    // Outside test mode the fault request is not registered at all, so malformed_ and proofFault_
    // keep their initial values and replies go out unchanged.
    if (options_.testMode) {
        table.add(*this, {{"test_cloud_fault", &Cloud::testFault}});
        table.allowBeforeSignIn("test_cloud_fault");
    }
}

// The first request of a login creates its row, with key_tag left NULL until bind sets it. Later
// calls return the stored scope, so an account keeps the same one for as long as the row exists.
std::string Cloud::scopeOf(const std::string& login) {
    auto row = tables_->prepare("SELECT scope FROM cloud_scopes WHERE login = ?1");
    row.bind(1, login);
    if (row.step()) return row.text(0);
    const std::string scope = randomHex(16);
    auto insert = tables_->prepare("INSERT INTO cloud_scopes (login, scope) VALUES (?1, ?2)");
    insert.bind(1, login).bind(2, scope);
    insert.step();
    return scope;
}

std::optional<std::string> Cloud::keyTagOf(const std::string& scope) {
    // Filtering out NULL here makes a scope without a tag look the same as a missing row: both
    // return no value.
    auto row = tables_->prepare("SELECT key_tag FROM cloud_scopes WHERE scope = ?1 AND key_tag IS NOT NULL");
    row.bind(1, scope);
    if (!row.step()) return std::nullopt;
    return row.text(0);
}

// Loads the description of an object but not its bytes, so a lookup stays cheap for large objects.
// Objects still uploading are returned as well; callers must check the state themselves.
std::optional<Cloud::Object> Cloud::find(const std::string& scope, const std::string& id) {
    auto row = tables_->prepare(
        "SELECT rev, size, sha256, kind, committed_at, expires_at, state, received, upload_until,"
        " expires_at IS NULL FROM cloud_objects WHERE scope = ?1 AND id = ?2");
    row.bind(1, scope).bind(2, id);
    if (!row.step()) return std::nullopt;
    Object o;
    o.id = id;
    o.rev = row.integer(0);
    o.size = row.integer(1);
    o.sha256 = row.text(2);
    o.kind = row.text(3);
    o.committedAt = row.integer(4);
    // Column 9 tells whether expires_at is NULL, so column 5 is read only when there is a time in
    // it and a permanent object keeps an empty optional.
    if (row.integer(9) == 0) o.expiresAt = row.integer(5);
    o.state = row.text(6);
    o.received = row.integer(7);
    o.uploadUntil = row.integer(8);
    return o;
}

// Deadlines are inclusive: with a deadline of 1000, the row goes when at is 1000. Handlers that
// use the time afterwards pass the same value here, so that the sweep and their own arithmetic
// agree.
void Cloud::sweep(std::int64_t at) {
    // Parts must go before their objects, because the subquery finds a lapsed upload through its
    // cloud_objects row. In the other order the parts would be left behind, and a new upload under
    // the same id would collide with them on the primary key (scope, id, offset).
    auto parts = tables_->prepare(
        "DELETE FROM cloud_parts WHERE EXISTS (SELECT 1 FROM cloud_objects o WHERE o.scope = cloud_parts.scope AND"
        " o.id = cloud_parts.id AND o.state = 'uploading' AND o.upload_until <= ?1)");
    parts.bind(1, at);
    parts.step();
    auto objects = tables_->prepare(
        "DELETE FROM cloud_objects WHERE (state = 'uploading' AND upload_until <= ?1) OR"
        " (state = 'ready' AND expires_at IS NOT NULL AND expires_at <= ?1)");
    objects.bind(1, at);
    objects.step();
    auto leases = tables_->prepare("DELETE FROM cloud_leases WHERE read_until <= ?1");
    leases.bind(1, at);
    leases.step();
}

// Sums the declared sizes, not the received bytes, so an upload counts in full from its begin. SUM
// over no rows is NULL, which COALESCE turns into 0.
std::int64_t Cloud::used(const std::string& scope, const std::string& state) {
    auto row = tables_->prepare("SELECT COALESCE(SUM(size), 0) FROM cloud_objects WHERE scope = ?1 AND state = ?2");
    row.bind(1, scope).bind(2, state);
    row.step();
    return row.integer(0);
}

// Describes an object to the client. The durability stays at copy_only even for an object that has
// a proof; the stronger level is stated beside the item in the reply of proof.
json Cloud::itemOf(const std::string&, const Object& o) const {
    return {{"id", o.id},
            {"rev", o.rev},
            {"size", o.size},
            {"sha256", o.sha256},
            {"committed_at", o.committedAt},
            {"expires_at", o.expiresAt ? json(*o.expiresAt) : json(nullptr)},
            {"kind", o.kind},
            {"durability", {{"level", "copy_only"}, {"evidence", nullptr}}}};
}

// The fields a node needs to find its copy and write a receipt. The node reads them by these names
// and rejects a request that lacks one, so the two sides must change together. A permanent object
// still carries expires_at, as null.
json Cloud::proofObject(const std::string& scope, const Object& o) const {
    return {{"scope", scope},   {"id", o.id},     {"rev", o.rev},
            {"size", o.size},   {"sha256", o.sha256}, {"kind", o.kind},
            {"expires_at", o.expiresAt ? json(*o.expiresAt) : json(nullptr)}};
}

// Builds the refusal by hand as one JSON line, newline included. It does not pass through reply,
// so a malformed fault never touches a refusal. The two optional members are left out when not
// given, rather than sent as null.
Answer Cloud::refuse(const Call& call, std::string_view code, std::optional<std::int64_t> retryAfter,
                     std::optional<std::string> why) {
    json j = json::object();
    j["code"] = code;
    j["i"] = call.id;
    j["ok"] = false;
    if (retryAfter) j["retry_after"] = *retryAfter;
    if (why) j["why"] = *why;
    return Answer::of(j.dump() + "\n");
}

Answer Cloud::reply(const Call& call, json fields, std::optional<std::string> body) {
    // An operation stays malformed until testFault clears the set, so the fault hits each
    // successful reply of that operation and not just the next one.
    if (malformed_.count(call.op) > 0) {
        // One broken rule per reply, the first that a client reads.
        if (call.op == "cloud_info") fields["max_part_bytes"] = 0;
        if (call.op == "cloud_list") fields["next"] = "NEXT";
        if (call.op == "cloud_bind") fields["key_tag"] = "KEY";
        if (call.op == "cloud_begin") {
            // Only the reply for an object that is already committed carries an item. The other
            // reply of begin describes an open upload, and there the part size is broken instead.
            if (fields.contains("item")) {
                fields["state"] = "waiting";
            } else {
                fields["max_part_bytes"] = 0;
            }
        }
        if (call.op == "cloud_write") fields["next_offset"] = fields.value("next_offset", std::int64_t{0}) + 1;
        if (call.op == "cloud_commit") fields["state"] = "waiting";
        if (call.op == "cloud_open") fields["read_until"] = fields.value("server_time", std::int64_t{0});
        // The size member keeps its value while the body loses its last byte, so the two no longer
        // agree. An empty body is left alone because pop_back on it is undefined.
        if (call.op == "cloud_read" && body && !body->empty()) body->pop_back();
        if (call.op == "cloud_proof") fields["level"] = "copy_only";
    }
    if (body) return Answer::of(bodyReplyFrame(call.id, *body, std::move(fields)));
    return Answer::of(replyFrame(call.id, std::move(fields)));
}

Answer Cloud::info(const Call& call) {
    const std::int64_t at = now();
    sweep(at);
    const std::string scope = scopeOf(call.from->session()->login);
    // Both sums are taken after the sweep, so lapsed uploads no longer hold space and expired
    // objects are not counted as used.
    const std::int64_t usedBytes = used(scope, "ready");
    const std::int64_t reservedBytes = used(scope, "uploading");
    json fields = {{"used_bytes", usedBytes},
                   {"reserved_bytes", reservedBytes},
                   {"max_part_bytes", options_.cloudPart},
                   {"max_object_bytes", options_.cloudMaxObject},
                   {"policy_rev", 1},
                   {"scope", scope},
                   {"server_time", at}};
    if (options_.cloudQuota) {
        fields["quota_bytes"] = *options_.cloudQuota;
        // Clamped at zero, since the sum can exceed the quota, for example after it was set lower.
        // With a quota of 100, 70 used and 50 reserved, the difference is -20 and the client sees
        // 0.
        fields["free_bytes"] = std::max<std::int64_t>(0, *options_.cloudQuota - usedBytes - reservedBytes);
        fields["quota_source"] = "global";
    } else {
        // Without a quota the members are still present, as null, and the source says unset. A
        // client can thus tell no limit from a limit of zero.
        fields["quota_bytes"] = nullptr;
        fields["free_bytes"] = nullptr;
        fields["quota_source"] = "unset";
    }
    if (options_.cloudTempSeconds > 0) {
        fields["temp_ttl_s"] = options_.cloudTempSeconds;
        fields["ttl_source"] = "global";
    } else {
        fields["temp_ttl_s"] = nullptr;
        fields["ttl_source"] = "unset";
    }
    const std::optional<std::string> tag = keyTagOf(scope);
    fields["key_tag"] = tag ? json(*tag) : json(nullptr);
    return reply(call, std::move(fields));
}

Answer Cloud::list(const Call& call) {
    sweep(now());
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::int64_t> limit = wireIntegerMember(call.header, "limit");
    // The cursor must be present even for the first page, where it is null; a missing one is
    // refused.
    if (!limit || *limit < 1 || *limit > pageLimit || !call.header.contains("cursor")) {
        return refuse(call, "invalid_request");
    }
    std::string cursor;
    if (!call.header["cursor"].is_null()) {
        const std::optional<std::string> text = hexText(call.header, "cursor", 32);
        if (!text) return refuse(call, "invalid_request");
        cursor = *text;
    }
    // Paging goes by id and not by row count, so objects added or removed between two requests do
    // not shift the later pages. Uploads in progress are not listed.
    auto rows = tables_->prepare("SELECT id FROM cloud_objects WHERE scope = ?1 AND state = 'ready' AND id > ?2"
                                 " ORDER BY id LIMIT ?3");
    // Asks for one row more than the page holds, to learn whether another page follows. With limit
    // 8 and 9 rows found, the ninth is dropped and the eighth id becomes next; the following page
    // starts with ids greater than that one. With 8 rows or fewer, next is null.
    rows.bind(1, scope).bind(2, cursor).bind(3, *limit + 1);
    std::vector<std::string> ids;
    while (rows.step()) ids.push_back(rows.text(0));
    json items = json::array();
    const bool more = static_cast<std::int64_t>(ids.size()) > *limit;
    if (more) ids.pop_back();
    for (const std::string& id : ids) items.push_back(itemOf(scope, *find(scope, id)));
    return reply(call, {{"items", items}, {"next", more ? json(ids.back()) : json(nullptr)}});
}

Answer Cloud::bind(const Call& call) {
    if (options_.cloudAccess == "read_only") return refuse(call, "read_only");
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> tag = hexText(call.header, "key_tag", 32);
    if (!tag) return refuse(call, "invalid_request");
    // A tag is bound once and never replaced here. Sending the same tag again succeeds, so a
    // client that lost the first reply can repeat the request; a different tag is a conflict.
    if (const std::optional<std::string> bound = keyTagOf(scope)) {
        if (*bound != *tag) return refuse(call, "conflict");
        return reply(call, {{"key_tag", *bound}});
    }
    auto row = tables_->prepare("UPDATE cloud_scopes SET key_tag = ?1 WHERE scope = ?2");
    row.bind(1, *tag).bind(2, scope);
    row.step();
    return reply(call, {{"key_tag", *tag}});
}

Answer Cloud::begin(const Call& call) {
    if (options_.cloudAccess == "read_only") return refuse(call, "read_only");
    const std::int64_t at = now();
    sweep(at);
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> id = hexText(call.header, "id", 32);
    const std::optional<std::int64_t> size = wireIntegerMember(call.header, "size");
    const std::optional<std::string> sha = hexText(call.header, "sha256", 64);
    const std::optional<std::string> tag = hexText(call.header, "key_tag", 32);
    const std::optional<std::string> kind = stringMember(call.header, "kind");
    if (!id || !size || *size < 1 || !sha || !tag || !kind || (*kind != "temp" && *kind != "permanent")) {
        return refuse(call, "invalid_request");
    }
    // From here on the request is well formed, and the checks run from the fixed limits to the
    // state of the account. Nothing is written until they have passed.
    if (*size > options_.cloudMaxObject) return refuse(call, "too_large");
    if (*kind == "temp" && options_.cloudTempSeconds <= 0) return refuse(call, "no_temp");
    const std::optional<std::string> bound = keyTagOf(scope);
    // An account that has not bound a tag cannot upload: no tag and a different tag get the same
    // refusal.
    if (!bound || *bound != *tag) return refuse(call, "key_tag");
    // An id that exists already resumes or repeats an upload. Size and digest must match the
    // stored ones, since parts already received belong to that content. A committed object is
    // answered with its item, so repeating begin after a finished upload does no harm.
    if (const std::optional<Object> existing = find(scope, *id)) {
        if (existing->size != *size || existing->sha256 != *sha) return refuse(call, "conflict");
        if (existing->state == "ready") return reply(call, {{"state", "ready"}, {"item", itemOf(scope, *existing)}});
        // Beginning again moves the deadline forward; write does not. A long upload therefore has
        // to call begin again before its window closes, or the sweep removes it with its parts.
        const std::int64_t until = at + options_.cloudUploadWindow;
        auto row = tables_->prepare("UPDATE cloud_objects SET upload_until = ?1 WHERE scope = ?2 AND id = ?3");
        row.bind(1, until).bind(2, scope).bind(3, *id);
        row.step();
        return reply(call, {{"state", "uploading"},
                            {"id", *id},
                            {"next_offset", existing->received},
                            {"max_part_bytes", options_.cloudPart},
                            {"upload_until", until}});
    }
    // The whole size is reserved now, so later parts cannot run out of quota. With a quota of 100,
    // 60 ready and 30 uploading, a size of 10 is accepted and 11 refused. A resumed upload
    // returned earlier, because its size is already in the sum.
    if (options_.cloudQuota && used(scope, "ready") + used(scope, "uploading") + *size > *options_.cloudQuota) {
        return refuse(call, "quota");
    }
    const std::int64_t until = at + options_.cloudUploadWindow;
    // Revision 0 and commit time 0 mark an object that is not committed yet; commit sets both.
    // Even a temporary object has no expiry so far, because its lifetime starts at commit.
    auto row = tables_->prepare(
        "INSERT INTO cloud_objects (scope, id, rev, size, sha256, kind, committed_at, expires_at, state, received,"
        " upload_until) VALUES (?1, ?2, 0, ?3, ?4, ?5, 0, NULL, 'uploading', 0, ?6)");
    row.bind(1, scope).bind(2, *id).bind(3, *size).bind(4, *sha).bind(5, *kind).bind(6, until);
    row.step();
    return reply(call, {{"state", "uploading"},
                        {"id", *id},
                        {"next_offset", 0},
                        {"max_part_bytes", options_.cloudPart},
                        {"upload_until", until}});
}

Answer Cloud::write(const Call& call) {
    if (options_.cloudAccess == "read_only") return refuse(call, "read_only");
    sweep(now());
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> id = hexText(call.header, "id", 32);
    const std::optional<std::int64_t> offset = wireIntegerMember(call.header, "offset");
    const std::optional<std::string> partSha = hexText(call.header, "part_sha256", 64);
    if (!id || !offset || !partSha || !call.body || call.body->empty() ||
        static_cast<std::int64_t>(call.body->size()) > options_.cloudPart) {
        return refuse(call, "invalid_request");
    }
    const std::optional<Object> object = find(scope, *id);
    if (!object || object->state != "uploading") return refuse(call, "unknown");
    // Parts must arrive in order and without gaps: the offset has to equal the count received so
    // far. With 4 of 10 bytes stored, a part at 4 of 6 bytes fits, while one of 7 is refused.
    // Comparing the offset first also means the sum is computed only for an offset known to be in
    // range.
    if (*offset != object->received ||
        *offset + static_cast<std::int64_t>(call.body->size()) > object->size) {
        return refuse(call, "offset");
    }
    // The digest is checked before anything is stored, so a damaged part leaves the upload where
    // it was and the client can send it again at the same offset.
    if (sha256Hex(*call.body) != *partSha) return refuse(call, "integrity");
    const std::int64_t next = *offset + static_cast<std::int64_t>(call.body->size());
    // The part and the new count must be stored together. A part without its count would make the
    // retry collide on the primary key; a count without its part would leave a hole that commit
    // finds only at the end.
    tables_->transaction([&] {
        auto part = tables_->prepare("INSERT INTO cloud_parts (scope, id, offset, bytes) VALUES (?1, ?2, ?3, ?4)");
        part.bind(1, scope).bind(2, *id).bind(3, *offset).bindBlob(4, *call.body);
        part.step();
        auto row = tables_->prepare("UPDATE cloud_objects SET received = ?1 WHERE scope = ?2 AND id = ?3");
        row.bind(1, next).bind(2, scope).bind(3, *id);
        row.step();
    });
    return reply(call, {{"id", *id}, {"next_offset", next}});
}

Answer Cloud::commit(const Call& call) {
    if (options_.cloudAccess == "read_only") return refuse(call, "read_only");
    const std::int64_t at = now();
    sweep(at);
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> id = hexText(call.header, "id", 32);
    const std::optional<std::int64_t> size = wireIntegerMember(call.header, "size");
    const std::optional<std::string> sha = hexText(call.header, "sha256", 64);
    if (!id || !size || !sha) return refuse(call, "invalid_request");
    std::optional<Object> object = find(scope, *id);
    if (!object) return refuse(call, "unknown");
    if (object->size != *size || object->sha256 != *sha) return refuse(call, "conflict");
    // A repeated commit returns the stored item and changes nothing: neither the commit time nor
    // the expiry moves, and the nodes are not asked again.
    if (object->state == "ready") return reply(call, {{"state", "ready"}, {"item", itemOf(scope, *object)}});
    if (object->received != object->size) return refuse(call, "incomplete");
    std::string bytes;
    // The order by offset is what rebuilds the content, since each part starts where the previous
    // one ended.
    auto parts = tables_->prepare("SELECT bytes FROM cloud_parts WHERE scope = ?1 AND id = ?2 ORDER BY offset");
    parts.bind(1, scope).bind(2, *id);
    while (parts.step()) bytes += parts.blob(0);
    // The parts were checked one by one, but this is the first check of the whole against the
    // digest declared at begin. If it fails, the object stays in the uploading state.
    if (static_cast<std::int64_t>(bytes.size()) != object->size || sha256Hex(bytes) != object->sha256) {
        return refuse(call, "integrity");
    }
    // The local copy is changed along with the row, because the node request and the reply below
    // are built from it and not read again.
    object->state = "ready";
    object->rev = 1;
    object->committedAt = at;
    if (object->kind == "temp") object->expiresAt = at + options_.cloudTempSeconds;
    // Storing the joined bytes and dropping the parts form one step, so the content is never left
    // in both tables or in neither.
    tables_->transaction([&] {
        auto row = tables_->prepare(
            "UPDATE cloud_objects SET state = 'ready', rev = ?1, committed_at = ?2, expires_at = ?3, bytes = ?4"
            " WHERE scope = ?5 AND id = ?6");
        row.bind(1, object->rev).bind(2, at);
        if (object->expiresAt) {
            row.bind(3, *object->expiresAt);
        } else {
            row.bindNull(3);
        }
        row.bindBlob(4, bytes).bind(5, scope).bind(6, *id);
        row.step();
        auto drop = tables_->prepare("DELETE FROM cloud_parts WHERE scope = ?1 AND id = ?2");
        drop.bind(1, scope).bind(2, *id);
        drop.step();
    });
    // Every node gets a copy and checks its digest.
    if (nodes_ != nullptr) {
        // The copies are sent after the transaction, so no node holds an object that failed to
        // commit. The key is scope/id/rev, and the node puts together the same text when asked for
        // a receipt; a change to the format must be made on both sides. The answers are not read
        // here: a node without the copy shows up in proof, where it cannot give a receipt.
        const json store = {{"op", "store"},
                            {"key", scope + "/" + *id + "/" + std::to_string(object->rev)},
                            {"sha256", object->sha256},
                            {"size", object->size},
                            {"bytes", Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                              bytes.size()))}};
        for (const CloudNodes::Node& node : nodes_->nodes()) nodes_->ask(node.name, store);
    }
    return reply(call, {{"state", "ready"}, {"item", itemOf(scope, *object)}});
}

Answer Cloud::open(const Call& call) {
    const std::int64_t at = now();
    sweep(at);
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> id = hexText(call.header, "id", 32);
    const std::optional<std::int64_t> rev = wireIntegerMember(call.header, "rev");
    if (!id || !rev) return refuse(call, "invalid_request");
    const std::optional<Object> object = find(scope, *id);
    if (!object || object->state != "ready" || object->rev != *rev) return refuse(call, "unknown");
    std::int64_t until = at + options_.cloudLease;
    // A lease never outlasts its object. At time 1000, with a lease of 300 and an expiry of 1100,
    // reading ends at 1100 instead of 1300.
    if (object->expiresAt) until = std::min(until, *object->expiresAt);
    // After the sweep any expiry left lies later than at, so this is reached only when the
    // configured lease length is zero or less.
    if (until <= at) return refuse(call, "expired");
    const std::string lease = randomHex(16);
    auto row = tables_->prepare(
        "INSERT INTO cloud_leases (lease, scope, id, rev, read_until) VALUES (?1, ?2, ?3, ?4, ?5)");
    row.bind(1, lease).bind(2, scope).bind(3, *id).bind(4, *rev).bind(5, until);
    row.step();
    return reply(call, {{"lease", lease}, {"item", itemOf(scope, *object)}, {"read_until", until}, {"server_time", at}});
}

Answer Cloud::read(const Call& call) {
    const std::int64_t at = now();
    sweep(at);
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> lease = hexText(call.header, "lease", 32);
    const std::optional<std::int64_t> offset = wireIntegerMember(call.header, "offset");
    const std::optional<std::int64_t> size = wireIntegerMember(call.header, "size");
    if (!lease || !offset || !size || *size < 1 || *size > options_.cloudPart) return refuse(call, "invalid_request");
    // The join ties the lease to the exact revision it was opened for, and the scope condition
    // makes another account's lease find nothing. Cutting the range in SQL avoids handing the
    // whole object over for each part.
    auto row = tables_->prepare(
        "SELECT substr(o.bytes, ?1, ?2), o.size FROM cloud_leases l JOIN cloud_objects o ON o.scope = l.scope AND"
        " o.id = l.id AND o.rev = l.rev WHERE l.lease = ?3 AND l.scope = ?4 AND o.state = 'ready'");
    // In SQLite, substr counts from 1, so offset 0 becomes position 1.
    row.bind(1, *offset + 1).bind(2, *size).bind(3, *lease).bind(4, scope);
    // A lease that ran out, was closed or never existed gives the same answer, since in each case
    // there is no row.
    if (!row.step()) return refuse(call, "expired");
    // A range past the end is refused rather than cut short, so a successful body has the size
    // asked for. For an object of 10 bytes, offset 8 with size 3 ends at 11 and is refused.
    if (*offset + *size > row.integer(1)) return refuse(call, "invalid_request");
    return reply(call, {{"offset", *offset}, {"size", *size}}, row.blob(0));
}

Answer Cloud::close(const Call& call) {
    const std::string scope = scopeOf(call.from->session()->login);
    const std::optional<std::string> lease = hexText(call.header, "lease", 32);
    if (!lease) return refuse(call, "invalid_request");
    // Closing a lease that is already gone deletes nothing and still succeeds, so a client may
    // repeat it. The scope condition keeps an account from closing the leases of another.
    auto row = tables_->prepare("DELETE FROM cloud_leases WHERE lease = ?1 AND scope = ?2");
    row.bind(1, *lease).bind(2, scope);
    row.step();
    return reply(call, json::object());
}

// Keeps a sliding window of 60 seconds for each login, oldest time first, in memory only. With a
// limit of 3 and proofs at 100, 110 and 120, a request at 159 is refused; at 160 the first entry
// drops out and the request is let in. A refused request is not recorded, so trying again does not
// prolong the wait.
bool Cloud::crowded(const std::string& login, std::int64_t at) {
    std::deque<std::int64_t>& asked = proofs_[login];
    while (!asked.empty() && asked.front() <= at - 60) asked.pop_front();
    if (static_cast<std::int64_t>(asked.size()) >= options_.cloudProofsPerMinute) return true;
    asked.push_back(at);
    return false;
}

Answer Cloud::proof(const Call& call) {
    const std::int64_t at = now();
    sweep(at);
    const std::string& login = call.from->session()->login;
    const std::string scope = scopeOf(login);
    const std::optional<std::string> id = hexText(call.header, "id", 32);
    const std::optional<std::int64_t> rev = wireIntegerMember(call.header, "rev");
    const std::optional<std::string> nonce = hexText(call.header, "nonce", 32);
    if (!id || !rev || !nonce) return refuse(call, "invalid_request");
    if (options_.cloudAccess == "read_only" || nodes_ == nullptr) return refuse(call, "unavailable");
    std::optional<Object> object = find(scope, *id);
    if (!object || object->state != "ready") return refuse(call, "unknown");
    if (object->rev != *rev) return refuse(call, "conflict");
    // Anything with an end date gets no proof, whatever its kind says.
    if (object->kind == "temp" || object->expiresAt) return refuse(call, "expiring");
    // Counted last among the checks, because crowded records the request as it lets it in: a
    // request refused above costs the account nothing, while one that ends as pending below does.
    if (crowded(login, at)) return refuse(call, "busy", 5);

    const json request = {{"op", "receipt"}, {"object", proofObject(scope, *object)}, {"nonce", *nonce}};
    std::vector<std::string> receipts;
    bool offline = false;
    bool copying = false;
    // Every node has to deliver a receipt. Even after a failure the loop goes on to the remaining
    // nodes, so both flags are complete when the refusal is chosen.
    for (const CloudNodes::Node& node : nodes_->nodes()) {
        const std::optional<json> answer = nodes_->ask(node.name, request);
        if (!answer) {
            offline = true;
            continue;
        }
        if (answer->value("ok", false) && (*answer)["receipt"].is_string()) {
            receipts.push_back((*answer)["receipt"].get<std::string>());
        } else if (answer->value("code", "") == "copying") {
            copying = true;
        } else {
            // Any other refusal counts as offline too, such as missing from a node that does not
            // hold the copy.
            offline = true;
        }
    }
    // Offline wins over copying when both occurred, so the client is given the longer wait of 5
    // seconds.
    if (offline) return refuse(call, "pending", 5, "offline");
    if (copying) return refuse(call, "pending", 1, "copying");

    // The lies the stand itself can tell.
    std::vector<CanonicalValue> set;
    for (const std::string& receipt : receipts) set.push_back(Canonical::parse(receipt));
    if (proofFault_ == "same_node" && set.size() >= 2) set[1] = set[0];
    if (proofFault_ == "one_placement" && !set.empty()) {
        // The first receipt and the same receipt renamed to a node the
        // registry does not list: one placement among those that pass.
        CanonicalValue renamed = set[0];
        (*(*renamed.objectValue())["r"].objectValue())["node"] = CanonicalValue("zz-unlisted");
        set = {set[0], renamed};
    }
    json item = itemOf(scope, *object);
    // Changes the item alone; the receipts still name the true revision, so the reply contradicts
    // its own proof.
    if (proofFault_ == "other_item") item["rev"] = object->rev + 1;
    if (proofFault_ == "two_hosts_item") item["durability"]["level"] = "two_hosts";
    const Bytes body = CloudReceipts::set(std::move(set));
    return reply(call, {{"level", "two_hosts"}, {"item", item}}, std::string(body.begin(), body.end()));
}

Answer Cloud::testFault(const Call& call) {
    const std::optional<std::string> fault = stringMember(call.header, "fault");
    if (!fault) return refuse(call, "invalid_request");
    // Naming a node sends the fault to that node's process; without one the fault concerns the
    // replies built here.
    if (const std::optional<std::string> node = stringMember(call.header, "node")) {
        // These names must match the ones the node compares with. The node stores whatever text it
        // is sent, so a misspelt fault is caught only by this list.
        static const std::set<std::string> nodeFaults{"none",      "silence", "copying", "digest", "nonce",
                                                      "signature", "validity", "hold",   "key"};
        if (nodes_ == nullptr || nodeFaults.count(*fault) == 0) return refuse(call, "invalid_request");
        const std::optional<json> answer = nodes_->ask(*node, {{"op", "fault"}, {"fault", *fault}});
        if (!answer) return refuse(call, "offline");
        return Answer::of(replyFrame(call.id));
    }
    if (*fault == "malformed") {
        const std::optional<std::string> op = stringMember(call.header, "op");
        if (!op || op->rfind("cloud_", 0) != 0) return refuse(call, "invalid_request");
        // Operations add up: naming a second one leaves the first malformed as well.
        malformed_.insert(*op);
        return Answer::of(replyFrame(call.id));
    }
    static const std::set<std::string> proofFaults{"none", "same_node", "one_placement", "other_item",
                                                   "two_hosts_item"};
    if (proofFaults.count(*fault) == 0) return refuse(call, "invalid_request");
    proofFault_ = *fault;
    // The fault none restores both the proof and the replies. Faults set in a node stay until that
    // node is sent none itself.
    if (*fault == "none") malformed_.clear();
    return Answer::of(replyFrame(call.id));
}

}  // namespace qel::stand
