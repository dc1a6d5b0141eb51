/*
 * Turns a stored message into a read-aloud request and shows the desk's state to QML. ask() hands
 * the desk three callbacks over the mailbox: the limit, a check that the message is still the
 * same, and the speech itself. The strip works out its properties from the desk at each read and
 * joins the desk's signals into one changed(). The voice list keeps a copy of the voices for its
 * rows, while selection, sampling and pictures are read live from the desk. Both view objects hold
 * the desk through a QPointer and give empty or idle answers without it.
 */
#include "QELChatUI/Speech/ClassicSpeakViews.h"

#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include <QByteArray>
#include <QImage>

#include <utility>

namespace qel {

namespace {

using Phase = voice::ClassicSpeakDesk::Phase;
using ListKind = voice::ClassicSpeakDesk::ListState::Kind;

}  // namespace

// The launch.

bool ClassicSpeakLaunch::offers(const StoredMessage& record) {
    if (record.direction == RecordDirection::note || !record.content) return false;
    return ClassicSpeakRules::offers(record.content->kind, record.content->text);
}

void ClassicSpeakLaunch::ask(voice::ClassicSpeakDesk& desk, const StoredMessage& record, const std::string& peer,
                             std::shared_ptr<ClassicSpeechMailbox> box) {
    // Repeats the refusal of notes and adds its own test of kind and text, because the request
    // below dereferences both content and text.
    if (record.direction == RecordDirection::note || !record.content || record.content->kind != "text" ||
        !record.content->text) {
        return;
    }
    // The callbacks can run after this call has returned, so they hold a copy of the record and
    // not the caller's reference.
    const StoredMessage picked = record;
    static_cast<void>(desk.request(
        {peer, record.id}, *record.content->text,
        [box]() -> asio::awaitable<std::optional<std::int64_t>> {
            auto asking = box->speakingLimit();
            co_return co_await std::move(asking);
        },
        [box, peer, picked]() -> asio::awaitable<bool> {
            // Reads the message again and agrees only if direction, kind and both edit marks match
            // the picked copy. With editedMS 1000 in the copy and 2000 in the fresh record the
            // answer is false. A failed read or a missing record also counts as a mismatch, so no
            // exception leaves this callback.
            std::optional<StoredMessage> now;
            try {
                auto reading = box->quoted(peer, picked.id);
                now = co_await std::move(reading);
            } catch (...) {
                co_return false;
            }
            if (!now || now->direction != picked.direction || !now->content || now->content->kind != "text") {
                co_return false;
            }
            co_return now->content->edited == picked.content->edited &&
                now->content->editedMS == picked.content->editedMS;
        },
        [box](std::string text, std::string voice) -> asio::awaitable<Bytes> {
            auto speaking = box->speak(std::move(text), std::move(voice));
            co_return co_await std::move(speaking);
        }));
}

// The strip.

ClassicSpeakStrip::ClassicSpeakStrip(voice::ClassicSpeakDesk* desk, std::string peer, QString speechHost,
                                     QObject* parent)
    : QObject(parent), desk_(desk), peer_(std::move(peer)), host_(std::move(speechHost)) {
    if (!desk_) return;
    for (auto signal : {&voice::ClassicSpeakDesk::phaseChanged, &voice::ClassicSpeakDesk::keyChanged,
                        &voice::ClassicSpeakDesk::messageChanged, &voice::ClassicSpeakDesk::consentedChanged,
                        &voice::ClassicSpeakDesk::chosenChanged, &voice::ClassicSpeakDesk::listChanged,
                        &voice::ClassicSpeakDesk::voicesChanged}) {
        connect(desk_, signal, this, &ClassicSpeakStrip::changed);
    }
}

QString ClassicSpeakStrip::notice() const {
    // The desk's message belongs to one peer, so the strips of other conversations stay empty.
    if (!desk_ || !desk_->message() || desk_->messagePeer() != peer_) return {};
    return QString::fromStdString(*desk_->message());
}

bool ClassicSpeakStrip::panelShown() const { return desk_ && desk_->shows(peer_); }

// While the desk works for another conversation, this strip still says "idle".
QString ClassicSpeakStrip::phase() const { return panelShown() ? desk_->phaseName() : QStringLiteral("idle"); }

bool ClassicSpeakStrip::consentShown() const { return panelShown() && desk_->phase() == Phase::asking && !desk_->consented(); }

QString ClassicSpeakStrip::consentText() const { return ClassicSpeechConsent::speaking(host_); }

QString ClassicSpeakStrip::truncation() const { return panelShown() ? desk_->noticeText() : QString(); }

bool ClassicSpeakStrip::goEnabled() const { return desk_ && desk_->usableVoice().has_value(); }

void ClassicSpeakStrip::go() {
    // goEnabled() looks at the voice alone, so the phase is tested here; a second press after the
    // reading began does nothing.
    if (!desk_ || desk_->phase() != Phase::asking) return;
    const std::optional<std::string> voice = desk_->usableVoice();
    if (!voice) return;
    // The sample is stopped before the reading starts, so the two do not compete for the sound.
    desk_->stopSample();
    desk_->start(*voice);
}

void ClassicSpeakStrip::cancel() {
    if (desk_) desk_->finish();
}

void ClassicSpeakStrip::closeNotice() {
    // Clears the text but passes the same peer back, so the message keeps its owner.
    if (desk_) desk_->setMessage(std::nullopt, desk_->messagePeer());
}

// The voices.

ClassicSpeakVoiceList::ClassicSpeakVoiceList(voice::ClassicSpeakDesk* desk, QObject* parent)
    : ClassicKeyedRows(parent), desk_(desk) {
    if (!desk_) return;
    // The first voices are copied directly, as no view is attached yet; later lists go through
    // reset(), which has to announce row changes.
    voices_ = desk_->voices();
    connect(desk_, &voice::ClassicSpeakDesk::voicesChanged, this, &ClassicSpeakVoiceList::reset);
    for (auto signal : {&voice::ClassicSpeakDesk::chosenChanged, &voice::ClassicSpeakDesk::facesChanged,
                        &voice::ClassicSpeakDesk::samplingChanged}) {
        connect(desk_, signal, this, [this] {
            // These signals change how rows look, not which rows exist. A choice affects both the
            // old and the new row, so the whole range is announced. An empty list has no valid
            // first and last index, hence the test.
            if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
            Q_EMIT changed();
        });
    }
    // The list's loading state touches no row, so only the properties such as menuState are
    // announced.
    connect(desk_, &voice::ClassicSpeakDesk::listChanged, this, &ClassicSpeakVoiceList::changed);
}

void ClassicSpeakVoiceList::reset() {
    replaceRows(voices_, desk_ ? desk_->voices() : std::vector<ClassicSpeakVoice>(),
                [](const ClassicSpeakVoice& voice) { return voice.id; });
    Q_EMIT changed();
}

int ClassicSpeakVoiceList::rowCount(const QModelIndex& parent) const {
    // A flat list has no children under a valid parent. Without the desk it reports no rows, even
    // though voices_ may still hold some.
    if (parent.isValid() || !desk_) return 0;
    return static_cast<int>(voices_.size());
}

QVariant ClassicSpeakVoiceList::data(const QModelIndex& index, int role) const {
    if (!desk_ || !index.isValid() || index.row() >= rowCount()) return {};
    const ClassicSpeakVoice& voice = voices_[static_cast<std::size_t>(index.row())];
    const bool selected = desk_->chosen() == voice.id;
    const bool sampling = desk_->sampling() == voice.id;
    const QString name = QString::fromStdString(voice.name);
    switch (role) {
    case VoiceIdRole: return QString::fromStdString(voice.id);
    case NameRole: return name;
    case HintRole: {
        const std::optional<std::string> hint = ClassicSpeakRules::hint(voice);
        return hint ? QString::fromStdString(*hint) : QString();
    }
    case SpokenRole: return QString::fromStdString(ClassicSpeakRules::spoken(voice, selected));
    case SelectedRole: return selected;
    case SamplingRole: return sampling;
    case SamplePlayingRole: return sampling && desk_->samplePlaying();
    case FaceRole: {
        // The decoded picture itself, drawn in its circle by the card.
        if (!voice.avatar) return {};
        // A picture can be absent from the desk's map while the voice is already listed. The row
        // then gives an empty value, and facesChanged makes the view ask again.
        auto found = desk_->faces().find(*voice.avatar);
        return found == desk_->faces().end() ? QVariant() : QVariant::fromValue(found->second);
    }
    case SampleLabelRole: return sampling ? QStringLiteral("Остановить") : QStringLiteral("Прослушать");
    case SampleAccessibleRole:
        return (sampling ? QStringLiteral("Остановить ") : QStringLiteral("Прослушать ")) + name;
    // data() is const by Qt's interface, but a delegate calls choose() and sampleOrStop() on the
    // list, which are not.
    case ListRole: return QVariant::fromValue(const_cast<ClassicSpeakVoiceList*>(this));
    case NightRole: return night_;
    default: return {};
    }
}

QHash<int, QByteArray> ClassicSpeakVoiceList::roleNames() const {
    return {{VoiceIdRole, "voiceId"},         {NameRole, "name"},
            {HintRole, "hint"},               {SpokenRole, "spoken"},
            {SelectedRole, "selected"},       {SamplingRole, "sampling"},
            {SamplePlayingRole, "samplePlaying"}, {FaceRole, "face"},
            {SampleLabelRole, "sampleLabel"}, {SampleAccessibleRole, "sampleAccessible"},
            {ListRole, "list"},               {NightRole, "night"}};
}

QVariantList ClassicSpeakVoiceList::credits() const {
    QVariantList lines;
    for (const QString& line : attribution()) {
        lines << QVariantMap{{QStringLiteral("line"), line}, {QStringLiteral("night"), night_}};
    }
    return lines;
}

void ClassicSpeakVoiceList::setNight(bool night) {
    if (night_ == night) return;
    night_ = night;
    // The scheme is part of each row and of each credit line, so both the rows and the properties
    // are announced.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    Q_EMIT changed();
}

void ClassicSpeakVoiceList::appeared(bool automatic) {
    if (desk_ && automatic) desk_->loadVoices(false);
}

void ClassicSpeakVoiceList::reload() {
    if (desk_) desk_->loadVoices(true);
}

void ClassicSpeakVoiceList::choose(const QString& voice) {
    if (desk_) desk_->choose(voice.toStdString());
}

void ClassicSpeakVoiceList::sampleOrStop(const QString& voice) {
    if (!desk_) return;
    // One button serves both actions: pressing it for the voice being sampled stops it, while
    // pressing it for voice B during a sample of A asks the desk for B.
    if (desk_->sampling() == voice.toStdString()) {
        desk_->stopSample();
    } else {
        desk_->sample(voice.toStdString());
    }
}

QString ClassicSpeakVoiceList::menuState() const {
    if (!desk_) return QStringLiteral("idle");
    switch (desk_->list().kind) {
    case ListKind::idle: return QStringLiteral("idle");
    case ListKind::loading: return QStringLiteral("loading");
    case ListKind::failed: return QStringLiteral("failed");
    // A finished load splits in two, so the menu can tell an empty list from one with voices, and
    // cardsShown() is true just for the latter.
    case ListKind::loaded: return desk_->voices().empty() ? QStringLiteral("empty") : QStringLiteral("voices");
    }
    return QStringLiteral("idle");
}

QString ClassicSpeakVoiceList::failure() const { return desk_ ? desk_->listFailure() : QString(); }

QString ClassicSpeakVoiceList::menuLabel() const {
    if (!desk_) return QStringLiteral("Выбрать голос");
    // Names the usable voice, which is also the one go() starts with; without a name the label
    // falls back to the invitation to choose.
    const std::optional<std::string> name = desk_->name(desk_->usableVoice());
    return name ? QString::fromStdString(*name) : QStringLiteral("Выбрать голос");
}

bool ClassicSpeakVoiceList::cardsShown() const { return menuState() == QStringLiteral("voices"); }

QStringList ClassicSpeakVoiceList::attribution() const {
    QStringList lines;
    if (!desk_) return lines;
    for (const std::string& line : ClassicSpeakRules::attribution(desk_->attribution())) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

}  // namespace qel
