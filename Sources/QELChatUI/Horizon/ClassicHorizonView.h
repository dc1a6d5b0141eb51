#pragma once

// The My data screen behind its QML: it owns the desk, keeps the screen's
// own view state (the typed codes, the forget card, the plain list page,
// the drag in flight) and turns the desk's published state into what the
// page draws — the header, the actions menu, the gate, offer, failure,
// forget and check cards, the people chips, the three zones with their
// tiles and a tile's context menu. Gestures come back here and become desk
// calls: a tap opens, menu entries, flicks and drops move. Main thread only.

#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/HorizonCodeClipboard.h"
#include "QELChatUI/Horizon/HorizonScreen.h"
#include "QELChatUI/Photo/ChatPhotoPicker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicAccount;
class ClassicAudioUse;
class ClassicMailbox;

class ClassicHorizonView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root view for the signed-in session")

    Q_PROPERTY(qel::ClassicHorizonDesk* desk READ desk CONSTANT)
    // The sound player and the plain list of copies, made by their makers
    // (null until then, or without one).
    Q_PROPERTY(QObject* player READ player NOTIFY partsChanged)
    Q_PROPERTY(QObject* panel READ panel NOTIFY partsChanged)

    // "locked", "failed", "loading" or "open".
    Q_PROPERTY(QString gate READ gate NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The actions menu: maps with "id", "title" and "icon".
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)

    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString checkCode READ checkCode WRITE setCheckCode NOTIFY changed)
    Q_PROPERTY(bool forgetting READ forgetting NOTIFY changed)
    Q_PROPERTY(bool legacy READ legacy NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    // The photo picker's sheet is up; its picker while it is (else null).
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(qel::ChatPhotoPicker* photoPicker READ photoPicker NOTIFY changed)

    // The gate card.
    Q_PROPERTY(bool canEnter READ canEnter NOTIFY changed)
    Q_PROPERTY(bool offersCreate READ offersCreate NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(QString offered READ offered NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // The check card.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

    // The board: chips ("title", "selected") and the three zones ("place",
    // "title", "icon", "empty", "bordered", "count", "tiles"); a tile is a
    // map with "id", "caption", "badge", "incoming", "spoken", "kind",
    // "unknown", "busy", "video", "pictured".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QVariantList zones READ zones NOTIFY changed)

public:
    // What makes the parts other screens own, with the view as parent.
    using Maker = std::function<QObject*(ClassicHorizonView&)>;

    ClassicHorizonView(std::shared_ptr<HorizonCloudAccess> access, const std::vector<ChatSummary>& chats,
                       QObject* parent = nullptr);
    ~ClassicHorizonView() override;

    // The clipboard of the offered code and of the plain list's shown code;
    // the system's unless set before the first copy.
    void setClipboard(std::shared_ptr<HorizonCodeClipboard> clipboard) { clipboard_ = std::move(clipboard); }
    const std::shared_ptr<HorizonCodeClipboard>& clipboard();
    // The player is made at once; the panel on the first visit of the plain list.
    void setPlayerMaker(Maker maker);
    void setPanelMaker(Maker maker) { panelMaker_ = std::move(maker); }
    // Called once the screen disappeared, after the desk was left: stops
    // whatever the player plays first. Without one nothing is called.
    void setPlayerClose(std::function<void(QObject&)> close) { playerClose_ = std::move(close); }
    // Where the photo picker reads and prepares a picked photo; the shared
    // pool unless set before the picker is asked for.
    void setPhotoWork(std::shared_ptr<ChatPhotoWork> work) { photoWork_ = std::move(work); }

    ClassicHorizonDesk* desk() const noexcept { return desk_; }
    QObject* player() const noexcept { return player_; }
    QObject* panel() const noexcept { return panel_; }

    QString gate() const { return desk_->gateName(); }
    QString header() const;
    bool busy() const;
    QVariantList menu() const;
    // The menu's entry ids, in order (the same as `menu`).
    std::vector<QString> menuIds() const;

    QString code() const { return code_; }
    void setCode(const QString& code);
    QString checkCode() const { return checkCode_; }
    void setCheckCode(const QString& code);
    bool forgetting() const noexcept { return forgetting_; }
    bool legacy() const noexcept { return legacy_; }
    bool importing() const noexcept { return importing_; }
    bool picking() const noexcept { return picking_; }
    ChatPhotoPicker* photoPicker() const noexcept { return photoPicker_; }

    bool canEnter() const;
    bool offersCreate() const;
    bool canCreate() const;
    QString offered() const { return desk_->offeredText(); }
    QString status() const { return desk_->statusText(); }
    bool opening() const { return desk_->opening().has_value(); }
    QString failure() const { return desk_->failure(); }
    bool checking() const { return desk_->checking().has_value(); }
    bool canConfirm() const;

    // The things the board shows under the desk's filter.
    std::vector<HorizonThing> shown() const;
    QVariantList chips() const;
    QVariantList zones() const;
    const std::optional<HorizonHeld>& dragged() const noexcept { return dragged_; }

    // The layout for an offered height: "rows", "flick", "scrolling".
    Q_INVOKABLE QVariantMap layout(double height) const;
    Q_INVOKABLE double boardHeight(int rows) const { return HorizonLayout::boardHeight(rows); }
    Q_INVOKABLE double shelfHeight(int rows) const { return HorizonLayout::shelfHeight(rows); }

    // The screen's appearing and disappearing.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // "Повторить" on the failure card.
    Q_INVOKABLE void retry();
    // An entry of the actions menu, by id.
    Q_INVOKABLE void choose(const QString& id);
    // The gate card.
    Q_INVOKABLE void enter();
    Q_INVOKABLE void createCode();
    // "Скопировать" on the offer card.
    Q_INVOKABLE void copyCode();
    // The forget card.
    Q_INVOKABLE void forget();
    Q_INVOKABLE void cancelForget();
    // The check card.
    Q_INVOKABLE void confirmCheck();
    Q_INVOKABLE void cancelCheck();
    // The plain list's way back to the board.
    Q_INVOKABLE void showBoard();

    // The file importer: a chosen file, or none (cancelled, failed).
    Q_INVOKABLE void imported(const QUrl& file);
    Q_INVOKABLE void importClosed();
    void take(const std::filesystem::path& file);

    // The chip at `index` of `chips`.
    Q_INVOKABLE void chooseChip(int index);
    // A tap on a tile.
    Q_INVOKABLE void tap(const QString& id);
    // A tile's context menu: maps with "title", "icon" and "action"
    // ("none", "open", "up", "down").
    Q_INVOKABLE QVariantList tileMenu(const QString& id) const;
    // The entry at `index` of the tile's menu.
    Q_INVOKABLE void menuChosen(const QString& id, int index);
    // A finished drag of (dx, dy) on a tile; `flick` is the layout's.
    Q_INVOKABLE void flicked(const QString& id, double dx, double dy, bool flick);
    // A drag starts on a tile: the token it carries as its text.
    Q_INVOKABLE QString dragStarted(const QString& id);
    // Something was dropped on the zone at `place` (0 cloud, 1 both,
    // 2 device), carrying `text` (none when `hasText` is false); whether
    // the drop is taken. Its text is checked on the next turn of the loop.
    Q_INVOKABLE bool dropped(int place, const QString& text, bool hasText);
    // The decoded thumbnail of a shown tile, through the process's cache
    // (an invalid value without one).
    Q_INVOKABLE QVariant picture(const QString& id) const;

Q_SIGNALS:
    void changed();
    void partsChanged();

private:
    void deskChanged();
    std::optional<HorizonThing> find(const QString& id) const;
    // Takes the picker away (stopping its read); what it reports after is
    // dropped.
    void dropPhotoPicker();
    // The photo picker's one report: picking ends, then a cancel does
    // nothing, a failure becomes the desk's status and a photo goes to the
    // cloud under its prepared name.
    void photoPicked(std::optional<ChatPhotoOutcome> outcome);

    std::shared_ptr<HorizonCloudAccess> access_;
    ClassicHorizonDesk* desk_ = nullptr;
    std::shared_ptr<HorizonCodeClipboard> clipboard_;
    Maker panelMaker_;
    std::function<void(QObject&)> playerClose_;
    QPointer<QObject> player_;
    QPointer<QObject> panel_;

    QString code_;
    QString checkCode_;
    bool forgetting_ = false;
    bool legacy_ = false;
    bool importing_ = false;
    bool picking_ = false;
    std::shared_ptr<ChatPhotoWork> photoWork_;
    QPointer<ChatPhotoPicker> photoPicker_;
    // Counts the pickers made; a report of an earlier one is dropped.
    std::uint64_t photoTurn_ = 0;
    std::optional<HorizonHeld> dragged_;
    // What the desk showed at its last change, to tell a change of it.
    HorizonGate gate_;
    bool wasChecking_ = false;
    QString watchedOffer_;
};

// The screen of the signed-in session: its desk over the account and the
// mailbox, the sound player on the app's audio arbiter and the plain list
// of copies, all with `parent`.
ClassicHorizonView* makeHorizonView(std::shared_ptr<ClassicAccount> account, std::shared_ptr<ClassicMailbox> mailbox,
                                    const std::vector<ChatSummary>& chats, std::shared_ptr<ClassicAudioUse> audio,
                                    QObject* parent);

}  // namespace qel
