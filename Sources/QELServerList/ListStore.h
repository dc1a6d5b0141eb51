#pragma once

#include "QELServerList/EffectiveList.h"
#include "QELServerList/ListStoreError.h"
#include "QELServerList/ListStoreFiles.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELServerList/RevocationMemory.h"
#include "QELServerList/Revocations.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"
#include "QELWire/Envelope.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qel {

// The store's state after opening.
enum class ListStoreCondition { ready, unavailable, damaged };

// The outcome of offering a list file to the store. `newList` is the one
// outcome that stores it; its raw value is "new".
enum class ListAcceptance { clash, known, older, newList, full, overflow };

std::string_view rawValue(ListStoreCondition condition) noexcept;
std::string_view rawValue(ListAcceptance acceptance) noexcept;
// The outcome with exactly that raw value.
std::optional<ListAcceptance> listAcceptance(std::string_view rawValue) noexcept;

// The device's verified history of server lists: the list built into the
// application, up to eight accepted list files kept in one directory, and
// the revocations applied so far. Every call runs to completion on the
// caller's thread and mutates the store; there is no lock, so the owner
// serialises all calls.
//
// The directory holds "list-<fingerprint hex>.qelsrv" files with the exact
// bytes accepted, the pointer file "index" naming them in order with the
// time each was first seen, and the revocation state "revoked". A list file
// is written before the pointer file names it and removed only after the
// pointer file no longer does, so an interrupted write leaves at worst a
// file that the next open removes.
class ListStore {
public:
    // Checks a signed list file, given the revoked release keys.
    using Verify = std::function<ServerList(ByteView file, const std::unordered_set<Fingerprint>& revokedKeys)>;
    // Checks a signed revocation file, given the revoked keys and lists.
    using VerifyRevocations = std::function<RevocationList(
        ByteView file, const std::unordered_set<Fingerprint>& revokedKeys, const std::set<Bytes>& revokedLists)>;

    static constexpr std::size_t maxStored = 8;
    static constexpr std::size_t maxRevoked = 256;
    static constexpr std::size_t maxRevokedDigests = RevocationMemory::maxDigests;
    static constexpr std::size_t maxRevokedSHA256 = RevocationMemory::maxSHA256;
    static constexpr std::size_t maxRevokedLists = RevocationMemory::maxLists;
    static constexpr std::string_view pointerName = "index";
    static constexpr std::string_view revokedName = "revoked";

    // One line of the pointer file.
    struct PointerLine {
        std::int64_t seq = 0;
        Bytes fingerprint;
        std::int64_t seen = 0;

        friend bool operator==(const PointerLine&, const PointerLine&) = default;
    };

    // Touches no file; the store is unavailable until open().
    ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, std::int64_t delayDays,
              std::unordered_set<Fingerprint> releaseKeys, Verify verify, VerifyRevocations verifyRevocations);
    // Lists and revocation files checked against one release keyset.
    ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, const ReleaseKeyset& keyset);
    // No release keys: no revoked key is remembered and every revocation
    // file is refused with WireError::signature.
    ListStore(std::shared_ptr<ListStoreFiles> files, ServerList baked, std::int64_t delayDays, Verify verify);

    // (Re)reads the directory; never throws. Must come before any other use.
    ListStoreCondition open(std::int64_t now);
    // The list in force; ListStoreError unless ready, the computation's errors.
    EffectiveList effective(std::int64_t now, const std::unordered_set<Fingerprint>& quarantined,
                            std::span<const Envelope> permits) const;
    // Some stored list was first seen after `now`: the clock has gone back.
    bool clockBehind(std::int64_t now) const noexcept;
    // ListStoreError unless ready or when writing fails; the verifier's
    // errors; WireError::revoked for a revoked list.
    ListAcceptance accept(ByteView file, std::int64_t now);
    // Applies a revocation file and reopens. ListStoreError::damaged after
    // a damaged revocation state, unavailable before it was loaded or when
    // writing fails; the verifier's errors.
    ListStoreCondition revoke(ByteView file, std::int64_t now);
    // Forgets every stored list (and a damaged revocation state) and
    // reopens; ListStoreError::unavailable when a write fails.
    ListStoreCondition reset(std::int64_t now);

    ListStoreCondition condition() const noexcept { return condition_; }
    const ServerList& baked() const noexcept { return baked_; }
    std::int64_t delayDays() const noexcept { return delayDays_; }
    const std::unordered_set<Fingerprint>& releaseKeys() const noexcept { return releaseKeys_; }
    // Ascending by seq.
    const std::vector<ListSighting>& stored() const noexcept { return stored_; }
    const RevocationMemory& memory() const noexcept { return memory_; }
    // The baked list without a seen time (unless it is revoked), then the stored lists.
    std::vector<ListSighting> history() const;
    const std::unordered_set<Fingerprint>& revoked() const noexcept { return memory_.keys; }
    std::set<Bytes> revokedDigests() const;
    std::set<Bytes> revokedSHA256() const;
    std::set<Bytes> revokedLists() const;
    const std::set<Bytes>& pinnedLists() const noexcept { return memory_.pinned; }
    std::int64_t evictedRevocations() const noexcept { return memory_.evicted; }
    bool bakedRevoked() const;
    bool revocationOverflow() const noexcept { return memory_.keys.size() > maxRevoked; }
    bool revocationsStopped() const noexcept {
        return memory_.keys.size() > maxRevoked || memory_.pinned.size() > maxRevokedLists;
    }
    bool revocationsDamaged() const noexcept { return revocationsDamaged_; }

    // "list-" + 64 lower-case hex digits + ".qelsrv".
    static std::string fileName(ByteView fingerprint);
    // The pointer file for the sightings in the given order.
    static Bytes encodePointer(std::span<const ListSighting> sightings);
    // Nothing for a damaged file; otherwise one element per line after the
    // header, absent for a malformed line.
    static std::optional<std::vector<std::optional<PointerLine>>> parsePointer(ByteView bytes);
    static Bytes encodeRevocations(const RevocationMemory& memory);
    // Nothing for a damaged file. Keys outside `keeping` are dropped.
    static std::optional<RevocationMemory> parseRevocations(ByteView bytes,
                                                            const std::unordered_set<Fingerprint>& keeping);
    // Two sightings of one seq with different fingerprints.
    static bool isDamaged(std::span<const ListSighting> history);

private:
    // What reading the directory found.
    struct Reading {
        std::vector<ListSighting> sightings;
        std::vector<std::string> orphans;
        bool rewritePointer = false;
        std::set<Bytes> revokedMet;
    };
    // A file failure other than a missing file while reading.
    struct Temporary {};

    Reading readLists(std::int64_t now);
    // Takes one pointer entry into `found`; false when it is skipped.
    bool takeEntry(const std::optional<PointerLine>& entry, std::map<std::string, ListSighting>& found,
                   Reading& reading);
    // The entry's bytes, nothing when missing; Temporary otherwise.
    std::optional<Bytes> fetch(std::string_view name);
    // The list of a file that verifies, nothing otherwise.
    std::optional<ServerList> check(ByteView file) const;
    bool isRevokedList(const Bytes& fingerprint) const;
    void requireReady() const;

    const ServerList baked_;
    const std::int64_t delayDays_;
    const std::unordered_set<Fingerprint> releaseKeys_;
    ListStoreCondition condition_ = ListStoreCondition::unavailable;
    std::vector<ListSighting> stored_;
    bool revocationsDamaged_ = false;
    const std::shared_ptr<ListStoreFiles> files_;
    const Verify verify_;
    const VerifyRevocations verifyRevocations_;
    bool memoryLoaded_ = false;
    RevocationMemory memory_;
};

}  // namespace qel
