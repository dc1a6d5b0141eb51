#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace qel {

// The medium's side of the qel-air socket: each joined app process is one
// phone on the shared medium; its frames become calls of that phone's
// platform and the platform's reports go back as frames. Notifications the
// medium's queue refuses wait here, per central, until the medium reports
// room again, so the app's own window never loses a piece.
class MeshAirHub {
public:
    using Write = std::function<void(const Bytes&)>;

    explicit MeshAirHub(MeshAirMedium& air, std::size_t window = MeshAirMedium::Options{}.notifyQueue);
    ~MeshAirHub();

    // A new phone, placed at the origin until it says where it stands.
    int join(Write write);
    // Throws MeshAirWireError for a malformed stream; the caller then
    // closes that connection and calls leave().
    void received(int phone, ByteView bytes);
    void leave(int phone);
    std::size_t phones() const noexcept { return members_.size(); }

private:
    class Member;
    MeshAirMedium& air_;
    std::size_t window_;
    int next_ = 0;
    std::map<int, std::unique_ptr<Member>> members_;
};

}  // namespace qel
