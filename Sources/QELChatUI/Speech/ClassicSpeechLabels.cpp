/*
 * Turns a fixed key name into the Russian text shown on the speech screens, by handing one
 * constant table to the shared labelOf lookup.
 */
#include "QELChatUI/Speech/ClassicSpeechLabels.h"

#include "QELChatUI/Shell/ClassicLabels.h"

namespace qel {
namespace {

// Keys are matched as strings at run time, so a key renamed here but not at its callers still
// compiles and shows up only as an empty text.
constexpr ClassicLabel labels[] = {
    {"voiceSetting", "Голос озвучки"},
    {"about", "О программе"},
    {"dictationTitle", "Надиктовать текст?"},
    {"continue", "Продолжить"},
    {"cancel", "Отмена"},
    {"close", "Закрыть"},
    {"speakTitle", "Озвучить текст?"},
    {"speakInstruction", "Выберите голос и нажмите «Озвучить»."},
    {"speak", "Озвучить"},
    {"preparing", "Готовим озвучку…"},
    {"playing", "Озвучивается…"},
    {"stop", "Остановить"},
    {"showVoices", "Показать голоса"},
    {"loadingVoices", "Загружаем голоса…"},
    {"noVoices", "Сервер не назвал ни одного голоса."},
    {"retry", "Повторить"},
    {"transcriptTitle", "Показать текст голосового?"},
    {"transcriptSend", "Отправить на распознавание"},
    {"showText", "Показать текст"},
    {"recognising", "Распознаём…"},
    {"hideText", "Скрыть текст"},
};

}  // namespace

QString ClassicSpeechLabels::label(const QString& key) { return labelOf(labels, key); }

}  // namespace qel
