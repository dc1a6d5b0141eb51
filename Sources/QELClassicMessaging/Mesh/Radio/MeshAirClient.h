#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"
#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qel {

// The byte stream to the qel-air medium, as the app's platform writes it.
class MeshAirPipe {
public:
    virtual ~MeshAirPipe() = default;
    virtual bool up() const = 0;
    virtual void write(const Bytes& bytes) = 0;
};

// The phone's GATT platform as a client of the shared simulated medium:
// calls become frames on the pipe, and frames from the medium, fed to
// `received` by the pipe's owner on the loop, become the platform's
// reports. What the radio asks synchronously (power, longest write,
// advertising, room for one more notification) is answered from what the
// medium last reported. Without a medium the platform reports Bluetooth
// LE as unsupported.
class MeshAirClient final : public MeshGatt {
public:
    // Notifications in flight per central before the medium's report.
    static constexpr std::size_t defaultWindow = 8;

    MeshAirClient(MeshAirPipe& pipe, MeshLoop& loop);
    ~MeshAirClient() override;

    // Throws MeshAirWireError for a malformed stream; the owner then
    // closes the pipe and calls lost().
    void received(ByteView bytes);
    // The medium went away: every connection ends and the radio goes off.
    void lost();
    // Where this phone stands on the medium, in metres.
    void place(double x, double y);

    void open(MeshGattEvents* events) override;
    void close() override;
    MeshGattPower centralState() const override { return central_; }
    MeshGattPower peripheralState() const override { return peripheral_; }
    void scan() override { call(MeshAirOp::scan); }
    void stopScan() override { call(MeshAirOp::stopScan); }
    void connect(const MeshEndpoint& peripheral) override { call(MeshAirOp::connect, peripheral); }
    void cancel(const MeshEndpoint& peripheral) override;
    void discoverServices(const MeshEndpoint& peripheral) override {
        call(MeshAirOp::discoverServices, peripheral);
    }
    void discoverCharacteristics(const MeshEndpoint& peripheral) override {
        call(MeshAirOp::discoverCharacteristics, peripheral);
    }
    void subscribe(const MeshEndpoint& peripheral) override { call(MeshAirOp::subscribe, peripheral); }
    std::size_t maxWrite(const MeshEndpoint& peripheral) const override;
    void write(const MeshEndpoint& peripheral, const Bytes& piece) override;
    void addService() override { call(MeshAirOp::addService); }
    void removeServices() override { call(MeshAirOp::removeServices); }
    void advertise() override { call(MeshAirOp::advertise); }
    void stopAdvertising() override;
    bool advertising() const override { return advertising_; }
    bool notify(const MeshEndpoint& central, const Bytes& piece) override;
    void respond(const MeshGattWrite& first, std::uint8_t result) override;

private:
    struct Subscriber {
        std::size_t window = defaultWindow;
        std::size_t inFlight = 0;
    };

    void call(MeshAirOp op, const MeshEndpoint& endpoint = {}, const Bytes& data = {}, std::int32_t a = 0,
              std::int32_t b = 0);
    void dispatch(const MeshAirFrame& frame);
    static MeshGattPower power(std::int32_t value);

    MeshAirPipe& pipe_;
    MeshLoop& loop_;
    MeshGattEvents* events_ = nullptr;
    MeshAirReader reader_;
    MeshGattPower central_ = MeshGattPower::unknown;
    MeshGattPower peripheral_ = MeshGattPower::unknown;
    bool advertising_ = false;
    bool wantsReady_ = false;
    std::map<MeshEndpoint, std::size_t> maxWrite_;
    std::set<MeshEndpoint> connections_;
    std::map<MeshEndpoint, Subscriber> subscribers_;
    std::vector<MeshGattWrite> batch_;
    std::shared_ptr<void> report_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace qel
