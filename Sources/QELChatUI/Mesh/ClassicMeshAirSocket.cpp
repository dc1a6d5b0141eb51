#include "QELChatUI/Mesh/ClassicMeshAirSocket.h"

#include <QLocalSocket>

namespace qel {

ClassicMeshAirSocket::ClassicMeshAirSocket(const QString& path, unsigned owner)
    : socket_(std::make_unique<QLocalSocket>()) {
    if (path.isEmpty()) {
        lost_ = true;
        return;
    }
    QObject::connect(socket_.get(), &QLocalSocket::readyRead, socket_.get(), [this] { readable(); });
    QObject::connect(socket_.get(), &QLocalSocket::disconnected, socket_.get(), [this] { gone(); });
    socket_->connectToServer(path);
    // A local socket connects at once or not at all. Whoever listens must
    // be this user's own medium: another user's process that took the name
    // would hear every piece the radio sends.
    if (!socket_->waitForConnected(500)) {
        lost_ = true;
    } else if (!MeshAirWire::peerRunsAs(static_cast<int>(socket_->socketDescriptor()), owner)) {
        lost_ = true;
        socket_->abort();
    }
}

ClassicMeshAirSocket::~ClassicMeshAirSocket() {
    client_ = nullptr;
    QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
    socket_->abort();
}

bool ClassicMeshAirSocket::up() const { return !lost_ && socket_->state() == QLocalSocket::ConnectedState; }

void ClassicMeshAirSocket::write(const Bytes& bytes) {
    if (!up()) return;
    socket_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void ClassicMeshAirSocket::readable() {
    const QByteArray data = socket_->readAll();
    if (lost_ || !client_) return;
    try {
        client_->received(ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                   static_cast<std::size_t>(data.size())));
    } catch (const MeshAirWireError&) {
        socket_->abort();
        gone();
    }
}

void ClassicMeshAirSocket::gone() {
    if (lost_) return;
    lost_ = true;
    if (client_) client_->lost();
}

}  // namespace qel
