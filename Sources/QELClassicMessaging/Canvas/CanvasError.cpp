/*
 * Maps the canvas error codes to fixed texts: Russian ones for the user and English ones for
 * cipher failures. All of them are string literals, so nothing is allocated and the results
 * outlive the exception.
 */
#include "QELClassicMessaging/Canvas/CanvasError.h"

namespace qel {

std::string_view CanvasError::text() const noexcept {
    switch (code_) {
    case Code::malformed: return "Некорректные данные общего холста.";
    case Code::unavailable: return "Сервер не поддерживает общий холст.";
    case Code::trust: return "Для общего холста нужны подтверждённые ключи собеседника.";
    case Code::peerSupport:
        return "Собеседник ещё не сообщил о поддержке общего холста. Попросите его отправить сообщение.";
    case Code::expired: return "Приглашение закрыто или истекло.";
    case Code::capacity: return "Достигнут предел общего холста.";
    case Code::interrupted: return "Связь с комнатой прервалась. Можно войти снова.";
    case Code::background: return "Эта версия не поддерживает общий фон холста.";
    case Code::unsupportedObject: return "На холсте есть объект, который эта версия не поддерживает.";
    }
    return {};
}

// A view's data need not end in a zero byte, but each text above views a whole literal, which
// does. A text built at run time or cut from another would break this.
const char* CanvasError::what() const noexcept { return text().data(); }

const char* CanvasCipherError::what() const noexcept {
    return code_ == Code::authentication ? "canvas packet did not authenticate" : "canvas cipher failed";
}

}  // namespace qel
