#pragma once

// The LAN link's screen model on the main thread: owns the device's store,
// its one link and the reception with its listener; turns the link's events
// into published state and the screen's buttons into link operations.

#include "QELChatUI/Lan/ClassicLanPlace.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicLanDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root view")
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString peerID READ peerID NOTIFY changed)
    Q_PROPERTY(QString peerFingerprint READ peerFingerprint NOTIFY changed)
    Q_PROPERTY(QString ownFingerprint READ ownFingerprint NOTIFY changed)
    Q_PROPERTY(QString card READ card NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool accepting READ accepting NOTIFY changed)
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(bool incoming READ incoming NOTIFY changed)

public:
    enum class Stage { idle, connecting, verify, waitingPeer, secure, renewing };
    Q_ENUM(Stage)

    static constexpr const char* keyUnavailable =
        "Ключ этого устройства для локальной сети недоступен. Разблокируйте устройство и откройте экран снова.";
    static constexpr int qrScale = 6;

    explicit ClassicLanDesk(std::shared_ptr<ClassicLanPlace> place = std::make_shared<ClassicLanSystemPlace>(),
                            QObject* parent = nullptr);
    // Puts another place in the first one's stead, for a desk made with
    // its window (the client view's) that a test gives substitutes; only
    // before the desk first started.
    void usePlace(std::shared_ptr<ClassicLanPlace> place);

    QString host() const { return host_; }
    void setHost(const QString& host);
    QString port() const { return port_; }
    void setPort(const QString& port);
    Stage stage() const noexcept { return stage_; }
    // Empty when there is nothing to say.
    QString status() const { return status_; }
    void setStatus(const QString& status);
    QString peerID() const { return peerID_; }
    QString peerFingerprint() const { return peerFingerprint_; }
    QString ownFingerprint() const { return ownFingerprint_; }
    QString card() const { return card_; }
    bool sending() const noexcept { return sending_; }
    bool accepting() const noexcept { return accepting_; }
    bool listening() const noexcept { return listening_; }
    // Empty when this device has no Wi-Fi IPv4 address.
    QString address() const { return address_; }
    bool incoming() const noexcept { return incoming_; }
    const std::vector<LanRecord>& records() const noexcept { return records_; }
    const std::optional<LanTransferView>& transfer() const noexcept { return transfer_; }
    const std::shared_ptr<LanStore>& store() const noexcept { return store_; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setForeground(bool active);
    Q_INVOKABLE void setScreen(bool open);
    Q_INVOKABLE void setAccepting(bool on);
    Q_INVOKABLE void connect();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void disconnect();
    // `done` gets whether the link took the text; never called for a send
    // refused because another one is under way.
    void send(const QString& text, std::function<void(bool)> done);
    void offerFile(const std::filesystem::path& file);
    Q_INVOKABLE void acceptFile();
    Q_INVOKABLE void rejectFile();
    Q_INVOKABLE void cancelFile();
    // The card as a QR code (correction level M, 6 pixels a module), or a
    // null image while there is no card.
    QImage qrImage() const;

    // The trimmed port text read as a port: digits with an optional "+", 1...65535.
    static std::optional<std::uint16_t> portNumber(const QString& text);

Q_SIGNALS:
    void changed();
    void recordsChanged();
    void transferChanged();

private:
    void refreshAddress();
    void applyReception();
    void listenerFailed();
    void receive(const LanEvent& event);
    void reload();
    template <class Operation, class Failed>
    void run(Operation operation, Failed failed);

    std::shared_ptr<ClassicLanPlace> place_;
    QString host_;
    QString port_;
    Stage stage_ = Stage::idle;
    QString status_;
    std::vector<LanRecord> records_;
    QString peerID_;
    QString peerFingerprint_;
    QString ownFingerprint_;
    QString card_;
    bool sending_ = false;
    std::optional<LanTransferView> transfer_;
    bool accepting_ = false;
    bool listening_ = false;
    QString address_;
    bool incoming_ = false;

    std::shared_ptr<LanStore> store_;
    std::shared_ptr<LanLink> link_;
    std::shared_ptr<LanReception> reception_;
    QString ownID_;
    bool foreground_ = true;
    bool screenOpen_ = false;
};

}  // namespace qel
