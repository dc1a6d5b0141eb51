#pragma once

// The tester screen: the two in-memory self-checks with their states, and
// the desk through which the application hands the screen its panel, its
// trial and its checks. The client view finds the desk on the client model
// and loads the screen the desk names.

#include "DiagnosticPanel.h"
#include "DiagnosticTrial.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

namespace qel {

// The state of one self-check.
struct DiagCheckState {
    enum class Kind { idle, running, passed, failed };
    Kind kind = Kind::idle;
    std::string error;

    std::string text() const;
    friend bool operator==(const DiagCheckState&, const DiagCheckState&) = default;
};

class DiagnosticDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application supplies the diagnostics desk.")

    Q_PROPERTY(QUrl screen READ screen CONSTANT)
    Q_PROPERTY(qel::DiagPanelDesk* panel READ panel CONSTANT)
    Q_PROPERTY(qel::DiagBackgroundTrial* trial READ trial CONSTANT)
    Q_PROPERTY(QString buildLabel READ buildLabel CONSTANT)

public:
    // A check throws on failure; its what() is the text shown.
    using Check = std::function<void()>;
    struct Parts {
        DiagPanelDesk* panel = nullptr;       // outlives the desk
        DiagBackgroundTrial* trial = nullptr; // outlives the desk
        Check ios01;
        Check ios02;
    };

    static const QUrl screenSource;

    explicit DiagnosticDesk(Parts parts, QObject* parent = nullptr);

    QUrl screen() const { return screenSource; }
    DiagPanelDesk* panel() const { return panel_; }
    DiagBackgroundTrial* trial() const { return trial_; }
    QString buildLabel() const;
    // The build line of the screen: the build label, except that a build
    // given no number says so in words rather than with a "?".
    static std::string buildLine(const std::optional<std::string>& build);
    const Check& ios01() const noexcept { return ios01_; }
    const Check& ios02() const noexcept { return ios02_; }

private:
    QPointer<DiagPanelDesk> panel_;
    QPointer<DiagBackgroundTrial> trial_;
    Check ios01_;
    Check ios02_;
};

// The screen's own state, made with the screen: both checks start idle.
class DiagnosticsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qel::DiagnosticDesk* desk READ desk WRITE setDesk NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString ios02Text READ ios02Text NOTIFY changed)
    Q_PROPERTY(bool ios02Running READ ios02Running NOTIFY changed)
    // The client model the screen is shown for: whether the app is
    // connected to its server follows its `online` (offline without one),
    // and so does the line that says so under the build.
    Q_PROPERTY(QObject* client READ client WRITE setClient NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY changed)
    Q_PROPERTY(QString connectionName READ connectionName NOTIFY changed)

public:
    using QObject::QObject;

    DiagnosticDesk* desk() const { return desk_; }
    void setDesk(DiagnosticDesk* desk);
    const DiagCheckState& state() const noexcept { return state_; }
    const DiagCheckState& ios02() const noexcept { return ios02_; }
    QString stateText() const { return QString::fromStdString(state_.text()); }
    bool running() const noexcept { return running_; }
    QString ios02Text() const { return QString::fromStdString(ios02_.text()); }
    bool ios02Running() const noexcept { return ios02Running_; }
    QObject* client() const { return client_; }
    void setClient(QObject* client);
    bool online() const noexcept { return online_; }
    // "Подключено" while online, else "⊘ Не подключено"; the name read
    // aloud is the same words without the mark. The checks themselves never
    // reach the server either way.
    QString connectionText() const;
    QString connectionName() const;

    // Shows "Выполняется…", lets the screen draw it, then runs the check on
    // the main thread. Nothing while that check runs.
    Q_INVOKABLE void check();
    Q_INVOKABLE void checkIOS02();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void readOnline();

private:
    void run(DiagCheckState& state, bool& running, const DiagnosticDesk::Check& (DiagnosticDesk::*which)() const);

    QPointer<DiagnosticDesk> desk_;
    DiagCheckState state_;
    bool running_ = false;
    DiagCheckState ios02_;
    bool ios02Running_ = false;
    QPointer<QObject> client_;
    QMetaObject::Connection onlineWatch_;
    bool online_ = false;
};

}  // namespace qel
