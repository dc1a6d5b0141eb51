#pragma once

#include "QELClassicMessaging/Mesh/Radio/MeshAirClient.h"

#include <QString>

#include <memory>

class QLocalSocket;

namespace qel {

// The app's stream to the qel-air medium: a Unix socket read on the main
// thread, each arrival fed to the platform client; a malformed stream or a
// medium that goes away ends the radio.
class ClassicMeshAirSocket final : public MeshAirPipe {
public:
    // Connects at once; without a medium listening, or with one that runs
    // as another user than `owner`, the pipe stays down (an empty path
    // names no medium).
    ClassicMeshAirSocket(const QString& path, unsigned owner);
    ~ClassicMeshAirSocket() override;
    ClassicMeshAirSocket(const ClassicMeshAirSocket&) = delete;
    ClassicMeshAirSocket& operator=(const ClassicMeshAirSocket&) = delete;

    void setClient(MeshAirClient* client) { client_ = client; }
    bool up() const override;
    void write(const Bytes& bytes) override;

private:
    void readable();
    void gone();

    std::unique_ptr<QLocalSocket> socket_;
    MeshAirClient* client_ = nullptr;
    bool lost_ = false;
};

}  // namespace qel
