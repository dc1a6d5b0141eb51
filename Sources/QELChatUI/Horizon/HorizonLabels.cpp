/*
 * Looks up the wording of the My data screen and its sound sheet by key in one constant table. It
 * keeps no state, so the order of calls does not matter.
 */
#include "QELChatUI/Horizon/HorizonLabels.h"

#include "QELChatUI/Shell/ClassicLabels.h"

namespace qel {
namespace {

// Keys are compared at run time, so a renamed key still builds but leaves callers of the old name
// without their text. The 15 seconds in "back" and "forward" are plain words: the real jump is
// HorizonPlayer's own skip constant, and the two must be changed together.
constexpr ClassicLabel labels[] = {
    {"menu", "Добавить и действия"},
    {"forgetText", "Забыть код на этом устройстве? Без кода облако здесь не открыть. Сам код должен быть сохранён у вас."},
    {"forget", "Забыть"},
    {"cancel", "Отмена"},
    {"checkTitle", "Перед первым «Убрать с устройства» введите код облака целиком"},
    {"checkDetail", "Так QEL проверяет, что код записан у вас верно: после этого файл останется только в облаке, а без кода его не открыть. На этом устройстве код больше не спросят."},
    {"checkCode", "Код облака (QELC1-…)"},
    {"checkConfirm", "Проверить и убрать"},
    {"gateTitle", "Откройте облако один раз"},
    {"gateDetail", "Ключ облака хранится в защищённом хранилище этого устройства, пока вы не выйдете из учётной записи."},
    {"code", "Личный код облака"},
    {"enter", "Открыть облако"},
    {"retry", "Повторить"},
    {"title", "Мои данные"},
    {"previous", "Предыдущая запись"},
    {"back", "Назад на 15 секунд"},
    {"forward", "Вперёд на 15 секунд"},
    {"next", "Следующая запись"},
    {"speed", "Скорость"},
};

}  // namespace

QString HorizonLabels::label(const QString& key) { return labelOf(labels, key); }

}  // namespace qel
