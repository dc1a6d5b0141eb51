#pragma once

#include "QELClassicMessaging/Mesh/Node/MeshDeskCore.h"
#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The mesh's loop on the Qt main thread: monotonic seconds since the loop
// was made, and single-shot timers that a dropped handle cancels (also from
// inside their own work).
class ClassicMeshQtLoop final : public MeshLoop {
public:
    ClassicMeshQtLoop();
    double now() const override;
    std::shared_ptr<void> after(double delay, std::function<void()> work) override;

private:
    QElapsedTimer clock_;
};

// The desk's two switches per owner in the application's preferences.
// Preferences written by this class read back as text in the ini format;
// "true" and "false" count as a Bool there, anything else does not.
class ClassicMeshSettings final : public MeshDeskPreferences {
public:
    // An empty file means the application's standard preferences.
    explicit ClassicMeshSettings(QString file = {});
    std::optional<bool> readBool(const std::string& key) const override;
    void writeBool(const std::string& key, bool value) override;

private:
    QString file_;
};

}  // namespace qel
