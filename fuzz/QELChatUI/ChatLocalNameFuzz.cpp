// The local file name of a peer's attachment name, over any bytes read as
// UTF-8. Properties: the name is never empty, never "." or "..", holds no
// "/" or "\", and its UTF-8 form fits the local name's byte bound.
#include "../QELWire/FuzzCheck.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString local = qel::ChatAttachmentMedia::localName(name);
    QEL_FUZZ_CHECK(!local.isEmpty());
    QEL_FUZZ_CHECK(local != QStringLiteral(".") && local != QStringLiteral(".."));
    QEL_FUZZ_CHECK(!local.contains(u'/') && !local.contains(u'\\'));
    QEL_FUZZ_CHECK(local.toUtf8().size() <= qel::ChatAttachmentMedia::localNameBytes);
    return 0;
}
