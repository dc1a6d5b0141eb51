/*
 * Drives the tester screen's two self-checks and its connection line. A check moves its state from
 * running to passed or failed, with the exception's text as the error, and the single changed
 * signal makes the bound properties be read again. The desk supplies the check functions, and the
 * client model is watched by property name alone, so it needs no particular class.
 */
#include "DiagnosticScreen.h"

#include "QELChatUI/BuildLabel/QELBuildLabel.h"
#include "QELClassicAccount/QELBuild.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace qel {

std::string DiagCheckState::text() const {
    switch (kind) {
    case Kind::idle: return "Ещё не выполнена";
    case Kind::running: return "Выполняется…";
    case Kind::passed: return "Пройдена";
    case Kind::failed: return "Ошибка: " + error;
    }
    return {};
}

const QUrl DiagnosticDesk::screenSource{QStringLiteral("qrc:/qt/qml/QEL/Diagnostics/Qml/DiagnosticsScreenView.qml")};

DiagnosticDesk::DiagnosticDesk(Parts parts, QObject* parent)
    : QObject(parent), panel_(parts.panel), trial_(parts.trial), ios01_(std::move(parts.ios01)),
      ios02_(std::move(parts.ios02)) {}

QString DiagnosticDesk::buildLabel() const { return QString::fromStdString(buildLine(QELBuild::current())); }

std::string DiagnosticDesk::buildLine(const std::optional<std::string>& build) {
    // A missing number and an empty one are treated alike; both get the words in place of a
    // number.
    if (!build || build->empty()) {
        return "QEL " + QELBuildLabel::product() + "_" + QELBuildLabel::client() + ", сборка без номера";
    }
    return QELBuildLabel::text(build);
}

void DiagnosticsScreen::setClient(QObject* client) {
    if (client == client_) return;
    // The old client's signal is dropped first, so that it can no longer trigger readOnline for
    // the new one.
    QObject::disconnect(onlineWatch_);
    client_ = client;
    if (client != nullptr) {
        const QMetaObject* meta = client->metaObject();
        const int online = meta->indexOfProperty("online");
        if (online >= 0 && meta->property(online).hasNotifySignal()) {
            const QMetaObject* own = metaObject();
            // The slot is found by its signature as text, so renaming readOnline means changing
            // this string too. A client whose online has no notify signal is read just once,
            // below.
            onlineWatch_ = QObject::connect(client, meta->property(online).notifySignal(), this,
                                            own->method(own->indexOfSlot("readOnline()")));
        }
    }
    // A client without the property yields an invalid QVariant, which toBool turns into false,
    // that is, offline.
    online_ = client_ != nullptr && client_->property("online").toBool();
    Q_EMIT changed();
}

void DiagnosticsScreen::readOnline() {
    const bool online = client_ != nullptr && client_->property("online").toBool();
    if (online == online_) return;
    online_ = online;
    Q_EMIT changed();
}

QString DiagnosticsScreen::connectionText() const {
    return online_ ? QStringLiteral("Подключено") : QStringLiteral("⊘ Не подключено");
}

QString DiagnosticsScreen::connectionName() const {
    return online_ ? QStringLiteral("Подключено") : QStringLiteral("Не подключено");
}

void DiagnosticsScreen::setDesk(DiagnosticDesk* desk) {
    if (desk_ == desk) return;
    desk_ = desk;
    Q_EMIT changed();
}

void DiagnosticsScreen::check() { run(state_, running_, &DiagnosticDesk::ios01); }

void DiagnosticsScreen::checkIOS02() { run(ios02_, ios02Running_, &DiagnosticDesk::ios02); }

void DiagnosticsScreen::run(DiagCheckState& state, bool& running,
                            const DiagnosticDesk::Check& (DiagnosticDesk::*which)() const) {
    // Each check has its own flag, so a second press is ignored only for the check already under
    // way.
    if (running) return;
    running = true;
    state = DiagCheckState{DiagCheckState::Kind::running, {}};
    Q_EMIT changed();
    // One turn of the event loop first, so that the running state is drawn
    // before the check holds the main thread.
    QTimer::singleShot(0, this, [this, &state, &running, which] {
        // Takes a copy of the function, so it stays alive even if the desk goes away while the
        // check runs. The timer is bound to this, so the captured references to members are not
        // used after the screen is gone.
        DiagnosticDesk::Check check = desk_ ? (desk_.data()->*which)() : DiagnosticDesk::Check();
        try {
            // An empty function, from a missing desk or a desk given none, is shown as "Ошибка:
            // проверка недоступна".
            if (!check) throw std::runtime_error("проверка недоступна");
            check();
            state = DiagCheckState{DiagCheckState::Kind::passed, {}};
        } catch (const std::exception& error) {
            state = DiagCheckState{DiagCheckState::Kind::failed, error.what()};
        } catch (...) {
            state = DiagCheckState{DiagCheckState::Kind::failed, "неизвестная ошибка"};
        }
        running = false;
        Q_EMIT changed();
    });
}

}  // namespace qel
