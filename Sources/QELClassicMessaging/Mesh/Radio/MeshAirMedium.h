#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace qel {

// A simulated radio medium for phones in one process: positions and range
// (or an explicit neighbour graph), signal strength falling with distance,
// advertising, per-observer endpoints, connect latency and failures, one
// confirmed write at a time, a notification queue that refuses and then
// reports ready, latency, loss of pieces and of connections, power and
// permission states, and service invalidation. Every report is delivered
// later on the loop, never inside the call that caused it.
class MeshAirMedium {
public:
    struct Options {
        double range = 10;             // metres; signal −90 dBm at the edge
        double latency = 0.01;         // per piece and per report
        double connectLatency = 0.1;
        double connectFailure = 0;     // chance a connect attempt fails
        double pieceLoss = 0;          // chance a notified piece is lost
        double connectionLoss = 0;     // chance per piece the connection drops
        double advertiseEvery = 1;     // how often scanners hear advertisements
        std::size_t maxWrite = 185;
        std::size_t maxUpdate = 185;
        std::size_t notifyQueue = 8;   // notifications in flight per connection
        bool connectable = true;
    };

    MeshAirMedium(MeshLoop& loop, Options options, std::uint64_t seed);
    ~MeshAirMedium();

    // A phone's platform; it stays on the medium until destroyed.
    std::unique_ptr<MeshGatt> attach(int phone);

    void place(int phone, double x, double y);
    // Switches to graph mode: only these pairs hear each other.
    void neighbours(const std::vector<std::pair<int, int>>& edges);
    void setPower(int phone, MeshGattPower central, MeshGattPower peripheral);
    void invalidateService(int phone);
    // Changes latency, loss and limits from now on.
    void setOptions(const Options& options) { options_ = options; }
    // Drops every connection whose ends no longer hear each other.
    void enforceRange();

    // Counters for benchmarks.
    std::uint64_t piecesCarried() const noexcept { return pieces_; }
    std::size_t connections() const noexcept { return conns_.size(); }

private:
    class Gatt;
    friend class Gatt;
    struct Phone;
    struct Conn;

    std::optional<int> signal(int a, int b) const;
    MeshEndpoint endpointOf(int observer, int target);
    std::optional<int> phoneOf(int observer, const MeshEndpoint& endpoint) const;
    Conn* connection(int central, int peripheral);
    void later(double delay, std::function<void()> work);
    void drop(int central, int peripheral, bool notifyCentral, bool notifyPeripheral);
    void advertiseRound();
    bool chance(double p);

    MeshLoop& loop_;
    Options options_;
    std::mt19937_64 random_;
    std::map<int, Phone*> phones_;
    std::map<int, std::pair<double, double>> positions_;
    std::optional<std::set<std::pair<int, int>>> graph_;
    std::map<std::pair<int, int>, MeshEndpoint> endpoints_;
    std::map<std::pair<int, MeshEndpoint>, int> observed_;  // (observer, endpoint) → phone
    std::map<std::pair<int, int>, std::unique_ptr<Conn>> conns_;  // (central, peripheral)
    std::map<std::uint64_t, std::shared_ptr<void>> pending_;
    std::uint64_t nextPending_ = 0;
    std::shared_ptr<void> round_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::uint64_t pieces_ = 0;
};

}  // namespace qel
