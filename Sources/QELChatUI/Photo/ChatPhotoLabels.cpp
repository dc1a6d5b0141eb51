/*
 * Gives QML the fixed Russian texts of the editor and camera by handing the key and one static
 * table to labelOf, so wording is changed in the table alone.
 */
#include "QELChatUI/Photo/ChatPhotoLabels.h"

#include "QELChatUI/Shell/ClassicLabels.h"

namespace qel {
namespace {

constexpr ClassicLabel labels[] = {
    {"cancel", "Отмена"},
    {"undo", "Отменить шаг"},
    {"redo", "Вернуть шаг"},
    {"done", "Готово"},
    {"turn", "Повернуть"},
    {"mirror", "Отразить"},
    {"reset", "Сбросить"},
    {"picture", "Фото"},
    {"lost", "Правка фото не сохранена: QEL свернули"},
    {"camera", "Камера"},
    {"cameraCancel", "Отменить"},
    {"shoot", "Снять"},
};

}  // namespace

QString ChatPhotoLabels::label(const QString& key) { return labelOf(labels, key); }

}  // namespace qel
