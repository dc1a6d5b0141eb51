#include "DiagnosticScreen.h"

#include "QELChatUI/BuildLabel/QELBuildLabel.h"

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

QString DiagnosticDesk::buildLabel() const { return QString::fromStdString(QELBuildLabel::current()); }

void DiagnosticsScreen::setDesk(DiagnosticDesk* desk) {
    if (desk_ == desk) return;
    desk_ = desk;
    Q_EMIT changed();
}

void DiagnosticsScreen::check() { run(state_, running_, &DiagnosticDesk::ios01); }

void DiagnosticsScreen::checkIOS02() { run(ios02_, ios02Running_, &DiagnosticDesk::ios02); }

void DiagnosticsScreen::run(DiagCheckState& state, bool& running,
                            const DiagnosticDesk::Check& (DiagnosticDesk::*which)() const) {
    if (running) return;
    running = true;
    state = DiagCheckState{DiagCheckState::Kind::running, {}};
    Q_EMIT changed();
    // One turn of the event loop first, so that the running state is drawn
    // before the check holds the main thread.
    QTimer::singleShot(0, this, [this, &state, &running, which] {
        DiagnosticDesk::Check check = desk_ ? (desk_.data()->*which)() : DiagnosticDesk::Check();
        try {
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
