// Hourly identity maintenance: rotating and retiring the vault's encryption
// epochs and publishing the vault's key bundle.

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Detail/Refusal.h"
#include "QELClassicAccount/Vault/VaultDocument.h"
#include "QELLetters/Persona.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qel {

using Code = ClassicAccountError::Code;

namespace {

// Both ages are in seconds and are compared with a strict "greater than" in olderThan, so the
// first age that counts is one second more: 604800 (7 days) for rotation and 3196800 (37 days) for
// retirement.
constexpr std::uint64_t rotationAge = 604799;
constexpr std::uint64_t retirementAge = 3196799;

// Only the numbers and times of an entry are kept here, no key material, so a vector of these
// needs no wiping.
struct Epoch {
    std::uint32_t number = 0;
    std::uint64_t notAfter = 0;
    std::optional<std::uint64_t> created;

    // An entry without a creation time is dated back from its expiry by the epoch lifetime. The
    // comparison stops the unsigned subtraction from wrapping when notAfter is smaller than the
    // lifetime; such an entry counts as created at 0.
    std::uint64_t effectiveCreated() const {
        if (created) return *created;
        return notAfter > Persona::epochLifetime ? notAfter - Persona::epochLifetime : 0;
    }
};

// Whether an epoch created at `created` is older than `age` at `now`.
bool olderThan(std::uint64_t now, std::uint64_t created, std::uint64_t age) {
    // The first test keeps the unsigned subtraction from wrapping when the clock is behind the
    // creation time. An epoch dated in the future is therefore not old, rather than enormously
    // old.
    return now >= created && now - created > age;
}

// Reads a required whole number between 0 and max. The JSON library keeps signed and unsigned
// integers as separate kinds, so a non-negative signed value is accepted by the inner branch. A
// missing member, a negative number, a fraction, a string or a value above max ends in WireError
// format.
std::uint64_t unsignedMember(const PlainJSON& entry, const char* key, std::uint64_t max) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_unsigned()) {
        if (found != entry.end() && found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            const auto value = static_cast<std::uint64_t>(found->get<std::int64_t>());
            if (value <= max) return value;
        }
        throw WireError(WireError::Code::format);
    }
    const auto value = found->get<std::uint64_t>();
    if (value > max) throw WireError(WireError::Code::format);
    return value;
}

// The "enc" list as the rotation reads it; WireError format when it does not decode.
std::vector<Epoch> epochList(ByteView vault) {
    // The vault holds every key: it is read into a tree that wipes what it
    // releases.
    const std::optional<PlainJSON> read = readVaultDocument(vault);
    if (!read || !read->is_object()) throw WireError(WireError::Code::format);
    const PlainJSON& document = *read;
    const auto enc = document.find("enc");
    if (enc == document.end() || !enc->is_array()) throw WireError(WireError::Code::format);
    std::vector<Epoch> epochs;
    for (const PlainJSON& entry : *enc) {
        if (!entry.is_object()) throw WireError(WireError::Code::format);
        Epoch epoch;
        // The cast loses nothing, because unsignedMember has already refused values above the
        // 32-bit maximum.
        epoch.number = static_cast<std::uint32_t>(unsignedMember(entry, "epoch", std::numeric_limits<std::uint32_t>::max()));
        epoch.notAfter = unsignedMember(entry, "not_after", std::numeric_limits<std::uint64_t>::max());
        // A null "created" is treated like an absent one and leaves the estimate to
        // effectiveCreated; a value of the wrong type still throws.
        if (entry.contains("created") && !entry.at("created").is_null()) {
            epoch.created = unsignedMember(entry, "created", std::numeric_limits<std::uint64_t>::max());
        }
        epochs.push_back(epoch);
    }
    return epochs;
}

// The "epoch" number of one stored entry, when it has a numeric one.
std::optional<std::uint64_t> entryNumber(ByteView entry) {
    try {
        const OrderedJSON object = OrderedJSON::parse(entry, 63);
        if (object.kind("epoch") != OrderedJSON::Kind::number) return std::nullopt;
        const ByteView text = *object.value("epoch");
        // Nineteen digits is the longest text that cannot overflow the sum below:
        // 9999999999999999999 is still under the 64-bit maximum of 18446744073709551615.
        if (text.empty() || text.size() > 19) return std::nullopt;
        std::uint64_t n = 0;
        for (std::uint8_t c : text) {
            // Number texts with a sign, a fraction or an exponent, such as -1 or 1e3, yield no
            // number here.
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    } catch (const WireError&) {
        return std::nullopt;
    }
}

// Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null;
// maintenanceLoop tests for that before it calls.
bool isBusy(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAccountError& e) {
        return e.code() == Code::busy;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Works out whether the newest epoch needs a successor and which old epochs can go. Returns
// nullopt when there is nothing to do. With apply false, an empty Bytes only signals that work is
// due and no key is made; with apply true, the result is the rewritten document, holding private
// keys, which the caller must wipe.
std::optional<Bytes> ClassicAccount::rotation(ByteView vault, std::uint64_t now, bool apply) {
    std::vector<Epoch> epochs = epochList(vault);
    if (epochs.empty()) throw ClassicAccountError(Code::noVault);
    // The vault's own order is not relied on: after sorting, back() is the highest number and each
    // entry's predecessor sits just before it.
    std::stable_sort(epochs.begin(), epochs.end(), [](const Epoch& a, const Epoch& b) { return a.number < b.number; });
    const Epoch& last = epochs.back();
    const bool due = last.notAfter < now || olderThan(now, last.effectiveCreated(), rotationAge);
    std::vector<std::uint32_t> retired;
    // An epoch is retired by the age of its successor, not by its own. With epochs 4 and 5, once 5
    // was created 3196800 seconds ago, 4 goes and 5 stays. A list of one retires nothing.
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        if (olderThan(now, epochs[i].effectiveCreated(), retirementAge)) retired.push_back(epochs[i - 1].number);
    }
    if (!due && retired.empty()) return std::nullopt;
    if (!apply) return Bytes{};

    std::optional<OrderedJSON> document;
    try {
        document.emplace(OrderedJSON::parse(vault, 64));
    } catch (const WireError&) {
        // Text that the wiping reader accepts but OrderedJSON refuses is reported as noVault;
        // otherwise the parse error itself goes on to the caller.
        if (readVaultDocument(vault)) throw ClassicAccountError(Code::noVault);
        throw;
    }
    if (document->kind("enc") != OrderedJSON::Kind::array) throw ClassicAccountError(Code::noVault);
    // The elements are views, not copies, so document must not be changed until the loop below has
    // copied the last of them; set() comes after that.
    const std::vector<ByteView> entries = VaultDocument::arrayElements(*document->value("enc"));
    // The entries hold the epochs' private keys: the list wipes every
    // buffer it grows out of.
    PlainBytes list{'['};
    bool first = true;
    for (const ByteView entry : entries) {
        if (entry.empty() || entry.front() != '{') throw ClassicAccountError(Code::noVault);
        const std::optional<std::uint64_t> number = entryNumber(entry);
        if (!number) continue;
        if (std::find(retired.begin(), retired.end(), *number) != retired.end()) continue;
        if (!first) list.push_back(',');
        // Surviving entries are copied as raw text, so members this code does not know are carried
        // over unchanged.
        list.insert(list.end(), entry.begin(), entry.end());
        first = false;
    }
    if (due) {
        // Without this check the number after the 32-bit maximum would wrap to 0, and the new
        // epoch would sort as the oldest.
        if (last.number == std::numeric_limits<std::uint32_t>::max()) throw ClassicAccountError(Code::noVault);
        nlohmann::json fresh = Persona::freshEncryptionEpoch(last.number + 1, now);
        PlainString text;
        try {
            text = dumpPlain(fresh);
        } catch (...) {
            // The new epoch's private keys sit in an ordinary JSON tree that does not wipe itself,
            // so it is wiped on the failing path as well as after a successful dump.
            wipeJSON(fresh);
            throw;
        }
        wipeJSON(fresh);
        // The comma depends on whether an entry was copied, not on the size of the old list, so
        // the result has no leading comma.
        if (!first) list.push_back(',');
        list.insert(list.end(), text.begin(), text.end());
    }
    list.push_back(']');
    document->set("enc", ByteView(list.data(), list.size()));
    return document->encode();
}

// Entry point for callers outside the strand: it moves the work there with onStrand, and the
// captured self keeps the account alive until it ends. Code already on the strand calls
// maintainIdentityHere directly.
asio::awaitable<void> ClassicAccount::maintainIdentity(UUID session) {
    auto self = shared_from_this();
    auto body = [self, session]() -> asio::awaitable<void> {
        auto op = self->maintainIdentityHere(session);
        co_await std::move(op);
    };
    auto hop = onStrand(std::move(body));
    co_await std::move(hop);
}

// Runs one pass: first rotate the vault if needed, then compare the published key bundle with the
// vault's own and publish if it is absent or older. It must run on the strand, since it reads
// active_ and updateID_ without a lock. Both are checked again after the vault update, because
// another task may lock the account or start an update during a suspension.
asio::awaitable<void> ClassicAccount::maintainIdentityHere(UUID session) {
    if (!active_ || active_->session.id != session || !active_->vault || !active_->vault->isOpen()) {
        throw ClassicAccountError(Code::locked);
    }
    if (updateID_) throw ClassicAccountError(Code::busy);
    const std::uint64_t now = services_.clock->unixSeconds();
    std::optional<Bytes> vault = active_->vault->vault();
    if (!vault) throw ClassicAccountError(Code::locked);
    WipeOnExit wipeVault{*vault};
    // This is only a probe. The rotation itself is worked out again inside the change, on the
    // document updateVaultHere fetches, which may be newer than this copy.
    const std::optional<Bytes> due = rotation(*vault, now, false);
    const std::optional<ClassicAnchor> anchor = local_.anchor(active_->session.login, active_->keyID);
    // A pending anchor means an earlier write was not confirmed. updateVaultHere finishes that
    // write before applying any change, so it is called even when no rotation is due.
    if ((anchor && anchor->pending) || due) {
        VaultChange change = [now](ByteView document) {
            std::optional<Bytes> rotated = rotation(document, now, true);
            // Returning the document byte for byte tells updateVaultHere that there is nothing to
            // write.
            return rotated ? std::move(*rotated) : Bytes(document.begin(), document.end());
        };
        auto updating = updateVaultHere(session, std::move(change));
        co_await std::move(updating);
    }
    if (!active_ || active_->session.id != session) throw ClassicAccountError(Code::locked);
    if (updateID_) throw ClassicAccountError(Code::busy);

    std::optional<VerifiedBundle> own;
    vaultAccess(session, [&](ByteView document, const std::shared_ptr<VaultBorrow>&) {
        Persona persona(document);
        // The persona is wiped whether or not building the bundle succeeds; only the bundle leaves
        // the borrow.
        try {
            own = persona.bundle(now);
        } catch (...) {
            persona.wipe();
            throw;
        }
        persona.wipe();
    });

    CanonicalValue::Object fields;
    fields["login"] = CanonicalValue(own->login);
    ChannelRequest get("keys_get", std::move(fields));
    // The shared pointer is copied so that the channel outlives a lock that clears active_ while a
    // request is suspended.
    std::shared_ptr<ServersChannel> channel = active_->session.channel;
    std::optional<Reply> published;
    std::exception_ptr failure;
    try {
        auto asking = channel->request(std::move(get), std::nullopt, 16384, ChannelPriority::service);
        published = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    bool publish = false;
    if (failure) {
        // The refusal "unknown" is taken to mean that no bundle is published yet. Any other
        // failure says nothing about the published state, so it is passed on instead of leading to
        // a publish.
        if (!detail::refusedWith(failure, "unknown")) std::rethrow_exception(failure);
        publish = true;
    } else {
        if (!published->body) throw ClassicAccountError(Code::vaultChanged);
        VerifiedBundle theirs;
        try {
            theirs = BundleVerifier::verify(*published->body, own->login, BundleVerificationTime::fromUnixSeconds(0),
                                            own->fingerprint);
        } catch (...) {
            throw ClassicAccountError(Code::vaultChanged);
        }
        // With an own epoch of 5, a published 6 means this vault is behind and must not overwrite
        // it, a published 5 must match in expiry and both keys, and a published 4 is replaced.
        if (theirs.epoch > own->epoch) throw ClassicAccountError(Code::vaultChanged);
        if (theirs.epoch == own->epoch) {
            if (theirs.notAfter != own->notAfter || theirs.x25519PublicKey != own->x25519PublicKey ||
                theirs.mlkemPublicKey != own->mlkemPublicKey) {
                throw ClassicAccountError(Code::vaultChanged);
            }
        } else {
            publish = true;
        }
    }
    const bool cancelled = co_await detail::taskCancelled();
    // The request may have completed although the task was cancelled or the session ended
    // meanwhile, so both are checked before anything is published.
    if (!active_ || active_->session.id != session || cancelled) throw ClassicAccountError(Code::locked);
    if (!publish) co_return;
    ChannelRequest put("keys_put");
    auto sending = channel->request(std::move(put), own->raw, 0, ChannelPriority::service);
    (void)co_await std::move(sending);
    const bool stopped = co_await detail::taskCancelled();
    if (!active_ || active_->session.id != session || stopped) throw ClassicAccountError(Code::locked);
}

// Cancels the previous loop before starting the next, so loops do not pile up. The loop gets a
// weak pointer, so it does not keep the account alive, and its own clock pointer, so it can sleep
// without holding the account.
void ClassicAccount::scheduleMaintenance(const UUID& session) {
    maintenance_.cancel();
    std::weak_ptr<ClassicAccount> weak = weak_from_this();
    std::shared_ptr<ClassicAccountClock> clock = services_.clock;
    auto body = [weak, session, clock] { return maintenanceLoop(weak, session, clock); };
    maintenance_ = BackgroundTask::spawn(strand_, std::move(body));
}

// Sleeps first, so the first pass comes one full interval after scheduling. The loop ends on
// cancellation, a failed sleep, a vanished account or a pass that failed for a reason other than
// busy.
asio::awaitable<void> ClassicAccount::maintenanceLoop(std::weak_ptr<ClassicAccount> weak, UUID session,
                                                      std::shared_ptr<ClassicAccountClock> clock) {
    for (;;) {
        if (co_await detail::taskCancelled()) co_return;
        try {
            auto sleeping = clock->sleep(maintenanceInterval);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (co_await detail::taskCancelled()) co_return;
        // The strong reference lasts for one iteration and is released before the next sleep.
        std::shared_ptr<ClassicAccount> self = weak.lock();
        if (!self) co_return;
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block, and locking the account has to suspend.
        std::exception_ptr failure;
        try {
            auto pass = self->maintainIdentityHere(session);
            co_await std::move(pass);
        } catch (...) {
            failure = std::current_exception();
        }
        // Busy means only that a vault update was running, so the next interval tries again. Other
        // failures, network ones included, lock the session.
        if (!failure || isBusy(failure)) continue;
        auto expiring = self->expireMaintenance(session);
        co_await std::move(expiring);
        co_return;
    }
}

asio::awaitable<void> ClassicAccount::expireMaintenance(UUID session) {
    // The session test keeps a loop left over from an earlier session from locking the one that
    // replaced it.
    if (active_ && active_->session.id == session) co_await lockHere();
}

}  // namespace qel
