/*
 * Turns an error code into the Russian text for the user through one switch, which what() reuses,
 * so a catch of std::exception sees the same words as the panel.
 */
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"

namespace qel {

std::string_view MeshNodeError::text() const noexcept {
    switch (code_) {
    case Code::storage: return "Не удалось открыть или сохранить защищённые данные Bluetooth.";
    case Code::off: return "Включите «Bluetooth рядом».";
    case Code::code: return "Проверьте код с экрана собеседника.";
    case Code::busy: return "Согласование уже идёт.";
    case Code::duplicate: return "Этот код прислали два устройства. Попросите новое приглашение.";
    case Code::noContact: return "Сначала сверьте коды с этим контактом.";
    case Code::empty: return "Введите сообщение.";
    case Code::size: return "В Bluetooth-сообщении помещается до 1000 знаков и 3000 байт.";
    case Code::full: return "Достигнут предел записей Bluetooth.";
    case Code::historyFull:
        return "История Bluetooth заполнена свежими сообщениями. При заполнении освобождаются завершённые записи "
               "старше 9 суток.";
    case Code::expired: return "Срок приглашения истёк. Попросите новое.";
    case Code::failed: return "Согласование прервалось. Проверьте код и повторите.";
    case Code::paused: return "После трёх неудачных согласований подождите 10 минут.";
    }
    // Reached only if code_ holds a value outside the enum, since each enumerator has its own
    // case.
    return {};
}

// text() returns views of string literals, so this pointer is null-terminated and stays valid
// after the error object is gone.
const char* MeshNodeError::what() const noexcept { return text().data(); }

}  // namespace qel
