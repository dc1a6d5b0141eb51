#pragma once

// What the My data screen shows over its board once a tap opened something:
// a file in the in-process viewer, a message's words, or the sound sheet;
// and the sound that sheet plays, held whole in memory.

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <variant>

namespace qel {

class ChatPreviewFile;

struct HorizonOpened {
    struct File {
        std::shared_ptr<ChatPreviewFile> preview;
    };
    struct Words {
        QString title;
        QString text;
    };
    struct Sound {};
    std::variant<File, Words, Sound> what;

    // "file:" and the copy's path, "words:" and the title, or "sound".
    QString id() const;
    // "file", "words" or "sound".
    QString kind() const;
};

struct HorizonSound {
    std::string thing;  // the tile's id
    QString name;
    QByteArray bytes;

    // The same item with the same length; the contents are not compared.
    friend bool operator==(const HorizonSound& a, const HorizonSound& b) {
        return a.thing == b.thing && a.bytes.size() == b.bytes.size();
    }
};

}  // namespace qel
