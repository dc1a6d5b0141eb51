/*
 * Keeps verified server lists on disk, one file per list, beside a pointer file that records when
 * they were first seen and a file of revocations. open() loads the revocations first, because the
 * lists are checked against them, then settles condition_ and stored_. effective() and accept()
 * throw unless that condition is ready. accept() changes stored_ only once its files are written,
 * while revoke() and reset() finish by running open() again, so their result is the condition
 * found afresh.
 */
#include "QELServerList/ListStore.h"

#include "QELServerList/ListFile.h"
#include "QELServerList/ListStoreFileError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <exception>

namespace qel {

namespace {

constexpr std::string_view listPrefix = "list-";
constexpr std::string_view listSuffix = ".qelsrv";

// The fingerprint a list file name spells, or nothing for any other name.
std::optional<Bytes> listFingerprint(std::string_view name) {
    // Prefix 5, hex 64 and suffix 7 make 76. Testing the size first keeps substr() in range, and
    // taking lower-case digits alone gives a fingerprint a single spelling.
    if (name.size() != 76 || !name.starts_with(listPrefix) || !name.ends_with(listSuffix)) return std::nullopt;
    const std::string_view hex = name.substr(listPrefix.size(), 64);
    const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!digits) return std::nullopt;
    return Hex::decode(hex, 32);
}

// The fingerprint breaks ties, so two lists with one seq still sort the same way each time.
bool lessBySeq(const ListSighting& a, const ListSighting& b) {
    if (a.list.seq() != b.list.seq()) return a.list.seq() < b.list.seq();
    return a.list.fingerprint() < b.list.fingerprint();
}

}  // namespace

std::string_view rawValue(ListStoreCondition condition) noexcept {
    switch (condition) {
    case ListStoreCondition::ready: return "ready";
    case ListStoreCondition::unavailable: return "unavailable";
    case ListStoreCondition::damaged: return "damaged";
    }
    return "unavailable";
}

std::string_view rawValue(ListAcceptance acceptance) noexcept {
    switch (acceptance) {
    case ListAcceptance::clash: return "clash";
    case ListAcceptance::known: return "known";
    case ListAcceptance::older: return "older";
    case ListAcceptance::newList: return "new";
    case ListAcceptance::full: return "full";
    case ListAcceptance::overflow: return "overflow";
    }
    return "overflow";
}

// Searches the spellings of rawValue(), so they are written down once; a new enumerator has to be
// added to this list as well.
std::optional<ListAcceptance> listAcceptance(std::string_view text) noexcept {
    for (ListAcceptance a : {ListAcceptance::clash, ListAcceptance::known, ListAcceptance::older,
                             ListAcceptance::newList, ListAcceptance::full, ListAcceptance::overflow}) {
        if (rawValue(a) == text) return a;
    }
    return std::nullopt;
}

ListStore::ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, std::int64_t delayDays,
                     std::unordered_set<Fingerprint> releaseKeys, Verify verify, VerifyRevocations verifyRevocations)
    : baked_(std::move(baked)),
      delayDays_(delayDays),
      releaseKeys_(std::move(releaseKeys)),
      files_(std::move(files)),
      verify_(std::move(verify)),
      verifyRevocations_(std::move(verifyRevocations)) {}

namespace {

std::unordered_set<Fingerprint> releaseFingerprints(const ReleaseKeyset& keyset) {
    std::unordered_set<Fingerprint> out;
    for (const ReleaseKey& key : keyset.release()) out.insert(key.fingerprint);
    return out;
}

}  // namespace

// Both lambdas hold their own copy of the keyset, so the caller's may go away, and the one-element
// span points at the copy inside the lambda.
ListStore::ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, const ReleaseKeyset& keyset)
    : ListStore(
          std::move(files), std::move(baked), keyset.delayDays(), releaseFingerprints(keyset),
          [keyset](ByteView file, const std::unordered_set<Fingerprint>& revoked) {
              return ListFile::verify(file, std::span<const ReleaseKeyset>(&keyset, 1), revoked);
          },
          [keyset](ByteView file, const std::unordered_set<Fingerprint>& revokedKeys,
                   const std::set<Bytes>& revokedLists) {
              return RevocationFile::verify(file, keyset, revokedKeys, revokedLists).list;
          }) {}

// Without a keyset there are no release keys to check a revocation against, so revoke() is refused
// with signature before anything changes.
ListStore::ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, std::int64_t delayDays, Verify verify)
    : ListStore(std::move(files), std::move(baked), delayDays, {}, std::move(verify),
                [](ByteView, const std::unordered_set<Fingerprint>&, const std::set<Bytes>&) -> RevocationList {
                    throw WireError::signature;
                }) {}

std::vector<ListSighting> ListStore::history() const {
    std::vector<ListSighting> out;
    out.reserve(stored_.size() + 1);
    // The built-in list has no sighting time. Once it is revoked it drops out, and the history can
    // then be empty.
    if (!bakedRevoked()) out.push_back(ListSighting{baked_, std::nullopt});
    out.insert(out.end(), stored_.begin(), stored_.end());
    return out;
}

std::set<Bytes> ListStore::revokedDigests() const { return {memory_.digests.begin(), memory_.digests.end()}; }
std::set<Bytes> ListStore::revokedSHA256() const { return {memory_.sha256.begin(), memory_.sha256.end()}; }
std::set<Bytes> ListStore::revokedLists() const { return {memory_.lists.begin(), memory_.lists.end()}; }

bool ListStore::bakedRevoked() const { return isRevokedList(baked_.fingerprint()); }

bool ListStore::isRevokedList(const Bytes& fingerprint) const {
    return std::find(memory_.lists.begin(), memory_.lists.end(), fingerprint) != memory_.lists.end();
}

void ListStore::requireReady() const {
    switch (condition_) {
    case ListStoreCondition::ready: return;
    case ListStoreCondition::unavailable: throw ListStoreError(ListStoreError::Code::unavailable);
    case ListStoreCondition::damaged: throw ListStoreError(ListStoreError::Code::damaged);
    }
}

// Keeps an absent file apart from an unreadable one. Absent is a normal answer; any other file
// error becomes Temporary, so open() reports unavailable instead of acting as if the file were
// gone.
std::optional<Bytes> ListStore::fetch(std::string_view name) {
    try {
        return files_->read(std::string(name));
    } catch (const ListStoreFileError& e) {
        if (e.code() == ListStoreFileError::Code::missing) return std::nullopt;
        throw Temporary{};
    }
}

// A file that fails is just not held, and one bad file does not stop the loading. The revoked keys
// of the moment are passed in, so a list whose threshold now needs a withdrawn key falls out at
// the next open().
std::optional<ServerList> ListStore::check(ByteView file) const {
    try {
        return verify_(file, memory_.keys);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The early returns leave stored_ as it was, so a passing read error does not lose the lists
// already held.
ListStoreCondition ListStore::open(std::int64_t now) {
    std::optional<Bytes> state;
    try {
        state = fetch(revokedName);
    } catch (const Temporary&) {
        condition_ = ListStoreCondition::unavailable;
        return condition_;
    }
    RevocationMemory baseline;
    if (state) {
        std::optional<RevocationMemory> read = parseRevocations(*state, releaseKeys_);
        if (read) {
            memoryLoaded_ = true;
            // Merged, not replaced: revocations learned in this process whose write failed stay in
            // force. baseline keeps what the disk held, so the difference is noticed and written
            // below.
            memory_.merge(*read);
            baseline = std::move(*read);
        } else if (!memoryLoaded_) {
            // With no revocations known, a revoked list could not be told from a good one, so no
            // list is read.
            revocationsDamaged_ = true;
            condition_ = ListStoreCondition::damaged;
            return condition_;
        }
    } else {
        // No file means nothing has been revoked yet, which counts as loaded.
        memoryLoaded_ = true;
    }

    Reading reading;
    try {
        reading = readLists(now);
    } catch (const Temporary&) {
        condition_ = ListStoreCondition::unavailable;
        return condition_;
    }
    std::set<Bytes> held = reading.revokedMet;
    held.insert(baked_.fingerprint());
    memory_.pin(held);
    memory_.trim();
    // Written only when it differs from what was read. This comes before any removal below, so the
    // memory of a revoked list is on disk before its file goes.
    if (memory_ != baseline) {
        try {
            files_->write(std::string(revokedName), encodeRevocations(memory_));
        } catch (const ListStoreFileError&) {
            condition_ = ListStoreCondition::unavailable;
            return condition_;
        }
    }
    bool pointerWritten = true;
    if (reading.rewritePointer) {
        try {
            files_->write(std::string(pointerName), encodePointer(reading.sightings));
        } catch (const ListStoreFileError&) {
            // Not fatal: the sightings just read are used all the same.
            pointerWritten = false;
        }
    }
    // While the old pointer file may still name an orphan, it stays.
    if (pointerWritten) {
        for (const std::string& orphan : reading.orphans) {
            try {
                // A failure is ignored; a file left behind is looked at again by the next open().
                files_->remove(orphan);
            } catch (const ListStoreFileError&) {
            }
        }
    }
    stored_ = std::move(reading.sightings);
    // stored_ is set even if the history is judged damaged. requireReady() then bars its use,
    // while reset() can still name the files to remove.
    condition_ = isDamaged(history()) ? ListStoreCondition::damaged : ListStoreCondition::ready;
    return condition_;
}

// True only if the entry adds a list exactly as written; false makes readLists() rewrite the
// pointer file. A Temporary from fetch() passes through to open().
bool ListStore::takeEntry(const std::optional<PointerLine>& entry, std::map<std::string, ListSighting>& found,
                          Reading& reading) {
    if (!entry) return false;
    const std::string name = fileName(entry->fingerprint);
    if (const auto it = found.find(name); it != found.end()) {
        // For a repeated entry the later time wins: 100 and 250 leave 250, so a duplicate cannot
        // shorten a list's wait.
        it->second.seen = std::max(it->second.seen.value_or(entry->seen), entry->seen);
        return false;
    }
    // Read before the revocation test, so revokedMet names only lists whose file is really there.
    const std::optional<Bytes> file = fetch(name);
    if (!file) return false;
    if (isRevokedList(entry->fingerprint)) {
        reading.revokedMet.insert(entry->fingerprint);
        return false;
    }
    std::optional<ServerList> list = check(*file);
    if (!list) return false;
    // The content may carry another fingerprint than the entry, so it is tested in its own right.
    if (isRevokedList(list->fingerprint())) {
        reading.revokedMet.insert(list->fingerprint());
        return false;
    }
    if (list->fingerprint() != entry->fingerprint || list->seq() != entry->seq) return false;
    found.emplace(name, ListSighting{std::move(*list), entry->seen});
    return true;
}

// The pointer file decides which lists are held. Only if it is absent or unreadable are the list
// files themselves scanned, and the lists found then count as first seen now, so their wait starts
// over.
ListStore::Reading ListStore::readLists(std::int64_t now) {
    std::vector<std::string> names;
    try {
        for (std::string& name : files_->names()) {
            if (listFingerprint(name)) names.push_back(std::move(name));
        }
    } catch (const ListStoreFileError&) {
        throw Temporary{};
    }
    Reading reading;
    std::map<std::string, ListSighting> found;
    const std::optional<Bytes> pointer = fetch(pointerName);
    bool scan = !pointer;
    if (pointer) {
        const auto entries = parsePointer(*pointer);
        if (!entries) {
            // The flag is set here because the scan sets it only when there are list files.
            reading.rewritePointer = true;
            scan = true;
        } else {
            // Every entry not taken as it stands makes the file be rewritten.
            for (const std::optional<PointerLine>& entry : *entries) {
                if (!takeEntry(entry, found, reading)) reading.rewritePointer = true;
            }
        }
    }
    if (scan) {
        for (const std::string& name : names) {
            const std::optional<Bytes> file = fetch(name);
            if (!file) continue;
            const Bytes named = *listFingerprint(name);
            if (isRevokedList(named)) {
                reading.revokedMet.insert(named);
                continue;
            }
            std::optional<ServerList> list = check(*file);
            if (!list) continue;
            if (isRevokedList(list->fingerprint())) {
                reading.revokedMet.insert(list->fingerprint());
                continue;
            }
            // A file under another list's name is not taken and ends up among the orphans.
            if (fileName(list->fingerprint()) != name) continue;
            found.emplace(name, ListSighting{std::move(*list), now});
        }
        // With neither pointer nor list files there is nothing to record, so a first open() writes
        // no pointer file.
        if (!names.empty()) reading.rewritePointer = true;
    }
    // An orphan is a list file with no sighting: revoked, failing its check, or not named by the
    // pointer file, as when accept() stopped between its two writes.
    for (const std::string& name : names) {
        if (!found.contains(name)) reading.orphans.push_back(name);
    }
    for (auto& [name, sighting] : found) reading.sightings.push_back(std::move(sighting));
    std::sort(reading.sightings.begin(), reading.sightings.end(), lessBySeq);
    return reading;
}

EffectiveList ListStore::effective(std::int64_t now, const std::unordered_set<Fingerprint>& quarantined,
                                   std::span<const Envelope> permits) const {
    requireReady();
    // Includes lists that are still waiting, since their stricter parts already count.
    const std::vector<ListSighting> all = history();
    return EffectiveList::compute(all, now, delayDays_, quarantined, permits);
}

// True if a stored list was first seen later than now; the built-in list has no time and is not
// asked.
bool ListStore::clockBehind(std::int64_t now) const noexcept {
    return std::any_of(stored_.begin(), stored_.end(),
                       [&](const ListSighting& s) { return s.seen && *s.seen > now; });
}

// Throws for a file that fails verification and returns a value for a genuine list, taken or not.
// The list checks all come before the first write of a list file.
ListAcceptance ListStore::accept(ByteView file, std::int64_t now) {
    requireReady();
    if (revocationOverflow()) return ListAcceptance::overflow;
    ServerList list = verify_(file, memory_.keys);
    if (isRevokedList(list.fingerprint())) {
        // Writes only if pin() reports a change. A failed write is ignored because the list is
        // refused either way.
        if (memory_.pin({list.fingerprint()})) {
            try {
                files_->write(std::string(revokedName), encodeRevocations(memory_));
            } catch (const ListStoreFileError&) {
            }
        }
        throw WireError::revoked;
    }
    // The clash loop runs over the whole history before the known loop, so a conflicting list of
    // the same seq is reported even if an equal copy is held too.
    const std::vector<ListSighting> all = history();
    for (const ListSighting& held : all) {
        if (held.list.seq() == list.seq() && held.list.fingerprint() != list.fingerprint()) {
            return ListAcceptance::clash;
        }
    }
    for (const ListSighting& held : all) {
        if (held.list.fingerprint() == list.fingerprint()) return ListAcceptance::known;
    }
    // The history is empty if the built-in list is revoked and none is stored; any seq is then
    // taken.
    if (!all.empty()) {
        const auto newest = std::max_element(all.begin(), all.end(), [](const ListSighting& a, const ListSighting& b) {
            return a.list.seq() < b.list.seq();
        });
        if (list.seq() < newest->list.seq()) return ListAcceptance::older;
    }
    // A clock set back neither moves a sighting before an earlier one nor
    // shortens the wait of the new list.
    std::int64_t seen = now;
    // With now at 1000 and a held sighting at 1500, the new list is dated 1500.
    for (const ListSighting& held : stored_) seen = std::max(seen, held.seen.value_or(seen));

    std::vector<ListSighting> kept = stored_;
    std::vector<Bytes> evicted;
    if (stored_.size() >= maxStored) {
        const EffectiveList inForce = EffectiveList::compute(all, now, delayDays_, {}, {});
        const auto bakedCopy = [&](const ListSighting& s) { return s.list.fingerprint() == baked_.fingerprint(); };
        std::vector<const ListSighting*> candidates;
        // Only a stored copy of the built-in list or a list older than the one in force may go.
        // The list in force, unless it is that copy, and the newer ones still waiting are kept.
        for (const ListSighting& held : stored_) {
            if (bakedCopy(held) || (inForce.seq() && held.list.seq() < *inForce.seq())) candidates.push_back(&held);
        }
        // The built-in copy goes first, then the lowest seq.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const ListSighting* a, const ListSighting* b) {
            if (bakedCopy(*a) != bakedCopy(*b)) return bakedCopy(*a);
            return a->list.seq() < b->list.seq();
        });
        // Makes room for one more: a store at exactly maxStored gives up 1, one holding two above
        // it gives up 3. If too few may go, full is returned with nothing written.
        const std::size_t toEvict = stored_.size() - (maxStored - 1);
        if (candidates.size() < toEvict) return ListAcceptance::full;
        for (std::size_t n = 0; n < toEvict; ++n) evicted.push_back(candidates[n]->list.fingerprint());
        std::erase_if(kept, [&](const ListSighting& s) {
            return std::find(evicted.begin(), evicted.end(), s.list.fingerprint()) != evicted.end();
        });
    }

    const std::string name = fileName(list.fingerprint());
    try {
        // The list file is written before the pointer file, so the pointer does not name a file
        // that was never stored.
        files_->write(name, file);
    } catch (const ListStoreFileError&) {
        throw ListStoreError(ListStoreError::Code::unavailable);
    }
    // The checks above leave only a seq higher than those held, so appending keeps the order by
    // seq.
    kept.push_back(ListSighting{std::move(list), seen});
    try {
        // This write makes the change count. If it fails, the new file is taken away again and
        // stored_ is untouched.
        files_->write(std::string(pointerName), encodePointer(kept));
    } catch (const ListStoreFileError&) {
        try {
            files_->remove(name);
        } catch (const ListStoreFileError&) {
        }
        throw ListStoreError(ListStoreError::Code::unavailable);
    }
    // Removed only now that the pointer file no longer names them; one that stays behind is an
    // orphan for the next open().
    for (const Bytes& fingerprint : evicted) {
        try {
            files_->remove(fileName(fingerprint));
        } catch (const ListStoreFileError&) {
        }
    }
    stored_ = std::move(kept);
    return ListAcceptance::newList;
}

ListStoreCondition ListStore::revoke(ByteView file, std::int64_t now) {
    if (revocationsDamaged_) throw ListStoreError(ListStoreError::Code::damaged);
    // A store damaged only by its lists passes both tests, so a revocation can still be taken
    // then.
    if (!memoryLoaded_ || condition_ == ListStoreCondition::unavailable) {
        throw ListStoreError(ListStoreError::Code::unavailable);
    }
    const RevocationList list = verifyRevocations_(file, memory_.keys, revokedLists());
    std::set<Bytes> held{baked_.fingerprint()};
    for (const ListSighting& sighting : stored_) held.insert(sighting.list.fingerprint());
    // Memory changes before the write, so the revocation holds in this process even if the write
    // fails, and the merge in open() keeps it.
    memory_.add(list, releaseKeys_, held);
    try {
        files_->write(std::string(revokedName), encodeRevocations(memory_));
    } catch (const ListStoreFileError&) {
        throw ListStoreError(ListStoreError::Code::unavailable);
    }
    // Reads the lists again under the new revocations, dropping revoked lists and those that
    // needed a withdrawn key.
    return open(now);
}

// Gives up the stored lists but not the revocations, whose file is replaced by an empty one only
// if it could not be read.
ListStoreCondition ListStore::reset(std::int64_t now) {
    try {
        if (revocationsDamaged_) {
            files_->write(std::string(revokedName), encodeRevocations(RevocationMemory{}));
            revocationsDamaged_ = false;
        }
        // Emptied before the list files are removed: with a readable pointer file open() does not
        // scan, so a file that survives becomes an orphan instead of being taken back.
        files_->write(std::string(pointerName), encodePointer({}));
    } catch (const ListStoreFileError&) {
        throw ListStoreError(ListStoreError::Code::unavailable);
    }
    std::set<std::string> doomed;
    try {
        for (const std::string& name : files_->names()) {
            if (listFingerprint(name)) doomed.insert(name);
        }
    } catch (const ListStoreFileError&) {
    }
    // Covers the case where names() failed; the set merges names found both ways.
    for (const ListSighting& sighting : stored_) doomed.insert(fileName(sighting.list.fingerprint()));
    for (const std::string& name : doomed) {
        try {
            files_->remove(name);
        } catch (const ListStoreFileError&) {
        }
    }
    stored_.clear();
    return open(now);
}

}  // namespace qel
