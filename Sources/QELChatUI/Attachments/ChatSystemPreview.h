#pragma once

// The in-process preview of a plain copy, chosen by the file's content (never
// by its name, and never by handing it to another program): text, pictures
// and PDF files are shown; anything else is offered for saving only.

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>

namespace qel {

class ChatPreviewFile;

enum class ChatPreviewKind { none, text, picture, pdf };

struct ChatSystemPreview {
    ChatSystemPreview() = delete;
    static constexpr qsizetype sniffBytes = 65'536;
    static constexpr qsizetype textBytes = 1'048'576;   // shown of a text file
    static constexpr int pageSide = 2'560;              // longer side of a shown PDF page

    // What the content of `file` is, by its first bytes.
    static ChatPreviewKind kindOf(const std::filesystem::path& file);
    static bool canShow(const std::filesystem::path& file) { return kindOf(file) != ChatPreviewKind::none; }
};

// What the viewer shows of a plain copy, loaded off the main thread: the
// first mebibyte of a text as UTF-8, a picture decoded to 2560, or the pages
// of a PDF one at a time. Holds the copy as long as it lives.
class ChatFilePreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the attachment card")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QVariant picture READ pictureValue NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)

public:
    explicit ChatFilePreview(std::shared_ptr<ChatPreviewFile> file, QObject* parent = nullptr);
    ~ChatFilePreview() override;

    const std::shared_ptr<ChatPreviewFile>& file() const noexcept { return file_; }
    QString kind() const;
    // The file's name, as its copy is called.
    QString name() const;
    bool loading() const noexcept { return loading_; }
    QString text() const { return text_; }
    QImage picture() const { return picture_; }
    QVariant pictureValue() const { return QVariant::fromValue(picture_); }
    int pageCount() const noexcept { return pageCount_; }
    int page() const noexcept { return page_; }

    // Shows another page of a PDF (ignored out of range or for other kinds).
    Q_INVOKABLE void showPage(int page);

Q_SIGNALS:
    void changed();

private:
    void load(int page);
    std::shared_ptr<ChatPreviewFile> file_;
    ChatPreviewKind kind_;
    bool loading_ = false;
    QString text_;
    QImage picture_;
    int pageCount_ = 0;
    int page_ = 0;
    int generation_ = 0;
};

}  // namespace qel
