/*
 * Turns a speech failure into text for three readers. what() gives a short ASCII reason name,
 * message() gives the Russian sentence for the reason, and text() builds on message() to produce
 * what the user is shown. All three read only the members fixed at construction, so they can be
 * called in any order and repeatedly. A new Reason needs a case in both what() and message(), or
 * it falls through to their closing returns.
 */
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

namespace qel {

const char* ClassicTranscriptProblem::what() const noexcept {
    switch (reason_) {
    case Reason::redirect: return "redirect";
    case Reason::status: return "status";
    case Reason::unavailable: return "unavailable";
    case Reason::signedOut: return "signedOut";
    case Reason::ticket: return "ticket";
    case Reason::badTicket: return "badTicket";
    case Reason::noService: return "noService";
    case Reason::certificate: return "certificate";
    case Reason::pin: return "pin";
    case Reason::secure: return "secure";
    case Reason::late: return "late";
    case Reason::broken: return "broken";
    case Reason::badAnswer: return "badAnswer";
    case Reason::longText: return "longText";
    case Reason::cancelled: return "cancelled";
    case Reason::tooLong: return "tooLong";
    case Reason::tooLarge: return "tooLarge";
    case Reason::notVoice: return "notVoice";
    case Reason::tooShort: return "tooShort";
    }
    // Reached only when reason_ holds a value that no case names. The switch has no default, so a
    // compiler with switch warnings on can point out a newly added reason.
    return "unknown";
}

std::string ClassicTranscriptProblem::message() const {
    const std::string code = std::to_string(status_);
    switch (reason_) {
    case Reason::redirect:
        return "Сервер распознавания ответил перенаправлением (код " + code + ") — второй запрос не отправлен.";
    case Reason::status:
        // Every branch of this inner switch returns, default included, so control cannot run on
        // into the unavailable case below. A status of 500, for example, takes the default and
        // shows the number.
        switch (status_) {
        case 400: return "Сервер распознавания не принял запрос.";
        case 401: return "Пропуск не принят. Нажмите ещё раз.";
        case 411: return "Сервер распознавания не получил размер записи.";
        case 413: return "Запись слишком большая для сервера распознавания.";
        case 415: return "Сервер распознавания не принимает этот формат звука.";
        case 422: return "Сервер не смог разобрать звук записи или запись слишком длинная.";
        case 429: return "Распознаватель занят, попробуйте позже.";
        case 503: return "Служба распознавания временно недоступна, попробуйте позже.";
        default: return "Сервер распознавания ответил ошибкой (код " + code + ").";
        }
    case Reason::unavailable: return "Служба распознавания пока недоступна. Голосовое осталось на устройстве.";
    case Reason::signedOut: return "Войдите в учётную запись QEL — без неё распознавание недоступно.";
    case Reason::ticket: return "Пропуск распознавания не получен — запись не отправлена.";
    case Reason::badTicket: return "Сервер QEL выдал негодный пропуск — запись не отправлена.";
    case Reason::noService: return "Нет связи с сервером распознавания — запись не отправлена.";
    case Reason::certificate:
        return "Сертификат сервера распознавания не прошёл проверку — запись не отправлена.";
    case Reason::pin:
        return "Ключ сервера распознавания не совпал с закреплённым в QEL — запись не отправлена. "
               "Распознавание заработает в новой версии QEL.";
    case Reason::secure:
        return "Защищённое соединение с сервером распознавания не установилось — запись не отправлена.";
    case Reason::late: return "Сервер распознавания не ответил вовремя.";
    case Reason::broken: return "Связь с сервером распознавания прервалась.";
    case Reason::badAnswer: return "Сервер распознавания вернул непонятный ответ.";
    case Reason::longText: return "Сервер распознавания вернул слишком длинный текст — он не показан.";
    case Reason::cancelled: return "Распознавание отменено.";
    // The limits quoted here and under tooLarge are plain text, not computed from a constant, so a
    // changed limit has to be edited here by hand.
    case Reason::tooLong: return "Запись длиннее 5 минут: распознаётся не больше 5 минут. Запись не отправлена.";
    case Reason::tooLarge:
        return "Запись больше предела службы распознавания (9 600 044 байт). Запись не отправлена.";
    case Reason::notVoice: return "Запись не читается как звук WAV — она не отправлена.";
    case Reason::tooShort: return "Слишком короткая диктовка — ничего не отправлено.";
    }
    return "Сервер распознавания вернул непонятный ответ.";
}

std::string ClassicTranscriptProblem::text() const {
    std::string shown = message();
    // The unavailable sentence already says the voice message stayed on the device, so adding the
    // note would contradict it even when sent_ is true.
    if (!sent_ || reason_ == Reason::unavailable) return shown;
    // Dropping the full stop and then adding ". " leaves exactly one, whether or not the sentence
    // ended with it. A sent cancelled problem gives "Распознавание отменено. Запись могла уже
    // дойти до сервера." The stop is a single byte in UTF-8, so pop_back cannot split a letter.
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    shown += ". ";
    shown += sentNote;
    return shown;
}

}  // namespace qel
