/*
 * Keeps groups in three tables and answers the requests that create, read, change or post to them.
 * Apart from create, a handler starts with ask, which checks the session and loads the group into
 * an Asked; it then checks rights against that copy, writes, and sends a letter with tell or, for
 * a post, hands the body to Mail. The copy does not follow later writes, so a handler that needs
 * the new member list loads the group again. attach must have run before a request comes, since it
 * sets tables_.
 */
#include "Groups/Groups.h"

#include "Accounts/Credentials.h"
#include "Fields.h"
#include "Frames.h"
#include "Mail/Mail.h"

#include <algorithm>
#include <set>

namespace qel::stand {
namespace {

using nlohmann::json;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }
Answer ok(const Call& call) { return Answer::of(replyFrame(call.id)); }

// A group id as clients send it: 32 lower-case hex digits.
std::optional<std::string> groupMember(const json& header) {
    // Reading the bytes and writing them back proves the form and gives the same spelling that
    // create stores, so the text can be used as the key.
    const auto bytes = hexMember(header, "group", 16);
    if (!bytes) return std::nullopt;
    return hexOf(*bytes);
}

}  // namespace

// The pointer goes into members, so it holds only while that vector is unchanged; null means the
// login is neither joined nor invited.
const Groups::Member* Groups::Group::find(const std::string& login) const {
    const auto found = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.login == login; });
    return found == members.end() ? nullptr : &*found;
}

// The state counts as well as the role: someone who has not joined yet leads nothing.
bool Groups::Group::leads(const std::string& login) const {
    const Member* m = find(login);
    return m != nullptr && m->state == "member" && (m->role == "owner" || m->role == "admin");
}

Groups::Groups(Mail& mail, Logins& logins, const StandOptions& options)
    : mail_(mail), logins_(logins), options_(options) {}

std::vector<std::string> Groups::migrations() const {
    // The literals run together into one string, so this is a single step; a comma between them
    // would split it.
    return {
        "CREATE TABLE groups_list (id TEXT PRIMARY KEY, owner TEXT NOT NULL, epoch INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE groups_members (id TEXT NOT NULL, login TEXT NOT NULL, role TEXT NOT NULL,"
        " state TEXT NOT NULL, PRIMARY KEY(id, login)) WITHOUT ROWID;"
        // The message ids each group was sent, so that a post sent again is
        // answered without reaching anyone twice.
        "CREATE TABLE groups_posts (id TEXT NOT NULL, post TEXT NOT NULL, PRIMARY KEY(id, post)) WITHOUT ROWID;",
    };
}

void Groups::attach(Dispatch& table, Tables tables) {
    // The handlers dereference tables_ without a test, so it is filled before their rows are
    // registered.
    tables_ = std::move(tables);
    table.add(*this, {
                         {"group_create", &Groups::create},
                         {"group_info", &Groups::info},
                         {"group_invite", &Groups::invite},
                         {"group_remove", &Groups::remove},
                         {"group_role", &Groups::role},
                         {"group_leave", &Groups::leave},
                         {"group_delete", &Groups::destroy},
                         {"group_meta", &Groups::meta},
                         {"group_epoch", &Groups::epoch},
                         {"group_join", &Groups::join},
                         {"group_decline", &Groups::decline},
                         {"group_post", &Groups::post},
                     });
}

// The row in groups_list decides whether a group exists; without it the member rows are not looked
// at.
std::optional<Groups::Group> Groups::load(const std::string& id) {
    auto row = tables_->prepare("SELECT owner, epoch FROM groups_list WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) return std::nullopt;
    Group group{row.text(0), row.integer(1), {}};
    auto members = tables_->prepare("SELECT login, role, state FROM groups_members WHERE id = ?1 ORDER BY login");
    members.bind(1, id);
    while (members.step()) group.members.push_back(Member{members.text(0), members.text(1), members.text(2)});
    return group;
}

void Groups::setMember(const std::string& id, const Member& member) {
    // One statement serves both a new member and a changed one. On a conflict role and state are
    // both overwritten, so a caller changing one must pass the other as it was.
    auto put = tables_->prepare(
        "INSERT INTO groups_members(id, login, role, state) VALUES(?1, ?2, ?3, ?4)"
        " ON CONFLICT(id, login) DO UPDATE SET role = ?3, state = ?4");
    put.bind(1, id).bind(2, member.login).bind(3, member.role).bind(4, member.state);
    put.run();
}

void Groups::dropMember(const std::string& id, const std::string& login) {
    auto drop = tables_->prepare("DELETE FROM groups_members WHERE id = ?1 AND login = ?2");
    drop.bind(1, id).bind(2, login);
    drop.run();
}

// Writes one letter text and sends it at most once to each login, even when a joined member is
// also named in `also`. Invitees in group.members are skipped, so one who should hear of the
// change has to be in `also`, as does a login no longer in the group.
void Groups::tell(const std::string& id, const Group& group, json notice, const std::vector<std::string>& also) {
    notice["group"] = id;
    const std::string text = notice.dump();
    std::set<std::string> told;
    for (const Member& m : group.members) {
        if (m.state == "member" && told.insert(m.login).second) mail_.tell(m.login, text);
    }
    for (const std::string& login : also) {
        if (told.insert(login).second) mail_.tell(login, text);
    }
}

// Gives a refusal, or nothing once `out` is filled. A caller must return the refusal before
// reading `out`. The order is session, form of the id, then existence, so a connection without a
// session learns nothing about which groups exist.
std::optional<Answer> Groups::ask(const Call& call, Asked& out) {
    if (!call.from->session()) return refuse(call, "auth");
    const auto id = groupMember(call.header);
    if (!id) return refuse(call, "invalid_request");
    auto group = load(*id);
    if (!group) return refuse(call, "unknown");
    out = Asked{call.from->session()->login, *id, std::move(*group)};
    return std::nullopt;
}

Answer Groups::create(const Call& call) {
    if (!call.from->session()) return refuse(call, "auth");
    const std::string me = call.from->session()->login;
    const auto list = call.header.find("members");
    if (list == call.header.end() || !list->is_array()) return refuse(call, "invalid_request");
    std::vector<std::string> invited;
    for (const json& entry : *list) {
        if (!entry.is_string()) return refuse(call, "invalid_request");
        const std::string login = entry.get<std::string>();
        if (!isNormalLogin(login) || !logins_.exists(login)) return refuse(call, "unknown");
        // The creator and repeats are dropped without an error: when "ann" sends ["bob", "ann",
        // "bob"], only "bob" is invited.
        if (login != me && std::find(invited.begin(), invited.end(), login) == invited.end()) invited.push_back(login);
    }
    // The 1 is the creator: 99 invitees make 100 and pass, 100 make 101 and are refused.
    if (static_cast<std::int64_t>(invited.size()) + 1 > maxMembers) return refuse(call, "full");
    const std::string id = hexOf(credentials::randomBytes(16));
    // The group and its first members are written together, so a failure part way leaves no group
    // without its owner's row.
    tables_->transaction([&] {
        auto insert = tables_->prepare("INSERT INTO groups_list(id, owner, epoch) VALUES(?1, ?2, 1)");
        insert.bind(1, id).bind(2, me);
        insert.run();
        setMember(id, Member{me, "owner", "member"});
        for (const std::string& login : invited) setMember(id, Member{login, "member", "invited"});
    });
    // The rows were just written, so load finds the group and the optional holds a value.
    const Group group = *load(id);
    // Each invitee gets the one letter about their own invitation, while the creator, the only
    // joined member so far, gets one per invitee.
    for (const std::string& login : invited) tell(id, group, {{"what", "invited"}, {"who", login}, {"by", me}}, {login});
    return Answer::of(replyFrame(call.id, {{"group", id}}));
}

Answer Groups::info(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    // Any state will do here, so an invitee can look at the group before joining or declining.
    if (a.group.find(a.login) == nullptr) return refuse(call, "forbidden");
    json members = json::array();
    for (const Member& m : a.group.members) {
        members.push_back({{"login", m.login}, {"role", m.role}, {"state", m.state}});
    }
    // The list goes into the body, which keeps the header line short however many members there
    // are.
    const json body = {{"members", members}};
    return Answer::of(bodyReplyFrame(call.id, body.dump(), {{"owner", a.group.owner}, {"epoch", a.group.epoch}}));
}

Answer Groups::invite(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const auto login = stringMember(call.header, "login");
    if (!login) return refuse(call, "invalid_request");
    // Rights come before the lookup of the login, so someone who does not lead the group gets
    // "forbidden" whether or not that login exists.
    if (!a.group.leads(a.login)) return refuse(call, "forbidden");
    if (!isNormalLogin(*login) || !logins_.exists(*login)) return refuse(call, "unknown");
    // A repeated invitation changes nothing and sends no letter. Going on would let setMember put
    // a joined member back to "invited" and an admin back to "member".
    if (a.group.find(*login) != nullptr) return ok(call);
    if (static_cast<std::int64_t>(a.group.members.size()) >= maxMembers) return refuse(call, "full");
    setMember(a.id, Member{*login, "member", "invited"});
    // The loaded copy lacks the new invitee, which does no harm: tell reaches them through the
    // last argument.
    tell(a.id, a.group, {{"what", "invited"}, {"who", *login}, {"by", a.login}}, {*login});
    return ok(call);
}

Answer Groups::remove(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const auto login = stringMember(call.header, "login");
    if (!login) return refuse(call, "invalid_request");
    if (!a.group.leads(a.login)) return refuse(call, "forbidden");
    // The state is not asked, so this also withdraws an invitation not yet accepted.
    const Member* target = a.group.find(*login);
    if (target == nullptr) return refuse(call, "unknown");
    // Leaving is its own request; the owner stays; an admin removes only plain members.
    if (*login == a.login || target->role == "owner") return refuse(call, "forbidden");
    // leads has already found the asker among the members, so find is not null here. An owner may
    // remove an admin, an admin may not.
    if (target->role == "admin" && a.group.find(a.login)->role != "owner") return refuse(call, "forbidden");
    dropMember(a.id, *login);
    // Loaded again so that the removed login is no longer among the joined members; it is told
    // through the last argument.
    tell(a.id, *load(a.id), {{"what", "removed"}, {"who", *login}, {"by", a.login}}, {*login});
    return ok(call);
}

Answer Groups::role(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const auto login = stringMember(call.header, "login");
    const auto role = stringMember(call.header, "role");
    // "owner" is not accepted as a role, so ownership cannot be handed on or doubled this way.
    if (!login || !role || (*role != "admin" && *role != "member")) return refuse(call, "invalid_request");
    const Member* asker = a.group.find(a.login);
    const Member* target = a.group.find(*login);
    // The target must have joined, because setMember below writes the state "member": an invitee
    // given a role would become a member without having accepted.
    if (asker == nullptr || asker->role != "owner" || target == nullptr || target->state != "member" ||
        target->role == "owner") {
        return refuse(call, "forbidden");
    }
    // Setting the role someone already has succeeds without a write or a letter, so a request sent
    // again is not announced twice.
    if (target->role == *role) return ok(call);
    setMember(a.id, Member{*login, *role, "member"});
    // The one whose role changed is a joined member and gets the letter as such, so `also` is
    // empty.
    tell(a.id, *load(a.id), {{"what", "role"}, {"who", *login}, {"by", a.login}, {"role", *role}}, {});
    return ok(call);
}

Answer Groups::leave(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const Member* me = a.group.find(a.login);
    // An invitee has nothing to leave and gets the same answer as a stranger; decline is the
    // request for them.
    if (me == nullptr || me->state != "member") return refuse(call, "unknown");
    // The owner cannot leave, so groups_list.owner keeps naming someone with a member row; the
    // owner's way out is to delete the group.
    if (me->role == "owner") return refuse(call, "forbidden");
    dropMember(a.id, a.login);
    tell(a.id, *load(a.id), {{"what", "left"}, {"who", a.login}}, {a.login});
    return ok(call);
}

Answer Groups::destroy(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    if (a.group.owner != a.login) return refuse(call, "forbidden");
    // The three deletes stand or fall together, so no member or post rows stay behind for an id
    // that is gone.
    tables_->transaction([&] {
        for (const char* sql : {"DELETE FROM groups_members WHERE id = ?1", "DELETE FROM groups_posts WHERE id = ?1",
                                "DELETE FROM groups_list WHERE id = ?1"}) {
            auto drop = tables_->prepare(sql);
            drop.bind(1, a.id);
            drop.run();
        }
    });
    // tell passes over invitees in the member list, so they are gathered here and named apart.
    std::vector<std::string> invitees;
    for (const Member& m : a.group.members) {
        if (m.state == "invited") invitees.push_back(m.login);
    }
    // The rows are gone by now and load would find nothing; the copy taken by ask still knows whom
    // to tell.
    tell(a.id, a.group, {{"what", "deleted"}, {"who", a.login}, {"by", a.login}}, invitees);
    return ok(call);
}

Answer Groups::meta(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    // The body has to be present and empty: "blob": 0 passes, a request without "blob" does not.
    if (!call.body || !call.body->empty()) return refuse(call, "invalid_request");
    if (!a.group.leads(a.login)) return refuse(call, "forbidden");
    return ok(call);
}

Answer Groups::epoch(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const auto next = wireIntegerMember(call.header, "epoch");
    if (!next) return refuse(call, "invalid_request");
    if (!a.group.leads(a.login)) return refuse(call, "forbidden");
    // The epoch moves by exactly one. If two leaders both see 4 and both send 5, the first
    // succeeds and the second gets "stale", since the stored epoch is then 5 and 6 would be
    // needed.
    if (*next != a.group.epoch + 1) return refuse(call, "stale");
    auto set = tables_->prepare("UPDATE groups_list SET epoch = ?2 WHERE id = ?1");
    set.bind(1, a.id).bind(2, *next);
    set.run();
    // The copy still has the old epoch, but tell reads just its members; the new number travels in
    // the notice.
    tell(a.id, a.group, {{"what", "epoch"}, {"who", a.login}, {"by", a.login}, {"epoch", *next}}, {});
    return ok(call);
}

Answer Groups::join(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const Member* me = a.group.find(a.login);
    // No row means no invitation, so nobody can join a group on their own.
    if (me == nullptr) return refuse(call, "forbidden");
    // Joining again is answered as done, without a second "joined" letter.
    if (me->state == "member") return ok(call);
    setMember(a.id, Member{a.login, me->role, "member"});
    // After the reload the newcomer counts as joined and so gets this letter along with the
    // others.
    tell(a.id, *load(a.id), {{"what", "joined"}, {"who", a.login}}, {});
    return ok(call);
}

Answer Groups::decline(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const Member* me = a.group.find(a.login);
    // Someone who has joined cannot decline any more; they use leave.
    if (me == nullptr || me->state != "invited") return refuse(call, "forbidden");
    dropMember(a.id, a.login);
    // The row is gone, so the one who declined is named in `also` to get the letter too.
    tell(a.id, *load(a.id), {{"what", "declined"}, {"who", a.login}}, {a.login});
    return ok(call);
}

Answer Groups::post(const Call& call) {
    Asked a;
    if (auto refused = ask(call, a)) return std::move(*refused);
    const auto epoch = wireIntegerMember(call.header, "epoch");
    const auto id = hexMember(call.header, "id", 16);
    // The id is 16 bytes, sent as 32 hex digits; the body must be there and hold at least one
    // byte.
    if (!epoch || !id || !call.body || call.body->empty()) return refuse(call, "invalid_request");
    const Member* me = a.group.find(a.login);
    if (me == nullptr || me->state != "member") return refuse(call, "forbidden");
    if (call.body->size() > maxPost) return refuse(call, "too_large");
    // The epoch must match exactly, so a post made for an earlier epoch is not spread after a
    // change.
    if (*epoch != a.group.epoch) return refuse(call, "stale");
    const std::string postID = hexOf(*id);
    auto seen = tables_->prepare("SELECT 1 FROM groups_posts WHERE id = ?1 AND post = ?2");
    seen.bind(1, a.id).bind(2, postID);
    // A post already known is answered like the first time and nothing is queued, so a client that
    // lost the reply can send it again. Ids are looked up per group.
    if (seen.step()) return ok(call);
    std::vector<std::string> recipients;
    for (const Member& m : a.group.members) {
        if (m.state == "member" && m.login != a.login) recipients.push_back(m.login);
    }
    // Every mailbox is checked before anything is written. One full mailbox refuses the post for
    // all, and as its id is not kept yet, the same post can be sent again later.
    for (const std::string& login : recipients) {
        if (mail_.full(login)) return refuse(call, "full");
    }
    // The id is kept before the first letter is queued, so a post that has reached anyone is
    // already known when it comes again.
    tables_->transaction([&] {
        auto keep = tables_->prepare("INSERT INTO groups_posts(id, post) VALUES(?1, ?2)");
        keep.bind(1, a.id).bind(2, postID);
        keep.run();
    });
    for (const std::string& login : recipients) mail_.deliverGroup(login, a.id, a.login, *call.body);
    return ok(call);
}

}  // namespace qel::stand
