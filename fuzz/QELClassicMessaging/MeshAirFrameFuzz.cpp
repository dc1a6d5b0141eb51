// Bytes on the qel-air socket: the frame reader, the medium's hub and the
// app's platform client. Properties: the frames read re-encode to exactly
// the bytes they were read from, reading in two parts gives the same
// frames as reading at once (a stream refused either way is refused both
// ways), and the hub and the client refuse a bad
// stream only with MeshAirWireError.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirClient.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirHub.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using qel::Bytes;

namespace {

struct Result {
    std::vector<qel::MeshAirFrame> frames;
    bool refused = false;
};

Result readAll(qel::ByteView bytes, std::size_t cut) {
    Result r;
    qel::MeshAirReader reader;
    try {
        for (auto& f : reader.push(bytes.subspan(0, cut))) r.frames.push_back(std::move(f));
        for (auto& f : reader.push(bytes.subspan(cut))) r.frames.push_back(std::move(f));
    } catch (const qel::MeshAirWireError&) {
        r.refused = true;
    }
    return r;
}

class NullEvents final : public qel::MeshGattEvents {
public:
    void centralStateChanged() override {}
    void discovered(const qel::MeshEndpoint&, int, std::optional<bool>) override {}
    void connected(const qel::MeshEndpoint&) override {}
    void connectFailed(const qel::MeshEndpoint&) override {}
    void disconnected(const qel::MeshEndpoint&) override {}
    void servicesDiscovered(const qel::MeshEndpoint&, bool, bool) override {}
    void characteristicsDiscovered(const qel::MeshEndpoint&, bool, bool, bool) override {}
    void notifyStateChanged(const qel::MeshEndpoint&, bool, bool) override {}
    void txUpdated(const qel::MeshEndpoint&, bool, const std::optional<Bytes>&) override {}
    void writeConfirmed(const qel::MeshEndpoint&, bool) override {}
    void servicesInvalidated(const qel::MeshEndpoint&, bool) override {}
    void peripheralStateChanged() override {}
    void serviceAdded(bool) override {}
    void advertisingStarted(bool) override {}
    void subscribed(const qel::MeshEndpoint&, std::size_t) override {}
    void unsubscribed(const qel::MeshEndpoint&) override {}
    void writesReceived(const std::vector<qel::MeshGattWrite>&) override {}
    void readyToUpdate() override {}
};

class NullPipe final : public qel::MeshAirPipe {
public:
    bool up() const override { return true; }
    void write(const Bytes&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView bytes(data, size);
    const Result whole = readAll(bytes, 0);
    const Result split = readAll(bytes, size / 2);
    QEL_FUZZ_CHECK(whole.refused == split.refused);
    if (!whole.refused) {
        QEL_FUZZ_CHECK(whole.frames == split.frames);
        Bytes again;
        for (const auto& f : whole.frames) {
            const Bytes one = qel::MeshAirWire::encode(f);
            again.insert(again.end(), one.begin(), one.end());
        }
        QEL_FUZZ_CHECK(again.size() <= size);
        QEL_FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    }

    // Two phones on one medium; the first one's stream is the input, as
    // calls to the hub and as events to a client.
    qel::MeshVirtualLoop loop;
    qel::MeshAirMedium air(loop, {}, 1);
    qel::MeshAirHub hub(air);
    const int phone = hub.join([](const Bytes&) {});
    hub.join([](const Bytes&) {});
    NullPipe pipe;
    NullEvents events;
    qel::MeshAirClient client(pipe, loop);
    client.open(&events);
    try {
        hub.received(phone, bytes);
    } catch (const qel::MeshAirWireError&) {
    }
    try {
        client.received(bytes);
    } catch (const qel::MeshAirWireError&) {
    }
    loop.runFor(5);
    return 0;
}
