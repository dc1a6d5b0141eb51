/*
 * Compares the two kinds of speech problem as plain values, with no host or account involved. A
 * transcript problem carries a reason, a status code and a sent flag, and equality looks at all
 * three; a speak problem is built without the flag. The tests fix the text a user reads for each
 * speak problem and the way transcript problems from the shared connection code become speak
 * problems.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using Problem = ClassicTranscriptProblem;
using Reason = Problem::Reason;

// The list is chosen so that its members differ from one another by as little as one part: 301 and
// 302 by the code, a redirect and a status 301 by the kind, and the two badAnswer entries by the
// sent flag alone.
TEST(SpeechProblem, EqualWhenReasonStatusAndSentAgree) {
    const std::vector<Problem> distinct = {
        Problem::redirect(301, false), Problem::redirect(302, false), Problem::redirect(301, true),
        Problem::status(301, false),   Problem::status(500, false),   Problem(Reason::badAnswer, false),
        Problem(Reason::badAnswer, true), Problem(Reason::broken, true),
    };
    // Goes through all 64 ordered pairs, so it covers each value against itself and both
    // directions of each comparison.
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            EXPECT_EQ(distinct[i] == distinct[j], i == j);
        }
    }
    EXPECT_EQ(Problem::status(503, true).statusCode(), 503);
    // A problem that did not come from an HTTP status reports 0 as its code.
    EXPECT_EQ(Problem(Reason::late, true).statusCode(), 0);
}


using Speak = ClassicSpeakProblem;
using SpeakReason = Speak::Reason;

// The wording is compared letter for letter, so a change of text has to be made here too. Statuses
// with a meaning of their own get their own sentence; others, such as 418 and 500, share one
// sentence with the code put in, and a redirect names its code as well. Failures before the
// request goes out, such as a wrong pin or a missing ticket, also tell the user that the text was
// not sent.
TEST(SpeakProblem, Texts) {
    const std::vector<std::pair<Speak, std::string>> texts = {
        {Speak::redirect(302), "Сервер озвучки ответил перенаправлением (код 302) — второй запрос не отправлен."},
        {Speak::status(400), "Сервер озвучки не принял запрос."},
        {Speak::status(401), "Пропуск озвучки не принят. Нажмите ещё раз."},
        {Speak::status(404), "Этот голос больше недоступен. Выберите другой голос."},
        {Speak::status(411), "Сервер озвучки не получил размер запроса."},
        {Speak::status(413), "Текст слишком большой для озвучки."},
        {Speak::status(415), "Сервер озвучки не принял формат запроса."},
        {Speak::status(422), "Сервер не смог озвучить этот текст."},
        {Speak::status(429), "Озвучка занята, попробуйте позже."},
        {Speak::status(503), "Озвучка временно недоступна, попробуйте позже."},
        {Speak::status(418), "Сервер озвучки ответил ошибкой (код 418)."},
        {Speak::status(500), "Сервер озвучки ответил ошибкой (код 500)."},
        {Speak(SpeakReason::unavailable), "Озвучка пока недоступна."},
        {Speak(SpeakReason::signedOut), "Войдите в учётную запись QEL — без неё озвучка недоступна."},
        {Speak(SpeakReason::ticket), "Пропуск озвучки не получен — текст не отправлен."},
        {Speak(SpeakReason::badTicket), "Сервер QEL выдал негодный пропуск озвучки — текст не отправлен."},
        {Speak(SpeakReason::noService), "Нет связи с сервером озвучки — текст не отправлен."},
        {Speak(SpeakReason::certificate), "Сертификат сервера озвучки не прошёл проверку — текст не отправлен."},
        {Speak(SpeakReason::pin), "Ключ сервера озвучки не совпал с закреплённым в QEL — текст не отправлен."},
        {Speak(SpeakReason::secure), "Защищённое соединение с сервером озвучки не установилось — текст не отправлен."},
        {Speak(SpeakReason::late), "Сервер озвучки не ответил вовремя."},
        {Speak(SpeakReason::broken), "Связь с сервером озвучки прервалась."},
        {Speak(SpeakReason::badAnswer), "Сервер озвучки вернул непонятный ответ."},
        {Speak(SpeakReason::cancelled), "Озвучка отменена."},
        {Speak(SpeakReason::empty), "Нечего озвучивать: в сообщении нет текста."},
        {Speak(SpeakReason::tooLong), "Часть текста для озвучки длиннее 1000 знаков. Текст не отправлен."},
        {Speak(SpeakReason::noVoice), "Выберите голос озвучки."},
        {Speak(SpeakReason::busy), "Озвучка недоступна во время звонка, записи голосового, диктовки и пробы фона."},
    };
    for (const auto& [problem, text] : texts) {
        // Names the failing row by what(), while the check below is on text(), the wording for the
        // user.
        SCOPED_TRACE(problem.what());
        EXPECT_EQ(problem.text(), text);
    }
    EXPECT_EQ(Speak::status(500), Speak::status(500));
    EXPECT_FALSE(Speak::status(500) == Speak::status(503));
    // The same number as a redirect and as a status makes two different problems.
    EXPECT_FALSE(Speak::status(500) == Speak::redirect(500));
}

// Redirects and statuses keep their code, and the sent flag is dropped: a redirect 307 with sent
// true equals a plain redirect 307. Reasons that concern only dictation have no counterpart, so
// longText becomes badAnswer, while tooLong, tooLarge, notVoice and tooShort become broken. The
// transcript's tooLong must not turn into the speak problem of the same name, which tells the user
// that a piece of text is over 1000 characters.
TEST(SpeakProblem, FromTheSpeechRoad) {
    const std::vector<std::pair<Problem, Speak>> cases = {
        {Problem::redirect(307, true), Speak::redirect(307)},
        {Problem::status(429, false), Speak::status(429)},
        {Problem(Reason::unavailable), Speak(SpeakReason::unavailable)},
        {Problem(Reason::signedOut), Speak(SpeakReason::signedOut)},
        {Problem(Reason::ticket), Speak(SpeakReason::ticket)},
        {Problem(Reason::badTicket), Speak(SpeakReason::badTicket)},
        {Problem(Reason::noService), Speak(SpeakReason::noService)},
        {Problem(Reason::certificate), Speak(SpeakReason::certificate)},
        {Problem(Reason::pin), Speak(SpeakReason::pin)},
        {Problem(Reason::secure), Speak(SpeakReason::secure)},
        {Problem(Reason::late, true), Speak(SpeakReason::late)},
        {Problem(Reason::broken, true), Speak(SpeakReason::broken)},
        {Problem(Reason::badAnswer, true), Speak(SpeakReason::badAnswer)},
        {Problem(Reason::longText, true), Speak(SpeakReason::badAnswer)},
        {Problem(Reason::cancelled), Speak(SpeakReason::cancelled)},
        {Problem(Reason::tooLong), Speak(SpeakReason::broken)},
        {Problem(Reason::tooLarge), Speak(SpeakReason::broken)},
        {Problem(Reason::notVoice), Speak(SpeakReason::broken)},
        {Problem(Reason::tooShort), Speak(SpeakReason::broken)},
    };
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(from.what());
        // The reasons empty, noVoice and busy are not reached from any row; on the speaking side
        // they have to be raised directly.
        EXPECT_EQ(Speak::shared(from), to);
    }
}

}  // namespace
}  // namespace qel
