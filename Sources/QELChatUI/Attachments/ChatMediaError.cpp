/*
 * Gives each media error code its Russian text, built once when the error is constructed.
 */
#include "QELChatUI/Attachments/ChatMediaError.h"

#include "QELClassicMessaging/Files/ClassicFileLimits.h"

namespace qel {
namespace {

std::string textOf(ChatMediaError::Code code) {
    switch (code) {
    case ChatMediaError::Code::tooLarge:
        // The size is formatted from the limit itself, so the message follows a change of that
        // constant.
        return "Изображение больше " + ClassicFileLimits::shown(ClassicFileLimits::memory) + ".";
    case ChatMediaError::Code::unreadable:
        return "Не удалось прочитать файл.";
    case ChatMediaError::Code::invalidImage:
        return "Не удалось открыть изображение.";
    case ChatMediaError::Code::unavailableCamera:
        return "Камера недоступна.";
    case ChatMediaError::Code::deniedCamera:
        return "Разрешите QEL использовать камеру в настройках устройства.";
    }
    // Reached only by a value outside the listed codes.
    return "Не удалось открыть изображение.";
}

}  // namespace

ChatMediaError::ChatMediaError(Code code) : code_(code), text_(textOf(code)) {}

}  // namespace qel
