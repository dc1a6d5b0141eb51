#pragma once

// Keeps the screen awake while the root view's rule says so. It remembers
// whether it holds the screen and tells the system only when that changes;
// destroying it while holding gives the screen back. In QML the root view
// binds `held` to its rule.

#include "QELChatUI/ScreenAwake/ClassicAwakeSystem.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qel {

class ClassicScreenAwake : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool held READ held WRITE hold NOTIFY heldChanged)
    Q_PROPERTY(SystemState systemState READ systemState NOTIFY systemStateChanged)

public:
    enum class SystemState { Unavailable, Released, Holding, Failed };
    Q_ENUM(SystemState)

    // The screen saver of the session bus (ScreenSaverAwake).
    explicit ClassicScreenAwake(QObject* parent = nullptr);
    explicit ClassicScreenAwake(std::shared_ptr<ClassicAwakeSystem> system, QObject* parent = nullptr);
    ~ClassicScreenAwake() override;

    bool held() const noexcept { return held_; }
    // Nothing happens when `value` is already held; otherwise the system is
    // told once.
    void hold(bool value);
    Q_INVOKABLE void release() { hold(false); }
    SystemState systemState() const;

Q_SIGNALS:
    void heldChanged();
    void systemStateChanged();

private:
    std::shared_ptr<ClassicAwakeSystem> system_;
    bool held_ = false;
};

}  // namespace qel
