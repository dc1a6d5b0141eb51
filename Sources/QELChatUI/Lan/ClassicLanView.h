#pragma once

// The LAN screen's state and rules: the own section, the stage section, the
// transcript (the newest 200 records), the transfer card and the composer,
// and received files shown in the in-process preview or exported as a copy.
// The QML draws it and forwards taps.

#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"
#include "QELChatUI/Lan/ClassicLanDesk.h"
#include "QELChatUI/Shell/ClassicKeyedRows.h"

#include <QAbstractListModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qel {


// Fixed texts of the screen.
namespace ClassicLanCopy {
// The first line of the transfer card.
QString transfer(const LanTransferView& view);
// The caption under a transcript entry (empty: none).
QString status(const LanRecord& record);
inline constexpr const char* cannotPreview = "Для этого файла доступно сохранение.";
}  // namespace ClassicLanCopy

// The entries the transcript shows: the newest 200 records, oldest first,
// known by their ids, so an entry that stays keeps its delegate.
class ClassicLanTranscript : public qel::ClassicKeyedRows {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the LAN screen")

public:
    static constexpr std::size_t window = 200;
    enum Role { textRole = Qt::UserRole + 1, captionRole, outgoingRole, openableRole, recordRole };

    using ClassicKeyedRows::ClassicKeyedRows;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void show(const std::vector<LanRecord>& records, const std::shared_ptr<LanStore>& store);
    const LanRecord* record(int row) const;
    // The stored file of an entry, when it is a received file still there.
    std::optional<std::filesystem::path> file(int row) const;

private:
    struct Entry {
        LanRecord record;
        std::optional<std::filesystem::path> file;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries_;
};

class ClassicLanView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicLanDesk* desk READ desk WRITE setDesk NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool showCard READ showCard NOTIFY changed)
    Q_PROPERTY(bool importing READ importing WRITE setImporting NOTIFY changed)
    Q_PROPERTY(QString stageName READ stageName NOTIFY changed)
    Q_PROPERTY(QString ownFingerprintText READ ownFingerprintText NOTIFY changed)
    Q_PROPERTY(QString cardButtonText READ cardButtonText NOTIFY changed)
    Q_PROPERTY(QVariant qrImage READ qrImageValue NOTIFY changed)
    Q_PROPERTY(bool hasQR READ hasQR NOTIFY changed)
    Q_PROPERTY(QString addressLine READ addressLine NOTIFY changed)
    Q_PROPERTY(bool listeningShown READ listeningShown NOTIFY changed)
    Q_PROPERTY(QString listeningLine READ listeningLine CONSTANT)
    Q_PROPERTY(QString connectingText READ connectingText NOTIFY changed)
    Q_PROPERTY(QString peerFingerprintText READ peerFingerprintText NOTIFY changed)
    Q_PROPERTY(QString chatTitle READ chatTitle NOTIFY changed)
    Q_PROPERTY(QString peerLine READ peerLine NOTIFY changed)
    Q_PROPERTY(qel::ClassicLanTranscript* transcript READ transcript CONSTANT)
    Q_PROPERTY(bool hasTransfer READ hasTransfer NOTIFY changed)
    Q_PROPERTY(QString transferText READ transferText NOTIFY changed)
    Q_PROPERTY(bool transferMoving READ transferMoving NOTIFY changed)
    Q_PROPERTY(double transferDone READ transferDone NOTIFY changed)
    Q_PROPERTY(double transferTotal READ transferTotal NOTIFY changed)
    Q_PROPERTY(bool transferAsks READ transferAsks NOTIFY changed)
    Q_PROPERTY(bool transferAnswerEnabled READ transferAnswerEnabled NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportName READ exportName NOTIFY changed)
    Q_PROPERTY(qel::ChatFilePreview* preview READ preview NOTIFY changed)

public:
    explicit ClassicLanView(QObject* parent = nullptr);
    ~ClassicLanView() override;

    ClassicLanDesk* desk() const { return desk_; }
    void setDesk(ClassicLanDesk* desk);
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    bool showCard() const noexcept { return showCard_; }
    bool importing() const noexcept { return importing_; }
    void setImporting(bool importing);

    QString stageName() const;
    QString ownFingerprintText() const;
    QString cardButtonText() const;
    QImage qrImage() const { return qr_; }
    QVariant qrImageValue() const { return QVariant::fromValue(qr_); }
    bool hasQR() const { return !qr_.isNull(); }
    // Empty while accepting is off; the no-address text without an address.
    QString addressLine() const;
    bool listeningShown() const;
    QString listeningLine() const;
    QString connectingText() const;
    QString peerFingerprintText() const;
    QString chatTitle() const;
    QString peerLine() const;
    ClassicLanTranscript* transcript() { return &transcript_; }
    bool hasTransfer() const;
    QString transferText() const;
    bool transferMoving() const;
    double transferDone() const;
    double transferTotal() const;
    bool transferAsks() const;
    bool transferAnswerEnabled() const;
    bool sendEnabled() const;
    bool attachEnabled() const;
    QString status() const;
    bool exporting() const noexcept { return exportFile_.has_value(); }
    QString exportName() const;
    ChatFilePreview* preview() const { return preview_; }
    // Where exports are written; the disk itself unless a test sets another.
    void setSaveDisk(ChatSaveDisk& disk) { saveDisk_ = &disk; }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void toggleCard();
    Q_INVOKABLE void copyCard();
    Q_INVOKABLE void send();
    Q_INVOKABLE void attach(const QUrl& file);
    // "Открыть" and "Сохранить в…" of a transcript entry.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void save(int row);
    Q_INVOKABLE void exportTo(const QUrl& target);
    Q_INVOKABLE void closeShown();

Q_SIGNALS:
    void changed();

private:
    void deskChanged();
    void showExport(const std::filesystem::path& file);

    QPointer<ClassicLanDesk> desk_;
    QString draft_;
    bool showCard_ = false;
    bool importing_ = false;
    QImage qr_;
    ClassicLanTranscript transcript_;
    std::optional<std::filesystem::path> exportFile_;
    ChatSaveDisk* saveDisk_ = &chatSystemSaveDisk();
    QPointer<ChatFilePreview> preview_;
    QMetaObject::Connection deskChanged_;
    QMetaObject::Connection recordsChanged_;
};

}  // namespace qel
