// The frame every group operation stands on: the one road to the server
// for group requests, the one road into the group part of the vault, the
// group store, the server's view of a group, a sender's signing keys and
// the pending group notice.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"

#include <algorithm>

namespace qel {

namespace {

// Five minutes. groupKeys reuses an entry aged 299,999 ms and asks the server again at 300,000 ms.
constexpr std::int64_t keyringMS = 300'000;
constexpr std::int64_t bundleLimit = 16'384;

[[noreturn]] void offline() { throw ClassicGroupRefusal(std::string(ClassicGroupCopy::offline)); }

}  // namespace

// Hands over the pending notice once. The work runs on the strand, where the shared pointer keeps
// the mailbox alive until it is done.
asio::awaitable<std::optional<std::string>> ClassicMailbox::takeGroupNotice() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::optional<std::string>> {
        std::optional<std::string> notice = std::move(self->groupNoticeText_);
        // A moved-from optional still counts as holding a value, so without this reset the next
        // call would return a leftover string instead of nothing.
        self->groupNoticeText_.reset();
        co_return notice;
    });
    co_return co_await std::move(op);
}

// Sends one group request and sorts channel failures into two kinds: GroupServerRefused with the
// server's code, or the offline refusal. Callers such as groupInfo and groupKeys rely on that
// split to tell a real answer from a missing one.
asio::awaitable<Reply> ClassicMailbox::groupRequest(std::string op, CanonicalValue::Object fields,
                                                    std::optional<Bytes> body, std::int64_t limit,
                                                    std::shared_ptr<VaultBorrow> permit, ChannelPriority priority) {
    if (stopped_ || connectionEnded_) offline();
    bool live = true;
    try {
        // Any exception from this check, whatever its type, is reported to the caller as offline.
        co_await current();
    } catch (...) {
        live = false;
    }
    if (!live) offline();
    ChannelRequest request(std::move(op), std::move(fields));
    // The write scope is attached only when the caller passes a permit. The lookups below pass
    // none.
    if (permit) request = request.authorized(std::make_shared<ClassicWriteScope>(std::move(permit)));
    std::optional<ChannelError> failure;
    try {
        auto ask = session_.channel->request(std::move(request), std::move(body), limit, priority);
        Reply reply = co_await std::move(ask);
        co_return reply;
    } catch (const ChannelError& error) {
        // Only channel errors are kept for sorting. Other exceptions leave the method unchanged.
        failure = error;
    }
    // A refusal without details has no code to pass on, so it ends as offline like the remaining
    // channel errors.
    if (failure->code() == ChannelError::Code::refused && failure->refusal()) {
        throw GroupServerRefused(failure->refusal()->code);
    }
    offline();
}

// Runs the change first as a comparison and writes only if the bytes differ. The change therefore
// has to be repeatable: it may not count its runs or use up what it captured.
asio::awaitable<void> ClassicMailbox::saveGroupsLocked(ClassicMailboxAccount::VaultChange change) {
    co_await current();
    // This comes before the comparison, so during a call or canvas even a change that would alter
    // nothing throws busy.
    if (callOrCanvasLive()) throw ClassicAccountError(ClassicAccountError::Code::busy);
    auto differs = [&change](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        Bytes after = change(vault);
        const WipeOnExit wipeAfter{after};
        // With both ends given, a different length also counts as a change.
        return !std::equal(after.begin(), after.end(), vault.begin(), vault.end());
    };
    auto read = overVault<bool>(std::move(differs));
    const bool changed = co_await std::move(read);
    if (!changed) co_return;
    // The closure may be moved only now, because the comparison above held it by reference.
    auto write = changeVault(std::move(change));
    co_await std::move(write);
}

asio::awaitable<GroupJSON> ClassicMailbox::groupVault() {
    auto parse = [](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        GroupJSON document = GroupJSON::parse(vault, 64);
        // Callers look up seats and fields by name, so a vault whose root is not an object is an
        // error rather than an empty result.
        if (!document.isObject()) throw GroupJSONError();
        return std::make_shared<GroupJSON>(std::move(document));
    };
    auto op = overVault<std::shared_ptr<GroupJSON>>(std::move(parse));
    std::shared_ptr<GroupJSON> document = co_await std::move(op);
    co_return std::move(*document);
}

// Opens the store on first use and keeps it. A failed open is not remembered, so the next call
// tries again, and every failure surfaces as the same storage error.
std::shared_ptr<GroupStore> ClassicMailbox::groupStore() {
    if (groupFiles_) return groupFiles_;
    std::shared_ptr<GroupStore> opened;
    try {
        opened = openGroupFiles_(session_.login);
    } catch (...) {
        throw GroupStoreError(GroupStoreError::Code::storage);
    }
    if (!opened) throw GroupStoreError(GroupStoreError::Code::storage);
    groupFiles_ = opened;
    return opened;
}

// Turns request failures into an answer instead of throwing, so callers choose between
// information, refused and unreachable.
asio::awaitable<GroupInfoAnswer> ClassicMailbox::groupInfo(std::string group) {
    std::optional<Reply> reply;
    std::optional<std::string> code;
    try {
        auto op = groupRequest("group_info", {{"group", CanonicalValue(group)}}, std::nullopt,
                               GroupInfoReply::bodyLimit, nullptr, ChannelPriority::service);
        reply = co_await std::move(op);
    } catch (const GroupServerRefused& refusal) {
        code = refusal.code();
    } catch (...) {
    }
    if (!reply) {
        // No code means no server verdict, and a transient code counts the same. Any other code is
        // a refusal.
        if (!code || groupCodeTransient(*code)) co_return GroupInfoAnswer{GroupInfoAnswer::Unreachable{}};
        co_return GroupInfoAnswer{GroupInfoAnswer::Refused{*code}};
    }
    std::optional<GroupServerInfo> info = GroupInfoReply::read(*reply);
    // A reply that cannot be read counts as refused, so takeGroupSecretLocked returns false for it
    // instead of throwing.
    if (!info) co_return GroupInfoAnswer{GroupInfoAnswer::Refused{"invalid"}};
    // The cache takes a copy here, before the next line moves the information away.
    groupRosters_.insert_or_assign(group, *info);
    co_return GroupInfoAnswer{std::move(*info)};
}

// An empty optional means the server could not be reached, while an empty GroupPlace means it gave
// no place for this login.
asio::awaitable<std::optional<GroupPlace>> ClassicMailbox::groupPlace(std::string group, std::string login) {
    if (const auto known = groupRosters_.find(group); known != groupRosters_.end()) {
        const auto place = known->second.members.find(login);
        // Only a cached "member" is answered from memory. A missing login or another state may
        // have changed since, so the server is asked.
        if (place != known->second.members.end() && place->second.state == "member") co_return place->second;
    }
    auto op = groupInfo(group);
    const GroupInfoAnswer answer = co_await std::move(op);
    if (const GroupServerInfo* info = answer.info()) {
        const auto place = info->members.find(login);
        co_return place == info->members.end() ? GroupPlace{} : place->second;
    }
    if (answer.refused()) co_return GroupPlace{};
    co_return std::nullopt;
}

asio::awaitable<GroupServerKeys> ClassicMailbox::groupKeys(std::string login) {
    // A login that is not in normal form is answered as unknown without a request.
    if (!AccountLogin::isNormal(login)) co_return GroupServerKeys::of(GroupServerKeys::Kind::unknown);
    const std::int64_t now = nowMS();
    if (const auto kept = groupKeyring_.find(login); kept != groupKeyring_.end()) {
        const std::int64_t age = now - kept->second.at;
        // A negative age means the clock went back since the entry was stored, and the entry is
        // then not reused.
        if (age >= 0 && age < keyringMS) co_return GroupServerKeys::announced(kept->second.keys);
    }
    std::optional<Reply> reply;
    bool unknown = false;
    try {
        auto op = groupRequest("keys_get", {{"login", CanonicalValue(login)}}, std::nullopt, bundleLimit, nullptr,
                               ChannelPriority::service);
        reply = co_await std::move(op);
    } catch (const GroupServerRefused& refusal) {
        unknown = !groupCodeTransient(refusal.code());
    } catch (...) {
    }
    // Unknown is a settled answer, given when the server refused with a lasting code. Wait covers
    // transient codes and failed requests, so the caller can try later.
    if (!reply) co_return GroupServerKeys::of(unknown ? GroupServerKeys::Kind::unknown : GroupServerKeys::Kind::wait);
    if (!reply->body) co_return GroupServerKeys::of(GroupServerKeys::Kind::unknown);
    try {
        const VerifiedBundle bundle =
            BundleVerifier::verify(*reply->body, login, BundleVerificationTime::fromUnixSeconds(now / 1000));
        GroupLetterKeys keys{bundle.login, bundle.identitySPKI, bundle.mldsaPublicKey};
        // Only keys from a verified bundle are cached, so unknown and wait are asked afresh on the
        // next call. The time is the one taken at the start, before the request.
        groupKeyring_.insert_or_assign(login, KeyringEntry{keys, now});
        co_return GroupServerKeys::announced(std::move(keys));
    } catch (const BundleVerificationError& error) {
        // A backend failure says nothing about the bundle itself, so it means wait. Other
        // verification errors make the keys unknown.
        co_return GroupServerKeys::of(error.code() == BundleVerificationError::Code::backend
                                          ? GroupServerKeys::Kind::wait
                                          : GroupServerKeys::Kind::unknown);
    } catch (...) {
        // A time the verifier cannot read: nothing is settled now.
        co_return GroupServerKeys::of(GroupServerKeys::Kind::wait);
    }
}

}  // namespace qel
