// qel-group-store-writer: changes a group store on disk without end, for the
// test that kills it in the middle of its writes.
//
//     qel-group-store-writer ROOT LOGIN     (the store key as 64 hex digits on standard input)
//
// Each byte read after the key starts a round, which adds the next record
// to the chat files of two groups, renaming each to "t" + its record count,
// and parks the next held letter; then it prints "done A B P" (the three
// counts) and flushes. Record n has the id "r" + n, the time n and 1,024
// times the letter 'a' + n % 26; held letter n has the id "p" + n, a group
// of its own (n as 32 hex digits) and 512 bytes of n % 256. It starts from
// whatever the store holds and stops at the end of its input.

#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELWire/Binary.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The key given on standard input, and nothing else.
class GivenKeychain final : public qel::KeychainItems {
public:
    explicit GivenKeychain(qel::Bytes key) : key_(std::move(key)) {}
    std::int32_t add(const qel::KeychainQuery&) override { return qel::Keychain::internalComponent; }
    std::pair<std::int32_t, std::optional<qel::Bytes>> copyData(const qel::KeychainQuery&) override {
        return {qel::Keychain::success, key_};
    }
    std::int32_t deleteMatching(const qel::KeychainQuery&) override { return qel::Keychain::internalComponent; }

private:
    qel::Bytes key_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qel-group-store-writer ROOT LOGIN\n";
        return 2;
    }
    std::string hex;
    std::getline(std::cin, hex);
    qel::GroupStore store(argv[1], argv[2], std::make_shared<GivenKeychain>(qel::Hex::decode(hex, 32)));
    const std::string groups[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};
    // One round for every byte read; the end of the input ends it.
    while (std::cin.get() != std::char_traits<char>::eof()) {
        std::size_t counts[3] = {};
        for (int g = 0; g < 2; ++g) {
            counts[g] = store.update(groups[g], "t0", [](qel::GroupChatFile& file) {
                const std::size_t n = file.records.size() + 1;
                const auto at = static_cast<std::int64_t>(n);
                file.add(qel::ClassicGroupRecord("r" + std::to_string(n), "bob", false, "text",
                                                 std::string(1024, static_cast<char>('a' + n % 26)), std::nullopt, at,
                                                 qel::ClassicGroupRecord::Status::received));
                file.title = "t" + std::to_string(n);
                return n;
            });
        }
        counts[2] = store.updateParked([&](std::vector<qel::GroupParkedLetter>& list) {
            const std::size_t n = list.size() + 1;
            char group[33];
            std::snprintf(group, sizeof group, "%032zx", n);
            qel::GroupParking::park(
                qel::GroupParkedLetter{"p" + std::to_string(n), group, "bob",
                                       qel::Bytes(512, static_cast<std::uint8_t>(n % 256)), "roster", "d",
                                       static_cast<std::uint32_t>(n), static_cast<std::int64_t>(n)},
                list);
            return list.size();
        });
        std::printf("done %zu %zu %zu\n", counts[0], counts[1], counts[2]);
        std::fflush(stdout);
    }
    return 0;
}
