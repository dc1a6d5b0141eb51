/*
 * Maps keys to fixed Russian texts through a compile-time table that labelOf searches; label() has
 * no code per key, so a new text needs only a row.
 */
#include "QELChatUI/Notes/ClassicNoteLabels.h"

#include "QELChatUI/Shell/ClassicLabels.h"

namespace qel {
namespace {

constexpr ClassicLabel labels[] = {
    {"voiceNote", "Голосовое"},
    {"place", "Место в записи"},
    {"series", "Слушать подряд"},
    {"resume", "Продолжить"},
    {"restart", "Сначала"},
    {"delete", "Удалить"},
    {"stop", "Остановить"},
    {"send", "Отправить"},
    {"hide", "Скрыть"},
};

}  // namespace

QString ClassicNoteLabels::label(const QString& key) { return labelOf(labels, key); }

}  // namespace qel
