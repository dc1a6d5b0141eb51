/*
 * Turns an attachment failure code, and for some codes a number, into an exception holding its
 * finished user text. The constructor drops numbers that the code does not use and then builds the
 * text once, so what() and text() only read a stored string. Equality compares code and number,
 * which is enough because the text is built from those two.
 */
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include "QELClassicMessaging/Files/ClassicFileLimits.h"

namespace qel {

namespace {

std::string textOf(ClassicAttachmentError::Code code, std::int64_t value) {
    using Code = ClassicAttachmentError::Code;
    // The in-memory limit comes from ClassicFileLimits, not from the caller's value, so tooLarge
    // and notInMemory need no number.
    const std::string memory = ClassicFileLimits::shown(ClassicFileLimits::memory);
    switch (code) {
    case Code::encryptedSize: return "Файл больше " + ClassicFileLimits::shown(value) + " — это предел сервера.";
    case Code::overServer:
        return "Файл больше " + ClassicFileLimits::shown(value) + " — это больше предела сервера, скачать его нельзя.";
    case Code::limited: return "Сервер ограничил загрузку. Повторите через " + std::to_string(value) + " с.";
    case Code::tooLarge: return "Файл больше " + memory + " так не отправить — выберите его через «Выбрать файл».";
    case Code::notInMemory: return "Файл больше " + memory + " — откройте его кнопкой «Открыть» или «Сохранить в…».";
    case Code::serverLimitChanged: return "Предел сервера изменился: файл больше допустимого.";
    case Code::serverFull: return "На сервере нет места или исчерпана дневная норма. Попробуйте позже.";
    case Code::damaged: return "Файл повреждён. Копия не сохранена.";
    case Code::unavailable: return "Файл больше недоступен на сервере.";
    case Code::noRoom: return "Недостаточно места на устройстве.";
    case Code::busy: return "Дождитесь окончания загрузки файла.";
    case Code::network: return "Загрузка прервалась. Проверьте связь и повторите.";
    case Code::unreadable: return "Не удалось прочитать файл.";
    case Code::unwritable: return "Не удалось записать файл.";
    }
    // The switch has no default, so this line serves only a value outside the enumeration and
    // keeps the text from being empty.
    return "Файл повреждён. Копия не сохранена.";
}

bool carriesValue(ClassicAttachmentError::Code code) {
    using Code = ClassicAttachmentError::Code;
    // A new code whose text shows a number must be added here as well, or its text will show 0.
    return code == Code::encryptedSize || code == Code::overServer || code == Code::limited;
}

}  // namespace

// The text is built from value_, not from the argument, so value_ has to stay declared before
// text_. For example, busy given 5 stores 0 and equals a plain busy, while limited given 5 keeps 5
// and shows it as seconds.
ClassicAttachmentError::ClassicAttachmentError(Code code, std::int64_t value)
    : code_(code), value_(carriesValue(code) ? value : 0), text_(textOf(code, value_)) {}

}  // namespace qel
