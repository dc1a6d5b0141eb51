/*
 * Works out from a copied attachment's first bytes whether it can be shown, then loads its content
 * in Qt's global thread pool. The constructor fixes the kind and starts the first load; showPage
 * starts further ones for a PDF. Each load hands its result back as a queued call on the
 * application object's thread, where the preview's fields are replaced and changed() is emitted. A
 * generation counter shared by the loads decides which result still counts.
 */
#include "QELChatUI/Attachments/ChatSystemPreview.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include <poppler-qt6.h>

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace qel {
namespace {

// Returns at most `count` bytes. A file that cannot be opened gives the same empty array as an
// empty file.
QByteArray head(const std::filesystem::path& file, qsizetype count) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.read(count);
}

// What a worker hands back. The defaults (empty text, null picture, no pages) stand for a load
// that produced nothing.
struct Loaded {
    QString text;
    QImage picture;
    int pageCount = 0;
};

// Fails step by step: a document that is missing or locked reports zero pages, while a page that
// cannot be shown still leaves the page count filled in.
Loaded loadPDF(const std::filesystem::path& file, int page) {
    Loaded out;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(QString::fromStdString(file.string()));
    if (!document || document->isLocked()) return out;
    out.pageCount = document->numPages();
    if (page < 0 || page >= out.pageCount) return out;
    std::unique_ptr<Poppler::Page> shown = document->page(page);
    if (!shown) return out;
    const QSizeF points = shown->pageSizeF();
    const double longer = std::max(points.width(), points.height());
    // Guards the division below; the negated form refuses NaN as well as zero.
    if (!(longer > 0)) return out;
    // Rendered so that the longer side has at most pageSide pixels.
    const double dpi = std::min(144.0, ChatSystemPreview::pageSide * 72.0 / longer);
    // For an 842-point side the limit would be about 219 dpi, so 144 applies and gives 1684
    // pixels; a 3000-point side gets 61.44 dpi and 2560 pixels.
    out.picture = shown->renderToImage(dpi, dpi);
    return out;
}

}  // namespace

ChatPreviewKind ChatSystemPreview::kindOf(const std::filesystem::path& file) {
    const QByteArray bytes = head(file, sniffBytes);
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForData(bytes);
    if (type.inherits(QStringLiteral("application/pdf"))) return ChatPreviewKind::pdf;
    if (type.name().startsWith(QStringLiteral("image/"))) {
        // The header alone, read from the file as the reader needs it.
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        // A picture that is refused ends here as none and never falls through to the text test,
        // even when its format is text underneath.
        return ChatAttachmentMedia::pixelsAllowed(size, false) ? ChatPreviewKind::picture : ChatPreviewKind::none;
    }
    if (type.inherits(QStringLiteral("text/plain"))) return ChatPreviewKind::text;
    return ChatPreviewKind::none;
}

// `file` must not be null. file_ is declared before kind_, so it is already set when kindOf reads
// its url; that read runs on the constructing thread.
ChatFilePreview::ChatFilePreview(std::shared_ptr<ChatPreviewFile> file, QObject* parent)
    : QObject(parent), file_(std::move(file)), kind_(ChatSystemPreview::kindOf(file_->url())) {
    load(0);
}

ChatFilePreview::~ChatFilePreview() = default;

QString ChatFilePreview::name() const {
    return file_ ? QString::fromStdString(file_->url().filename().string()) : QString();
}

QString ChatFilePreview::kind() const {
    switch (kind_) {
    case ChatPreviewKind::text:
        return QStringLiteral("text");
    case ChatPreviewKind::picture:
        return QStringLiteral("picture");
    case ChatPreviewKind::pdf:
        return QStringLiteral("pdf");
    case ChatPreviewKind::none:
        break;
    }
    return QString();
}

void ChatFilePreview::showPage(int page) {
    // Tested against the last delivered result: pageCount_ is 0 until the first PDF load arrives,
    // so earlier calls do nothing.
    if (kind_ != ChatPreviewKind::pdf || page < 0 || page >= pageCount_ || page == page_) return;
    load(page);
}

void ChatFilePreview::load(int page) {
    if (kind_ == ChatPreviewKind::none) return;
    loading_ = true;
    // If page 1 is requested as generation 2 and page 2 as generation 3, a late result of
    // generation 2 no longer matches and is dropped.
    const int generation = ++generation_;
    QPointer<ChatFilePreview> self(this);
    // The copy stays alive while the pool reads it.
    std::shared_ptr<ChatPreviewFile> file = file_;
    const ChatPreviewKind kind = kind_;
    QThreadPool::globalInstance()->start([self, file, kind, page, generation] {
        Loaded loaded;
        if (kind == ChatPreviewKind::text) {
            loaded.text = QString::fromUtf8(head(file->url(), ChatSystemPreview::textBytes));
        } else if (kind == ChatPreviewKind::picture) {
            // The extra byte makes a file over wholeInput arrive as longer than the limit instead
            // of as a cut piece of exactly that size.
            loaded.picture = ChatAttachmentMedia::image(head(file->url(), ChatAttachmentMedia::wholeInput + 1),
                                                        ChatAttachmentMedia::largestSide, false);
        } else {
            loaded = loadPDF(file->url(), page);
        }
        // The application object is the context because the preview may be gone by now; `self` is
        // tested inside the queued call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loaded = std::move(loaded), page, generation]() mutable {
                if (!self || self->generation_ != generation) return;
                self->loading_ = false;
                self->text_ = std::move(loaded.text);
                self->picture_ = std::move(loaded.picture);
                if (self->kind_ == ChatPreviewKind::pdf) {
                    self->pageCount_ = loaded.pageCount;
                    self->page_ = page;
                }
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qel
