/*
 * Ties the mesh node, its radio stack and the desk core into one QObject, and builds the
 * production set of parts. Changes come up through the node's and the core's callbacks, which
 * become the signals the screen listens to. User actions go down to the core, which works on the
 * same node. The parts lean on one another, so they are built from the loop upwards and taken down
 * from the core.
 */
#include "QELChatUI/Mesh/ClassicMeshDeskView.h"

#include "QELChatUI/Mesh/ClassicMeshAirSocket.h"
#include "QELChatUI/Mesh/ClassicMeshQtParts.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qel {

ClassicMeshDeskView::ClassicMeshDeskView(Setup setup, QObject* parent)
    : QObject(parent),
      loop_(std::move(setup.loop)),
      gatt_(std::move(setup.gatt)),
      radio_(std::move(setup.radio)),
      node_(std::move(setup.node)),
      preferences_(std::move(setup.preferences)) {
    // Node and preferences are dereferenced on the next line, so these two may not be left empty,
    // unlike the loop, platform and radio.
    if (!node_ || !preferences_) throw std::invalid_argument("mesh desk without node or preferences");
    core_ = std::make_unique<MeshDeskCore>(*node_, *preferences_);
    // Both callbacks hold a bare this, so they must be cleared before this object goes.
    node_->changed = [this] { Q_EMIT nodeChanged(); };
    core_->changed = [this] { Q_EMIT deskChanged(); };
}

// The callbacks are cleared first, so that stopping the node cannot emit from a half-destroyed
// object. The resets then run from user to used: the core works on the node, the node on the
// radio, the radio on the platform and the loop.
ClassicMeshDeskView::~ClassicMeshDeskView() {
    node_->changed = nullptr;
    core_->changed = nullptr;
    node_->stop();
    core_.reset();
    node_.reset();
    radio_.reset();
    gatt_.reset();
    loop_.reset();
}

namespace {

// The platform client with the socket it reads from.
class SocketPlatform final : public MeshGatt {
public:
    SocketPlatform(const std::string& path, MeshLoop& loop)
        : socket_(QString::fromStdString(path), ::geteuid()), client_(socket_, loop) {
        // The client does not exist while the socket is being built, so the two are joined only
        // here.
        socket_.setClient(&client_);
    }
    ~SocketPlatform() override { socket_.setClient(nullptr); }

    void open(MeshGattEvents* events) override { client_.open(events); }
    void close() override { client_.close(); }
    MeshGattPower centralState() const override { return client_.centralState(); }
    MeshGattPower peripheralState() const override { return client_.peripheralState(); }
    void scan() override { client_.scan(); }
    void stopScan() override { client_.stopScan(); }
    void connect(const MeshEndpoint& p) override { client_.connect(p); }
    void cancel(const MeshEndpoint& p) override { client_.cancel(p); }
    void discoverServices(const MeshEndpoint& p) override { client_.discoverServices(p); }
    void discoverCharacteristics(const MeshEndpoint& p) override { client_.discoverCharacteristics(p); }
    void subscribe(const MeshEndpoint& p) override { client_.subscribe(p); }
    std::size_t maxWrite(const MeshEndpoint& p) const override { return client_.maxWrite(p); }
    void write(const MeshEndpoint& p, const Bytes& piece) override { client_.write(p, piece); }
    void addService() override { client_.addService(); }
    void removeServices() override { client_.removeServices(); }
    void advertise() override { client_.advertise(); }
    void stopAdvertising() override { client_.stopAdvertising(); }
    bool advertising() const override { return client_.advertising(); }
    bool notify(const MeshEndpoint& c, const Bytes& piece) override { return client_.notify(c, piece); }
    void respond(const MeshGattWrite& first, std::uint8_t result) override { client_.respond(first, result); }

private:
    // The order matters: client_ is built from socket_ and is destroyed before it.
    ClassicMeshAirSocket socket_;
    MeshAirClient client_;
};

}  // namespace

std::shared_ptr<ClassicMeshDeskView> ClassicMeshDeskView::system(const std::string& keychainPrefix) {
    Setup setup;
    setup.loop = std::make_unique<ClassicMeshQtLoop>();
    setup.gatt = std::make_unique<SocketPlatform>(MeshAirWire::defaultSocket(), *setup.loop);
    setup.radio = std::make_unique<ClassicMeshRadio>(*setup.gatt, *setup.loop);
    // Keeps its own copy of the prefix, so it does not depend on the caller's string.
    auto open = [keychainPrefix](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
        return std::make_unique<MeshNodeStore>(scope, MeshNodeStore::system(keychainPrefix));
    };
    // Seconds since the Unix epoch with the fraction kept: 1500 ms after it gives 1.5.
    auto wall = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    setup.node = std::make_unique<MeshNode>(*setup.radio, *setup.loop, open, wall);
    setup.preferences = std::make_unique<ClassicMeshSettings>();
    return std::make_shared<ClassicMeshDeskView>(std::move(setup));
}

void ClassicMeshDeskView::stopNode() { node_->stop(); }

void ClassicMeshDeskView::clearOwner() { core_->clearOwner(); }

void ClassicMeshDeskView::attach(const ClassicMeshOwner& owner) { core_->attach({owner.name, owner.scope}); }

void ClassicMeshDeskView::setEnabled(bool on) {
    core_->setEnabled(on);
    // A refused switch goes back to what the node is.
    Q_EMIT nodeChanged();
}

// Emits even when the relay value did not change, so that a bound switch reads it again.
void ClassicMeshDeskView::setRelay(bool on) {
    core_->setRelay(on);
    Q_EMIT deskChanged();
}

void ClassicMeshDeskView::run(const std::function<void()>& action) { core_->run(action); }

}  // namespace qel
