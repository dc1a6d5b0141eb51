#pragma once

// The viewer's picture frame as one accessible element: a graphic labelled
// "Изображение" whose children are not read out, with the two actions that
// turn to the next and to the previous picture. QML gives the frame an
// accessible role so that it takes its place in the tree; its interface is
// this type's own.

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatViewerPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr const char* label = "Изображение";
    static constexpr const char* nextAction = "Следующее фото";
    static constexpr const char* previousAction = "Предыдущее фото";

    explicit ChatViewerPicture(QQuickItem* parent = nullptr);

    // Runs the accessibility action of that name: false for another name.
    bool perform(const QString& action);

Q_SIGNALS:
    void nextPhoto();
    void previousPhoto();
};

}  // namespace qel
