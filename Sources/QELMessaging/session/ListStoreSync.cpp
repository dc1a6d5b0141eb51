/*
 * Decides which list request follows a server's greeting and records what came of the answers. A
 * greeting is compared with the newest list in the store's history: the plan is to fetch the
 * server's list, to send our own, or to do nothing. A fetched file then goes to the store, and an
 * answer that makes asking again pointless is remembered per server, which the next plan consults.
 * Failures of the store end up as words in bounded journals.
 */
#include "QELMessaging/session/ListStoreSync.h"

#include "QELServerList/ListFile.h"
#include "QELServerList/ListStoreError.h"
#include "QELServersSession/Greeting.h"
#include "QELServersSession/UpdatesOnlyClient.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

namespace {

bool sameBytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Whether the shipped file is the built-in list itself or a list file
// framing exactly its bytes.
bool carriesBaked(ByteView file, const ServerList& baked) {
    // Accepts two forms: the bare list, or the magic, a four-byte big-endian length and the list.
    // Length bytes 00 00 01 2C mean 300 list bytes; anything after them is ignored.
    const Bytes& canonical = baked.canonical();
    if (sameBytes(file, canonical)) return true;
    const std::string_view magic = ListFile::magic;
    if (file.size() < magic.size() + 4) return false;
    if (!std::equal(magic.begin(), magic.end(), file.begin())) return false;
    const std::size_t at = magic.size();
    const std::uint64_t length = (std::uint64_t(file[at]) << 24) | (std::uint64_t(file[at + 1]) << 16) |
                                 (std::uint64_t(file[at + 2]) << 8) | std::uint64_t(file[at + 3]);
    // Subtracting is sound because the size check above guarantees the header; it also avoids
    // adding an untested length to an offset.
    if (file.size() - (at + 4) < length) return false;
    return sameBytes(file.subspan(at + 4, static_cast<std::size_t>(length)), canonical);
}

// Turns the throwing admission check into a yes or no, so that a refused operation drops a request
// instead of ending the plan with an exception.
bool admitted(std::string_view operation, const ListStore& store) {
    try {
        UpdatesOnlyClient::admit(operation, store);
        return true;
    } catch (...) {
        return false;
    }
}

std::string_view conditionWord(ListStoreCondition condition) {
    switch (condition) {
    case ListStoreCondition::ready:
        return "taken";
    case ListStoreCondition::unavailable:
        return "unavailable";
    case ListStoreCondition::damaged:
        return "damaged";
    }
    return "failed";
}

}  // namespace

ListStoreSync::ListStoreSync(std::shared_ptr<ListStore> store, std::shared_ptr<ListStoreFiles> files,
                             std::optional<Bytes> bakedFile, std::function<std::int64_t()> now)
    : store_(std::move(store)), files_(std::move(files)), now_(std::move(now)) {
    // The file is checked against the store's own built-in list, because ownList later picks it by
    // that list's fingerprint alone. On a mismatch the field stays empty and a note is left.
    if (!bakedFile) return;
    if (carriesBaked(*bakedFile, store_->baked())) {
        bakedFile_ = std::move(bakedFile);
    } else {
        journal(notes_, "файл вшитого списка не несёт вшитый список хранилища — servers_put им не отправляется");
    }
}

std::string ListStoreSync::shortCode(ByteView bytes) {
    // Ten bytes make 20 digits, so five groups such as 01AB-23CD-...; shorter input gives fewer
    // groups and empty input an empty text.
    std::string hex = Hex::encode(bytes.first(std::min<std::size_t>(bytes.size(), 10)));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) out.push_back('-');
        out.append(hex, i, 4);
    }
    return out;
}

void ListStoreSync::journal(std::vector<std::string>& entries, std::string text) {
    entries.push_back(std::move(text));
    // The size test keeps the end iterator arithmetic within the vector; at 65 entries exactly the
    // oldest one goes.
    if (entries.size() > notesKept) entries.erase(entries.begin(), entries.end() - notesKept);
}

ListSyncPlan ListStoreSync::plan(const VerifiedGreeting& greeting) {
    // An unavailable store gets another try at opening with each greeting; a damaged one does not.
    if (store_->condition() == ListStoreCondition::unavailable) store_->open(now_());
    if (store_->condition() != ListStoreCondition::ready) return {ListSyncPlan::Nothing{}};

    // This local copy must outlive the pointer and the reference taken into it below.
    const std::vector<ListSighting> history = store_->history();
    const ListSighting* newest = nullptr;
    for (const ListSighting& sighting : history) {
        // The strict comparison keeps the first sighting when several share the highest seq.
        if (!newest || sighting.list.seq() > newest->list.seq()) newest = &sighting;
    }
    if (!newest) return {ListSyncPlan::Nothing{}};
    const ServerList& list = newest->list;

    switch (Greeting::listAction(greeting.seq, greeting.list, list.seq(), list.fingerprint())) {
    case Greeting::ListAction::same:
        return {ListSyncPlan::Nothing{}};
    case Greeting::ListAction::get: {
        // All three fields must match: the same server announcing another seq or fingerprint is
        // asked again.
        const bool handled = std::any_of(settled_.begin(), settled_.end(), [&](const Settled& s) {
            return s.server == greeting.server && s.seq == greeting.seq && s.list == greeting.list;
        });
        if (handled) return {ListSyncPlan::Nothing{}};
        if (!admitted("servers_get", *store_)) {
            journal(notes_, UpdatesOnlyClient::overflowMessage());
            return {ListSyncPlan::Nothing{}};
        }
        // Revocations are an extra: without the feature in the greeting, or without admission, the
        // list itself is still fetched.
        bool wanted = std::find(greeting.features.begin(), greeting.features.end(), updates) != greeting.features.end();
        if (wanted && !admitted("update_revoked", *store_)) wanted = false;
        return {ListSyncPlan::Get{wanted}};
    }
    case Greeting::ListAction::clash:
        // A clash is counted and noted, then answered like a put, so the server still gets to see
        // our list.
        ++clashes_;
        journal(notes_, "seq " + std::to_string(greeting.seq) + ": сервер " + greeting.server +
                            " назвал другой список (" + shortCode(greeting.list) + "), у этой программы " +
                            list.shortCode());
        return ownList(list);
    case Greeting::ListAction::put:
        return ownList(list);
    }
    return {ListSyncPlan::Nothing{}};
}

// Looks for the file of our newest list, first among the stored lists and then in the shipped
// file. If neither has it, a note is left and nothing is sent.
ListSyncPlan ListStoreSync::ownList(const ServerList& newest) {
    if (!admitted("servers_put", *store_)) return {ListSyncPlan::Nothing{}};
    for (const ListSighting& sighting : store_->stored()) {
        if (!sameBytes(sighting.list.fingerprint(), newest.fingerprint())) continue;
        try {
            return {ListSyncPlan::Put{files_->read(ListStore::fileName(newest.fingerprint()))}};
        } catch (...) {
            // An unreadable stored file is no dead end: leaving the loop gives the shipped file
            // its chance.
            break;
        }
    }
    if (bakedFile_ && sameBytes(newest.fingerprint(), store_->baked().fingerprint())) {
        return {ListSyncPlan::Put{*bakedFile_}};
    }
    journal(notes_, "seq " + std::to_string(newest.seq()) + ": файла своего списка нет — servers_put не отправлен");
    return {ListSyncPlan::Nothing{}};
}

// Journals exactly one word per call: "none" without a file, the store's condition after taking
// it, or the reason of the failure.
void ListStoreSync::revocations(const std::optional<Bytes>& file) {
    if (!file) {
        journal(revocationOutcomes_, "none");
        return;
    }
    try {
        journal(revocationOutcomes_, std::string(conditionWord(store_->revoke(*file, now_()))));
    } catch (const WireError& error) {
        journal(revocationOutcomes_, error.reject());
    } catch (const ListStoreError& error) {
        journal(revocationOutcomes_, error.code() == ListStoreError::Code::damaged ? "damaged" : "unavailable");
    } catch (...) {
        journal(revocationOutcomes_, "failed");
    }
}

// Hands the file to the store and decides whether this greeting is settled. Clash, known, older
// and a malformed file settle it, since the same announcement would bring the same answer. A new
// list, a full store, an overflow and store errors do not, so a later greeting may lead to another
// fetch.
ListReceipt ListStoreSync::received(ByteView file, const VerifiedGreeting& greeting) {
    try {
        const ListAcceptance acceptance = store_->accept(file, now_());
        journal(outcomes_, std::string(rawValue(acceptance)));
        switch (acceptance) {
        case ListAcceptance::clash:
            ++clashes_;
            journal(notes_, "servers_get: сервер " + greeting.server +
                                " дал список seq того же номера с другим отпечатком — не принят");
            // The entry records what the greeting announced, not what the file held, because plan
            // compares greetings.
            settle(greeting);
            return ListReceipt::nothing;
        case ListAcceptance::known:
        case ListAcceptance::older:
            settle(greeting);
            return ListReceipt::nothing;
        case ListAcceptance::newList:
            return ListReceipt::stored;
        case ListAcceptance::full:
        case ListAcceptance::overflow:
            return ListReceipt::nothing;
        }
        return ListReceipt::nothing;
    } catch (const WireError& error) {
        journal(outcomes_, error.reject());
        settle(greeting);
        return ListReceipt::nothing;
    } catch (const ListStoreError& error) {
        const bool damaged = error.code() == ListStoreError::Code::damaged;
        journal(outcomes_, damaged ? "damaged" : "unavailable");
        // Damage is the one failure reported to the caller; the others look like an answer without
        // effect.
        return damaged ? ListReceipt::damaged : ListReceipt::nothing;
    } catch (...) {
        journal(outcomes_, "failed");
        return ListReceipt::nothing;
    }
}

void ListStoreSync::settle(const VerifiedGreeting& greeting) {
    // Removing the server's former entry keeps one per server and moves it to the newest place, so
    // beyond 64 servers the longest unrefreshed entry is dropped.
    std::erase_if(settled_, [&](const Settled& s) { return s.server == greeting.server; });
    settled_.push_back(Settled{greeting.server, greeting.seq, greeting.list});
    if (settled_.size() > settledKept) settled_.erase(settled_.begin(), settled_.end() - settledKept);
}

}  // namespace qel
