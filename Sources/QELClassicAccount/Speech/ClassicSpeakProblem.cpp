/*
 * Translates failures of reading aloud into three forms: a reason of this class, a Russian
 * sentence for the user and a short name for code. A failure of the shared connection code enters
 * through shared(), which picks the matching reason and keeps a status code where there is one.
 * The service then throws the result, and text() or what() reads the stored reason and code
 * without changing them. A new reason needs a case in both of those switches, or it falls through
 * to their last lines.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"

namespace qel {

ClassicSpeakProblem ClassicSpeakProblem::shared(const ClassicTranscriptProblem& problem) noexcept {
    using From = ClassicTranscriptProblem::Reason;
    switch (problem.reason()) {
    // redirect and status go through the factories because they alone carry a code; the public
    // constructor leaves it at 0.
    case From::redirect: return redirect(problem.statusCode());
    case From::status: return status(problem.statusCode());
    case From::unavailable: return ClassicSpeakProblem(Reason::unavailable);
    case From::signedOut: return ClassicSpeakProblem(Reason::signedOut);
    case From::ticket: return ClassicSpeakProblem(Reason::ticket);
    case From::badTicket: return ClassicSpeakProblem(Reason::badTicket);
    case From::noService: return ClassicSpeakProblem(Reason::noService);
    case From::certificate: return ClassicSpeakProblem(Reason::certificate);
    case From::pin: return ClassicSpeakProblem(Reason::pin);
    case From::secure: return ClassicSpeakProblem(Reason::secure);
    case From::late: return ClassicSpeakProblem(Reason::late);
    case From::broken: return ClassicSpeakProblem(Reason::broken);
    case From::badAnswer: return ClassicSpeakProblem(Reason::badAnswer);
    case From::cancelled: return ClassicSpeakProblem(Reason::cancelled);
    // Speaking has no reason of its own for this one, so it is folded into badAnswer.
    case From::longText: return ClassicSpeakProblem(Reason::badAnswer);
    // tooLong is deliberately not paired with the reason of the same name here: that one tells the
    // user that a text part is over 1000 characters, which would be wrong for a failure of the
    // other class.
    case From::tooLong:
    case From::tooLarge:
    case From::notVoice:
    case From::tooShort: return ClassicSpeakProblem(Reason::broken);
    }
    // Reached only for a value outside the listed cases. With no default label, a compiler can
    // warn when an enumerator is added and not mapped.
    return ClassicSpeakProblem(Reason::broken);
}

std::string ClassicSpeakProblem::text() const {
    switch (reason_) {
    case Reason::redirect:
        return "Сервер озвучки ответил перенаправлением (код " + std::to_string(status_) +
               ") — второй запрос не отправлен.";
    case Reason::status:
        // Codes with advice of their own get a fixed sentence, the rest show the number: 429 says
        // the service is busy, while 500 ends in "(код 500)".
        switch (status_) {
        case 400: return "Сервер озвучки не принял запрос.";
        case 401: return "Пропуск озвучки не принят. Нажмите ещё раз.";
        case 404: return "Этот голос больше недоступен. Выберите другой голос.";
        case 411: return "Сервер озвучки не получил размер запроса.";
        case 413: return "Текст слишком большой для озвучки.";
        case 415: return "Сервер озвучки не принял формат запроса.";
        case 422: return "Сервер не смог озвучить этот текст.";
        case 429: return "Озвучка занята, попробуйте позже.";
        case 503: return "Озвучка временно недоступна, попробуйте позже.";
        default: return "Сервер озвучки ответил ошибкой (код " + std::to_string(status_) + ").";
        }
    case Reason::unavailable: return "Озвучка пока недоступна.";
    case Reason::signedOut: return "Войдите в учётную запись QEL — без неё озвучка недоступна.";
    // Sentences ending in "текст не отправлен" are a promise to the user, so they belong to
    // reasons that arise before the request is written. late, broken and badAnswer leave the
    // question open.
    case Reason::ticket: return "Пропуск озвучки не получен — текст не отправлен.";
    case Reason::badTicket: return "Сервер QEL выдал негодный пропуск озвучки — текст не отправлен.";
    case Reason::noService: return "Нет связи с сервером озвучки — текст не отправлен.";
    case Reason::certificate: return "Сертификат сервера озвучки не прошёл проверку — текст не отправлен.";
    case Reason::pin: return "Ключ сервера озвучки не совпал с закреплённым в QEL — текст не отправлен.";
    case Reason::secure: return "Защищённое соединение с сервером озвучки не установилось — текст не отправлен.";
    case Reason::late: return "Сервер озвучки не ответил вовремя.";
    case Reason::broken: return "Связь с сервером озвучки прервалась.";
    case Reason::badAnswer: return "Сервер озвучки вернул непонятный ответ.";
    case Reason::cancelled: return "Озвучка отменена.";
    case Reason::empty: return "Нечего озвучивать: в сообщении нет текста.";
    // The 1000 is written out in the sentence and has to follow the limit on the spoken text.
    // speakBody() also uses this reason for a body over bodyMax.
    case Reason::tooLong: return "Часть текста для озвучки длиннее 1000 знаков. Текст не отправлен.";
    case Reason::noVoice: return "Выберите голос озвучки.";
    case Reason::busy: return "Озвучка недоступна во время звонка, записи голосового, диктовки и пробы фона.";
    }
    return "Связь с сервером озвучки прервалась.";
}

const char* ClassicSpeakProblem::what() const noexcept {
    // Returns string literals, so nothing is allocated under noexcept and the pointer stays good
    // after the exception is gone.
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
    case Reason::cancelled: return "cancelled";
    case Reason::empty: return "empty";
    case Reason::tooLong: return "tooLong";
    case Reason::noVoice: return "noVoice";
    case Reason::busy: return "busy";
    }
    return "unknown";
}

}  // namespace qel
