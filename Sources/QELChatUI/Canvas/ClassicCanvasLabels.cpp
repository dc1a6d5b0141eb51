/*
 * Keeps the canvas screen's fixed texts in one constant table of keys and texts and answers
 * lookups through the shared labelOf helper, so a new text needs just a new row.
 */
#include "QELChatUI/Canvas/ClassicCanvasLabels.h"

#include "QELChatUI/Shell/ClassicLabels.h"

namespace qel {
namespace {

constexpr ClassicLabel labels[] = {
    {"back", "К переписке"},
    {"title", "Совместный холст"},
    {"close", "Закрыть общий холст"},
    {"field", "Поле общего рисунка"},
    {"signInAgain", "Войти снова"},
    {"decline", "Отклонить"},
    {"confirmKey", "Подтвердить ключ и добавить контакт"},
    {"checkKey", "Проверить ключ контакта"},
    {"cancel", "Отмена"},
};

}  // namespace

QString ClassicCanvasLabels::label(const QString& key) { return labelOf(labels, key); }

}  // namespace qel
