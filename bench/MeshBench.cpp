// The mesh at scale: phones on a random geometric graph share one simulated
// medium with dropped connections and failed connects; each runs the radio
// and a mesh node with its store. Pairs are made from pairing keys and
// written into the stores before the start (not measured). After one
// simulated hour it prints the receipts apart and, last:
//   ratio mesh_delivery  delivered ÷ sent, for pairs at most 7 hops apart
//   ratio mesh_copies    twice the links ÷ cargo frames per delivered text
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include <stdlib.h>

#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace qel;

namespace {

// Places the phones at random, works out who can reach whom, and writes the chosen pairs into the
// stores on disk before a node opens them. The nodes then run on one virtual loop, where a
// one-second timer hands each text to its sender's node once it is due. Index i means the same
// phone in the positions, neighbour lists, states and phone list, and the saved states stay in
// memory to supply the IDs for sending and counting. Results are read before the nodes stop,
// because the counters live in them.
constexpr int phones = 100;
constexpr int pairs = 60;
constexpr double side = 40;  // metres; range 10
constexpr double hour = 3600;

// An in-memory keychain for the benchmark's stores.
class BenchKeychain final : public KeychainItems {
public:
    std::int32_t add(const KeychainQuery& q) override {
        // Adding an account that already exists replaces its data, resets its generic attribute to
        // one zero byte and still reports success.
        items_[name(q)] = {std::get<Bytes>(q.at(std::string(Keychain::valueData))), Bytes{0}};
        return Keychain::success;
    }
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& q) override {
        const auto found = items_.find(name(q));
        if (found == items_.end()) return {Keychain::itemNotFound, std::nullopt};
        return {Keychain::success, found->second.first};
    }
    std::int32_t deleteMatching(const KeychainQuery& q) override {
        return items_.erase(name(q)) ? Keychain::success : Keychain::itemNotFound;
    }
    std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& q) override {
        const auto found = items_.find(name(q));
        if (found == items_.end()) return {Keychain::itemNotFound, std::nullopt};
        return {Keychain::success, KeychainQuery{{std::string(Keychain::attrGeneric), found->second.second}}};
    }
    std::int32_t update(const KeychainQuery& q, const KeychainQuery& changes) override {
        const auto found = items_.find(name(q));
        if (found == items_.end()) return Keychain::itemNotFound;
        // Only the generic attribute changes; the stored data stays as it was.
        found->second.second = std::get<Bytes>(changes.at(std::string(Keychain::attrGeneric)));
        return Keychain::success;
    }

private:
    static std::string name(const KeychainQuery& q) {
        return std::get<std::string>(q.at(std::string(Keychain::attrAccount)));
    }
    std::map<std::string, std::pair<Bytes, Bytes>> items_;
};

// Member order matters: destruction runs backwards, so the node goes before the radio it refers
// to, and the radio before its gatt.
struct Phone {
    std::unique_ptr<MeshGatt> gatt;
    std::unique_ptr<ClassicMeshRadio> radio;
    std::unique_ptr<MeshNode> node;
    MeshNodeStoreSetting setting;
    std::string scope;
};

struct Text {
    int from = 0;
    int to = 0;
    double at = 0;
    bool sent = false;
};

}  // namespace

int main() {
    const auto started = std::chrono::steady_clock::now();
    // The fixed seed repeats the layout and the choice of pairs. The nodes later draw from this
    // same generator, so an extra draw anywhere shifts all that follow.
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(0, 1);
    MeshVirtualLoop loop;
    MeshAirMedium air(loop, MeshAirMedium::Options{}, 11);
    char pattern[] = "/tmp/qel-mesh-bench-XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is not a string literal.
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path root = pattern;
    auto keychain = std::make_shared<BenchKeychain>();
    // Wall time advances with the simulated clock, not the real one: 600 simulated seconds in, it
    // reads 1,800,000,600.
    auto wall = [&loop] { return 1'800'000'000 + loop.now(); };

    std::vector<std::pair<double, double>> where(phones);
    for (auto& p : where) p = {unit(random) * side, unit(random) * side};
    std::vector<std::vector<int>> near(phones);
    for (int a = 0; a < phones; ++a) {
        for (int b = 0; b < phones; ++b) {
            // This distance only decides which pairs qualify. The medium is given positions, not
            // this limit, so changing it here alone does not change who can connect.
            if (a != b && std::hypot(where[a].first - where[b].first, where[a].second - where[b].second) <= 10) {
                near[a].push_back(b);
            }
        }
    }
    // Breadth-first search, so the first visit to a phone gives its fewest hops. -1 means
    // unreached and doubles as the unvisited mark: in a chain x-y-z, starting at x gives 0, 1, 2.
    auto hops = [&](int from) {
        std::vector<int> d(phones, -1);
        std::deque<int> queue{from};
        d[from] = 0;
        while (!queue.empty()) {
            const int x = queue.front();
            queue.pop_front();
            for (int y : near[x]) {
                if (d[y] < 0) {
                    d[y] = d[x] + 1;
                    queue.push_back(y);
                }
            }
        }
        return d;
    };

    // Stores with identities, then pair records from pairing keys.
    std::vector<Phone> all(phones);
    std::vector<MeshNodeState> states;
    for (int i = 0; i < phones; ++i) {
        all[i].scope = "bench-" + std::to_string(i);
        all[i].setting = {root / std::to_string(i), keychain, "net.qel.bench"};
        MeshNodeStore store(all[i].scope, all[i].setting);
        states.push_back(store.load());
    }
    std::vector<Text> texts;
    while (static_cast<int>(texts.size()) < pairs) {
        const int a = static_cast<int>(random() % phones);
        const int b = static_cast<int>(random() % phones);
        const int d = hops(a)[b];
        // d < 1 rejects unreachable phones (-1) as well as a phone paired with itself (0). Looking
        // in a's records alone is enough, since both sides are recorded together, so b-a is
        // refused after a-b. The loop ends only once enough distinct pairs qualify.
        if (a == b || d < 1 || d > 7 || states[a].pairs.count(states[b].identity.legacyID())) continue;
        Bytes raw = MeshBytes::random(64);
        const Secret secret = Secret::consume(raw);
        const Bytes fa = MeshDeviceIdentity::fingerprint(states[a].identity.spki, states[a].identity.pq);
        const Bytes fb = MeshDeviceIdentity::fingerprint(states[b].identity.spki, states[b].identity.pq);
        const MeshPairKeys keys(secret, MeshBytes::random(16), 1, fa, fb, Bytes(1648, static_cast<std::uint8_t>(random())), Bytes(1632, static_cast<std::uint8_t>(random())));
        const std::string idA = states[a].identity.legacyID();
        const std::string idB = states[b].identity.legacyID();
        // Each side files the other's fingerprint under the other's ID, with the same keys; only
        // the final flag differs between the two.
        states[a].pairs.insert_or_assign(idB, MeshPairRecord(fb, idB, "b", 1, keys, true));
        states[b].pairs.insert_or_assign(idA, MeshPairRecord(fa, idA, "a", 1, keys, false));
        // Due 60 to 660 simulated seconds after the start: a draw of 0.5 gives 360. Even the last
        // text has over 2,900 seconds left to arrive.
        texts.push_back({a, b, loop.now() + 60 + unit(random) * 600, false});
    }
    // Must come before the nodes start, since each opens its own store from the same scope and
    // setting.
    for (int i = 0; i < phones; ++i) MeshNodeStore(all[i].scope, all[i].setting).save(states[i]);

    for (int i = 0; i < phones; ++i) {
        Phone& p = all[i];
        p.gatt = air.attach(i);
        air.place(i, where[i].first, where[i].second);
        p.radio = std::make_unique<ClassicMeshRadio>(*p.gatt, loop);
        const MeshNodeStoreSetting setting = p.setting;
        p.node = std::make_unique<MeshNode>(
            *p.radio, loop,
            [setting](const std::string& scope) { return std::make_unique<MeshNodeStore>(scope, setting); }, wall,
            [&random, &unit] { return unit(random); });
        p.node->start(p.scope, "phone", true);
    }
    // Set before the loop first runs, so the simulated hour passes under these losses.
    MeshAirMedium::Options lossy;
    lossy.connectionLoss = 0.0005;
    lossy.connectFailure = 0.05;
    air.setOptions(lossy);

    std::shared_ptr<void> sender;
    // Each tick arms the next before sending, so the timer keeps going until the handle is dropped
    // after the run. A text leaves at the first tick at or after its due time.
    std::function<void()> arm = [&] {
        sender = loop.after(1, [&] {
            arm();
            for (Text& t : texts) {
                if (t.sent || loop.now() < t.at) continue;
                all[t.from].node->send(states[t.to].identity.legacyID(), "привет через соседей");
                t.sent = true;
            }
        });
    };
    arm();
    loop.runUntil(loop.now() + hour);
    sender.reset();

    int delivered = 0;
    int receipts = 0;
    // Matching on the peer alone works because each pair has exactly one text, and the break keeps
    // repeated copies from counting twice.
    for (const Text& t : texts) {
        const std::string from = states[t.from].identity.legacyID();
        for (const auto& m : all[t.to].node->messages()) {
            if (!m.outgoing && m.peerID == from) {
                ++delivered;
                break;
            }
        }
        for (const auto& m : all[t.from].node->messages()) {
            if (m.outgoing && m.delivered && m.peerID == states[t.to].identity.legacyID()) {
                ++receipts;
                break;
            }
        }
    }
    std::size_t links = 0;
    for (auto& p : all) links += static_cast<std::size_t>(p.node->neighbors());
    // Both ends report the same link: a chain of three phones gives 1 + 2 + 1 = 4, which is 2
    // links.
    links /= 2;
    const std::uint64_t pieces = air.piecesCarried();
    std::uint64_t cargoFrames = 0;
    for (auto& p : all) {
        // A node without a router adds nothing to the count.
        if (p.node->router()) cargoFrames += p.node->router()->cargoSent();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("phones %d, pairs %d, links at the end %zu, cargo frames %llu, pieces %llu, %.1f s of real time\n",
                phones, pairs, links, static_cast<unsigned long long>(cargoFrames),
                static_cast<unsigned long long>(pieces), seconds);
    std::printf("receipts: %d of %d sent texts confirmed delivered to their senders\n", receipts, pairs);
    // All nodes stop before the first is destroyed, and the phones go while the loop and medium
    // still exist. The folder is removed last, once the nodes are gone.
    for (auto& p : all) p.node->stop();
    all.clear();
    std::filesystem::remove_all(root);
    const double delivery = double(delivered) / double(texts.size());
    // Zero stands for no deliveries and keeps both divisions defined. With 900 links, 12,000
    // frames and 60 delivered texts, perText is 200 and the ratio 1800 / 200 = 9; more frames per
    // text lower it.
    const double perText = delivered > 0 ? double(cargoFrames) / double(delivered) : 0;
    std::printf("ratio mesh_delivery %.3f\n", delivery);
    std::printf("ratio mesh_copies %.3f\n", perText > 0 ? 2.0 * double(links) / perText : 0.0);
    return 0;
}
