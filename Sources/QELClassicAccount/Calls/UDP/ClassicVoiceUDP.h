#pragma once

#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"
#include "QELClassicAccount/Calls/UDP/ClassicCallDatagrams.h"
#include "QELClassicAccount/Calls/UDP/VoiceDatagramEndpoint.h"
#include "QELClassicAccount/Calls/UDP/VoiceUDPSocket.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// How a datagram from the relay is sorted.
enum class VoiceUDPKind { refused, camera, screen, audio, dropped };
VoiceUDPKind sortVoiceDatagram(ByteView datagram);

// The call's UDP path to the relay: one registered socket (the grant's
// token and 0x00), reconnected 0.5 s after each loss once it registered,
// carrying audio and proof packets, this phone's camera chunks and the
// peer's camera and screen chunks. Sends never wait; in-flight caps bound
// the socket's queue. Every opening and loss goes to the trace.
class ClassicVoiceUDP : public VoiceDatagramEndpoint,
                        public ClassicCameraDatagrams,
                        public ClassicScreenDatagrams,
                        public std::enable_shared_from_this<ClassicVoiceUDP> {
public:
    static constexpr std::uint64_t openNanoseconds = 1'500'000'000ULL;
    static constexpr std::uint64_t reconnectNanoseconds = 500'000'000ULL;
    static constexpr int maxAudioInFlight = 8;
    static constexpr int maxProofInFlight = 4;
    static constexpr int maxVideoInFlight = 4;
    static constexpr std::int64_t audioPacket = 674;

    // A registered path, or nothing when UDP is not available for the call.
    static asio::awaitable<std::shared_ptr<ClassicVoiceUDP>> open(std::shared_ptr<ClassicVoiceRelayRoute> route,
                                                                  std::shared_ptr<ClassicVoiceTrace> trace,
                                                                  std::shared_ptr<VoiceUDPNetwork> network);

    static bool isCameraDatagram(ByteView bytes);
    static bool isScreenDatagram(ByteView bytes);

    ClassicVoiceUDP(std::shared_ptr<ClassicVoiceRelayRoute> route, std::shared_ptr<ClassicVoiceTrace> trace,
                    std::shared_ptr<VoiceUDPNetwork> network);
    ~ClassicVoiceUDP() override;

    void send(ByteView packet, bool proof) override;
    void listenForPackets(PacketListener packet, DownListener down) override;
    void restart() override;
    void close() override;

    std::int64_t cameraMTU() const override;
    bool sendCamera(ByteView chunk) override;
    void listenForCamera(ClassicCameraDatagrams::Listener listener) override;
    void listenForScreen(ClassicScreenDatagrams::Listener listener) override;

private:
    enum class Kind { audio, proof, video };

    void connect();
    void registerSocket(const std::shared_ptr<VoiceUDPSocket>& connection);
    void receiveOn(const std::shared_ptr<VoiceUDPSocket>& connection);
    void lost(const std::shared_ptr<VoiceUDPSocket>& connection, ClassicVoiceTrace::Loss loss,
              VoiceUDPSocket::Error error);
    void sent(const std::weak_ptr<VoiceUDPSocket>& connection, Kind kind, bool probe, VoiceUDPSocket::Error error);
    void begin(std::function<void(bool)> opened);

    const std::shared_ptr<ClassicVoiceRelayRoute> route_;
    const std::shared_ptr<ClassicVoiceTrace> trace_;
    const std::shared_ptr<VoiceUDPNetwork> network_;
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::shared_ptr<VoiceUDPSocket> socket_;
    bool ready_ = false;
    bool everReady_ = false;
    bool closed_ = false;
    int audioInFlight_ = 0;
    int proofInFlight_ = 0;
    int videoInFlight_ = 0;
    ClassicCameraDatagrams::Listener receiveVideo_;
    ClassicScreenDatagrams::Listener receiveScreen_;
    std::function<void(bool)> opened_;
    PacketListener receivePacket_;
    DownListener down_;
};

}  // namespace qel
