/*
 * Turns the state of the mesh desk and its node into what the panel shows: two keyed lists and a
 * set of derived texts and flags. A node signal first updates the typed code and the selection,
 * then refresh rebuilds both lists and announces the new state. Inviting, accepting, confirming
 * and sending go through the desk's run, which keeps the text of a failure. The selected peer, the
 * draft and the typed code live here, and the typed code is wiped as soon as it is used or
 * outdated.
 */
#include "QELChatUI/Mesh/ClassicMeshPanelModel.h"

#include "CQELCrypto/qel_crypto.h"

#include <algorithm>
#include <memory>
#include <set>

namespace qel {

namespace {

std::optional<SecretText> copiedCode(const std::optional<SecretText>& code) {
    if (!code) return std::nullopt;
    return code->copy();
}

// Two absent codes are equal and one absent code differs from any present one, so both the arrival
// and the withdrawal of a code count as a change.
bool sameCode(const std::optional<SecretText>& a, const std::optional<SecretText>& b) {
    if (!a || !b) return !a && !b;
    return a->view() == b->view();
}

// Overwrites a typed code before letting it go, when this is the text's
// only holder (a shared copy, such as one the screen still shows, is not
// written through).
void clearCode(QString& code) {
    // Asking a shared QString for writable data makes a fresh copy, so without this check the wipe
    // would only hit that copy. The length is in bytes: 6 characters are 12 bytes.
    if (!code.isEmpty() && code.isDetached()) {
        qel_crypto_cleanse(code.data(), static_cast<std::size_t>(code.size()) * sizeof(QChar));
    }
    code.clear();
}

}  // namespace

// MARK: - Lists

int ClassicMeshContactList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(peers_.size());
}

QVariant ClassicMeshContactList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const MeshNodePeer& peer = peers_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return QString::fromStdString(peer.id);
    case nameRole:
        return QString::fromStdString(peer.name);
    case shortIdRole:
        // An id of 12 characters or fewer is shown whole.
        return QString::fromStdString(peer.id).left(12);
    default:
        return {};
    }
}

QHash<int, QByteArray> ClassicMeshContactList::roleNames() const {
    return {{idRole, "peerId"}, {nameRole, "name"}, {shortIdRole, "shortId"}};
}

void ClassicMeshContactList::set(std::vector<MeshNodePeer> peers) {
    // The node signals for many reasons; an unchanged list leaves the rows alone.
    if (peers == peers_) return;
    replaceRows(peers_, std::move(peers), [](const MeshNodePeer& peer) { return peer.id; });
}

int ClassicMeshMessageList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ClassicMeshMessageList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case keyRole:
        return QString::fromStdString(row.key);
    case textRole:
        return QString::fromStdString(row.text);
    case stateRole:
        return QString::fromStdString(row.state);
    case outgoingRole:
        return row.outgoing;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClassicMeshMessageList::roleNames() const {
    return {{keyRole, "key"}, {textRole, "text"}, {stateRole, "stateText"}, {outgoingRole, "outgoing"}};
}

void ClassicMeshMessageList::set(std::vector<Row> rows) {
    if (rows == rows_) return;
    // The key is the message id, which stays the same while the state text moves from waiting to
    // delivered, so the row is recognised as the same one.
    replaceRows(rows_, std::move(rows), [](const Row& row) { return row.key; });
}

// The order decides: a message both delivered and expired reads as delivered, and an incoming one
// never shows a sending state.
std::string ClassicMeshMessageList::stateText(const MeshNodeMessage& message) {
    if (!message.outgoing) return "Получено через Bluetooth";
    if (message.delivered) return "Доставлено";
    if (message.expired) return "Срок отправки истёк";
    return "Ожидает подтверждения";
}

// MARK: - Panel

ClassicMeshPanelModel::ClassicMeshPanelModel(QObject* parent)
    : QObject(parent), contacts_(this), messages_(this) {}

void ClassicMeshPanelModel::setDesk(ClassicMeshDeskView* desk) {
    if (desk_ == desk) return;
    if (nodeConnection_) QObject::disconnect(nodeConnection_);
    if (desk_) QObject::disconnect(desk_, nullptr, this, nullptr);
    desk_ = desk;
    if (desk_) {
        nodeConnection_ = connect(desk_, &ClassicMeshDeskView::nodeChanged, this, [this] { nodeChanged(); });
        connect(desk_, &ClassicMeshDeskView::deskChanged, this, [this] { Q_EMIT stateChanged(); });
        // Taken as the starting point, so that the first signal of this desk is compared with its
        // own state and not with that of the previous desk.
        wasEnabled_ = desk_->enabled();
        lastSas_ = copiedCode(desk_->node().sas());
    }
    // Runs without a desk too, and then empties both lists.
    refresh();
    Q_EMIT deskChanged();
}

void ClassicMeshPanelModel::nodeChanged() {
    if (!desk_) return;
    const MeshNode& node = desk_->node();
    // Switching off closes the conversation and forgets what was typed; a
    // new or withdrawn comparison code forgets the typed code.
    if (wasEnabled_ && !node.enabled()) {
        selectedPeer_.clear();
        draft_.clear();
        clearCode(enteredCode_);
    }
    // Updated on each signal, so only the step from on to off clears the conversation; a node that
    // stays off does not clear it again.
    wasEnabled_ = node.enabled();
    // A signal with the same code, such as one for a new neighbour, leaves a half-typed code in
    // place. This comes before refresh, so the state announced there already has the cleared code.
    if (!sameCode(node.sas(), lastSas_)) {
        lastSas_ = copiedCode(node.sas());
        clearCode(enteredCode_);
    }
    refresh();
}

void ClassicMeshPanelModel::refresh() {
    if (!desk_) {
        contacts_.set({});
        messages_.set({});
        Q_EMIT stateChanged();
        return;
    }
    const MeshNode& node = desk_->node();
    contacts_.set(node.peers());
    std::vector<ClassicMeshMessageList::Row> rows;
    // When the selected peer leaves the node's list, the messages go empty but the selection
    // stays, so the conversation reappears if the peer returns.
    if (conversationOpen()) {
        const std::string peer = selectedPeer_.toStdString();
        for (const MeshNodeMessage& m : node.messages()) {
            if (m.peerID != peer) continue;
            rows.push_back({m.id(), m.text, ClassicMeshMessageList::stateText(m), m.outgoing});
        }
    }
    messages_.set(std::move(rows));
    Q_EMIT stateChanged();
}

void ClassicMeshPanelModel::setEnteredCode(const QString& code) {
    if (code == enteredCode_) return;
    // The old text is wiped before the assignment, which would otherwise just drop its buffer.
    clearCode(enteredCode_);
    enteredCode_ = code;
    Q_EMIT stateChanged();
}

void ClassicMeshPanelModel::setDraft(const QString& draft) {
    if (draft == draft_) return;
    draft_ = draft;
    Q_EMIT stateChanged();
}

bool ClassicMeshPanelModel::canConfirm() const {
    // Counted in place, without a copy of the typed code: the scalars other
    // than spaces, a surrogate pair (even one a space splits) as one.
    int count = 0;
    // Stays set across a space, which is how a split pair still counts once. "12 34" counts 4.
    bool afterHigh = false;
    for (const QChar c : enteredCode_) {
        if (c == QLatin1Char(' ')) continue;
        if (afterHigh && c.isLowSurrogate()) {
            afterHigh = false;
            continue;
        }
        // A low surrogate without a high one before it counts as a character of its own. Only the
        // length is judged, so letters count like digits.
        afterHigh = c.isHighSurrogate();
        ++count;
    }
    return count == codeLength;
}

// Either limit is enough, and a draft exactly at both still passes. The two differ by script: "я"
// is one scalar but two bytes.
bool ClassicMeshPanelModel::draftTooLong() const {
    return draft_.toUcs4().size() > maxScalars || draft_.toUtf8().size() > maxBytes;
}

// The first match wins: a comparison code hides an invitation, and an invitation hides the
// checking state.
QString ClassicMeshPanelModel::pairingView() const {
    if (!desk_) return QStringLiteral("idle");
    const MeshNode& node = desk_->node();
    if (node.sas()) return QStringLiteral("sas");
    if (node.invitation()) return QStringLiteral("invitation");
    if (node.pairing()) return QStringLiteral("checking");
    return QStringLiteral("idle");
}

bool ClassicMeshPanelModel::canCancelPairing() const {
    return desk_ && (desk_->node().pairing() || desk_->node().invitation());
}

QStringList ClassicMeshPanelModel::inviteCodes() const {
    return desk_ ? distinctCodes(desk_->node().invitations()) : QStringList();
}

QStringList ClassicMeshPanelModel::distinctCodes(const std::vector<std::string>& announced) {
    QStringList codes;
    // The set drops repeats and sorts, so the order does not depend on who announced first: B, A,
    // B gives A, B.
    const std::set<std::string> distinct(announced.begin(), announced.end());
    for (const std::string& code : distinct) codes.push_back(QString::fromStdString(code));
    return codes;
}

QString ClassicMeshPanelModel::neighborsText() const {
    return QStringLiteral("Подключённые соседи: ") + QString::number(desk_ ? desk_->neighbors() : 0);
}

QString ClassicMeshPanelModel::invitationText() const {
    return QStringLiteral("Код приглашения: ") + (desk_ ? desk_->invitation() : QString());
}

// A selection alone is not enough; the peer must still be among the node's peers.
bool ClassicMeshPanelModel::conversationOpen() const {
    if (!desk_ || selectedPeer_.isEmpty()) return false;
    const std::string peer = selectedPeer_.toStdString();
    const auto& peers = desk_->node().peers();
    return std::any_of(peers.begin(), peers.end(), [&](const MeshNodePeer& p) { return p.id == peer; });
}

QString ClassicMeshPanelModel::peerName() const {
    if (!desk_) return {};
    const std::string peer = selectedPeer_.toStdString();
    for (const MeshNodePeer& p : desk_->node().peers()) {
        if (p.id == peer) return QString::fromStdString(p.name);
    }
    return {};
}

void ClassicMeshPanelModel::setEnabled(bool on) {
    if (desk_) desk_->setEnabled(on);
}

void ClassicMeshPanelModel::setRelay(bool on) {
    if (desk_) desk_->setRelay(on);
}

void ClassicMeshPanelModel::invite() {
    if (!desk_) return;
    QPointer<ClassicMeshDeskView> desk = desk_;
    desk->run([desk] { desk->node().invite(); });
}

void ClassicMeshPanelModel::accept(const QString& code) {
    if (!desk_) return;
    QPointer<ClassicMeshDeskView> desk = desk_;
    const std::string text = code.toStdString();
    desk->run([desk, text] { desk->node().accept(text); });
}

void ClassicMeshPanelModel::confirm() {
    if (!desk_) return;
    // Shared, not copied, by the copies the action makes of itself.
    const auto taken = std::make_shared<const SecretText>(typedCode(enteredCode_));
    // The code is taken above before this wipe, and it is gone whatever the node answers, so a
    // failed confirmation needs it typed again.
    clearCode(enteredCode_);
    Q_EMIT stateChanged();
    QPointer<ClassicMeshDeskView> desk = desk_;
    desk->run([desk, taken] { desk->node().confirm(taken->view()); });
}

// Reserves one char per UTF-16 unit, the longest possible result, so the text does not move while
// it grows. A non-ASCII unit becomes "?" rather than being dropped, since dropping it could turn a
// wrong entry into a valid one: "12 é" gives "12?".
SecretText ClassicMeshPanelModel::typedCode(const QString& entered) {
    PlainString text;
    text.reserve(static_cast<std::size_t>(entered.size()));
    for (const QChar c : entered) {
        if (c == QLatin1Char(' ')) continue;
        text.push_back(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
    }
    return SecretText(std::string_view(text.data(), text.size()));
}

void ClassicMeshPanelModel::cancelPair() {
    clearCode(enteredCode_);
    Q_EMIT stateChanged();
    if (desk_) desk_->node().cancelPair();
}

void ClassicMeshPanelModel::select(const QString& peer) {
    selectedPeer_ = peer;
    // The draft was meant for the previous peer; selecting the same peer again clears it too.
    draft_.clear();
    refresh();
    // After refresh, so the rows are in place before the view scrolls. An unknown peer does not
    // scroll.
    if (conversationOpen()) Q_EMIT scrollToComposer(false);
}

void ClassicMeshPanelModel::back() {
    selectedPeer_.clear();
    draft_.clear();
    refresh();
}

void ClassicMeshPanelModel::send() {
    if (!desk_) return;
    QPointer<ClassicMeshDeskView> desk = desk_;
    const std::string peer = selectedPeer_.toStdString();
    const std::string text = draft_.toStdString();
    // Set only once the node's send has returned. If it throws, the flag stays false and the draft
    // is kept for another try. The action refers to this local, so it must run before run returns.
    bool done = false;
    desk->run([desk, peer, text, &done] {
        desk->node().send(peer, text);
        done = true;
    });
    if (!done) return;
    draft_.clear();
    // Counts successful sends only.
    ++sent_;
    refresh();
    Q_EMIT scrollToComposer(true);
}

}  // namespace qel
