#pragma once

#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELClassicMessaging/Mesh/Node/MeshDeskCore.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string_view>

namespace qel {

// The screen model of the Bluetooth mesh: the process's one node, the
// account that owns it with that owner's "enabled" and "relay" switches,
// and the text of the last failed action. Main thread only. The node's
// published state is mirrored as properties; every change of it emits
// nodeChanged, every change of owner, relay or error deskChanged.
class ClassicMeshDeskView : public QObject, public ClassicMeshDesk {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClassicMeshDesk)
    QML_UNCREATABLE("made by the client model")
    Q_PROPERTY(bool enabled READ enabled NOTIFY nodeChanged)
    Q_PROPERTY(QString status READ status NOTIFY nodeChanged)
    Q_PROPERTY(int neighbors READ neighbors NOTIFY nodeChanged)
    Q_PROPERTY(QString sas READ sas NOTIFY nodeChanged)
    Q_PROPERTY(bool hasSas READ hasSas NOTIFY nodeChanged)
    Q_PROPERTY(QString invitation READ invitation NOTIFY nodeChanged)
    Q_PROPERTY(bool hasInvitation READ hasInvitation NOTIFY nodeChanged)
    Q_PROPERTY(bool pairing READ pairing NOTIFY nodeChanged)
    Q_PROPERTY(bool relay READ relay NOTIFY deskChanged)
    Q_PROPERTY(bool hasOwner READ hasOwner NOTIFY deskChanged)
    Q_PROPERTY(QString error READ error NOTIFY deskChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY deskChanged)

public:
    // What the desk runs on. The parts are destroyed node first, then the
    // radio, the platform and the loop; parts left empty belong to the
    // caller and must outlive the desk.
    struct Setup {
        std::unique_ptr<MeshLoop> loop;
        std::unique_ptr<MeshGatt> gatt;
        std::unique_ptr<ClassicMeshRadio> radio;
        std::unique_ptr<MeshNode> node;
        std::unique_ptr<MeshDeskPreferences> preferences;
    };

    explicit ClassicMeshDeskView(Setup setup, QObject* parent = nullptr);
    ~ClassicMeshDeskView() override;

    // The production desk: the Qt main-thread loop, the simulated radio
    // platform reached through the qel-air socket, the sealed store under
    // $XDG_DATA_HOME/qel/QELMesh with its key in the system keychain under
    // `keychainPrefix` + ".mesh", and the application's preferences.
    static std::shared_ptr<ClassicMeshDeskView> system(const std::string& keychainPrefix);

    // ClassicMeshDesk
    void stopNode() override;
    void clearOwner() override;
    void attach(const ClassicMeshOwner& owner) override;

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void setRelay(bool on);
    // Runs one user action, clearing the error first and showing the text
    // of what it throws.
    void run(const std::function<void()>& action);

    MeshNode& node() noexcept { return *node_; }
    const MeshDeskCore& core() const noexcept { return *core_; }

    bool enabled() const { return node_->enabled(); }
    QString status() const { return QString::fromStdString(node_->status()); }
    int neighbors() const { return node_->neighbors(); }
    QString sas() const {
        if (!node_->sas()) return QString();
        const std::string_view code = node_->sas()->view();
        return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
    }
    bool hasSas() const { return node_->sas().has_value(); }
    QString invitation() const {
        return node_->invitation() ? QString::fromStdString(*node_->invitation()) : QString();
    }
    bool hasInvitation() const { return node_->invitation().has_value(); }
    bool pairing() const { return node_->pairing(); }
    bool relay() const { return core_->relay(); }
    bool hasOwner() const override { return core_->owner().has_value(); }
    QString error() const { return core_->error() ? QString::fromStdString(*core_->error()) : QString(); }
    bool hasError() const { return core_->error().has_value(); }

Q_SIGNALS:
    void nodeChanged();
    void deskChanged();

private:
    std::unique_ptr<MeshLoop> loop_;
    std::unique_ptr<MeshGatt> gatt_;
    std::unique_ptr<ClassicMeshRadio> radio_;
    std::unique_ptr<MeshNode> node_;
    std::unique_ptr<MeshDeskPreferences> preferences_;
    std::unique_ptr<MeshDeskCore> core_;
};

}  // namespace qel
