#pragma once

// The diagnostics panel of the tester screen: the model behind its rows and
// buttons (each action runs once at a time), the journal sheet with its
// copy of the whole journal, and what both read of the diagnostics.

#include "DiagnosticJournal.h"
#include "DiagnosticProbes.h"

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qel {

// What the panel reads and runs. Reads are quick and made on the main
// thread; the three actions answer once, on the main thread, with the
// text to show.
class DiagPanelSource {
public:
    using Done = std::function<void(std::string)>;
    virtual ~DiagPanelSource() = default;
    virtual bool armed() = 0;
    virtual std::string registered() = 0;
    virtual std::string lastRequest() = 0;
    virtual std::string passcode() = 0;
    virtual DiagSystemState systemState() = 0;
    virtual std::optional<double> lastBackgroundRun() = 0;
    virtual void runForeground(DiagSystemState state, Done done) = 0;
    virtual void readJournal(Done done) = 0;
    virtual void wipe(Done done) = 0;
};

class DiagRunner;
class DiagRegistration;

// The panel over the runner: reads on the main thread, the runner's work
// on a thread of its own, each answer back on the main thread.
class RunnerDiagPanelSource final : public DiagPanelSource {
public:
    struct Parts {
        std::shared_ptr<DiagRunner> runner;
        DiagPaths paths;
        std::shared_ptr<DiagRegistration> registration;
        std::shared_ptr<const OwnerAuthenticationPolicy> passcode;
        std::shared_ptr<DiagStateSource> state;
        std::shared_ptr<DiagSystem> system;
    };
    explicit RunnerDiagPanelSource(Parts parts);
    // Waits for the work still running; its answers are dropped.
    ~RunnerDiagPanelSource() override;

    bool armed() override;
    std::string registered() override;
    std::string lastRequest() override;
    std::string passcode() override;
    DiagSystemState systemState() override;
    std::optional<double> lastBackgroundRun() override;
    void runForeground(DiagSystemState state, Done done) override;
    void readJournal(Done done) override;
    void wipe(Done done) override;

private:
    class Worker;
    Parts parts_;
    std::unique_ptr<Worker> worker_;
};

// The copy of the whole journal on the clipboard: one plain text kept out
// of clipboard histories, withdrawn after ten minutes while the clipboard
// still holds exactly that copy. Main thread only.
class DiagJournalCopy {
public:
    static constexpr std::chrono::seconds expiry{600};

    DiagJournalCopy(std::shared_ptr<ChatClipboard> clipboard, std::unique_ptr<ChatClipboardTimer> timer);
    void copy(const std::string& text);

private:
    std::shared_ptr<ChatClipboard> clipboard_;
    std::unique_ptr<ChatClipboardTimer> timer_;
    std::optional<std::pair<std::string, std::uint64_t>> expiring_;
};

// The panel's services as the screen hands them over.
class DiagPanelDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application supplies the panel's services.")

public:
    DiagPanelDesk(std::shared_ptr<DiagPanelSource> source, std::shared_ptr<DiagJournalCopy> copy,
                  QObject* parent = nullptr)
        : QObject(parent), source_(std::move(source)), copy_(std::move(copy)) {}
    const std::shared_ptr<DiagPanelSource>& source() const noexcept { return source_; }
    const std::shared_ptr<DiagJournalCopy>& journalCopy() const noexcept { return copy_; }

private:
    std::shared_ptr<DiagPanelSource> source_;
    std::shared_ptr<DiagJournalCopy> copy_;
};

// The model of the panel, made with the panel and kept for its lifetime.
class DiagModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qel::DiagPanelDesk* desk READ desk WRITE setDesk NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool armed READ armed NOTIFY changed)
    Q_PROPERTY(QString lastResult READ lastResult NOTIFY changed)
    Q_PROPERTY(QString passcode READ passcode NOTIFY changed)
    Q_PROPERTY(QString refresh READ refresh NOTIFY changed)
    Q_PROPERTY(QString lastBackground READ lastBackground NOTIFY changed)
    Q_PROPERTY(QString registered READ registered NOTIFY changed)
    Q_PROPERTY(QString lastRequest READ lastRequest NOTIFY changed)
    Q_PROPERTY(QString journalText READ journalText NOTIFY changed)
    Q_PROPERTY(bool showJournal READ showJournal WRITE setShowJournal NOTIFY changed)
    Q_PROPERTY(bool confirmWipe READ confirmWipe WRITE setConfirmWipe NOTIFY changed)
    // The seven rows, each a map of "text" and "id" (empty without one).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    static constexpr const char* emptyJournal = "Журнал пуст. Нажмите «Запустить».";
    static constexpr std::size_t shownJournal = 65'536;

    explicit DiagModel(QObject* parent = nullptr);
    ~DiagModel() override;

    DiagPanelDesk* desk() const { return desk_; }
    // Takes the desk's services; `armed` follows the marker at once.
    void setDesk(DiagPanelDesk* desk);

    bool busy() const noexcept { return busy_; }
    bool armed() const noexcept { return armed_; }
    QString lastResult() const { return lastResult_; }
    QString passcode() const { return passcode_; }
    QString refresh() const { return refresh_; }
    QString lastBackground() const { return lastBackground_; }
    QString registered() const { return registered_; }
    QString lastRequest() const { return lastRequest_; }
    QString journalText() const { return journalText_; }
    bool showJournal() const noexcept { return showJournal_; }
    void setShowJournal(bool shown);
    bool confirmWipe() const noexcept { return confirmWipe_; }
    void setConfirmWipe(bool shown);
    QVariantList rows() const;

    // The word for the refresh status and low power, as the panel shows it.
    static std::string refreshText(const DiagSystemState& state);

    Q_INVOKABLE void refreshStatus();
    Q_INVOKABLE void start();
    Q_INVOKABLE void openJournal();
    Q_INVOKABLE void wipe();

Q_SIGNALS:
    void changed();

private:
    QPointer<DiagPanelDesk> desk_;
    std::shared_ptr<DiagPanelSource> source_;
    // Tells an answer arriving after the model is gone that nobody waits.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
    bool armed_ = false;
    QString lastResult_ = QStringLiteral("ещё не запускалась");
    QString passcode_ = QStringLiteral("—");
    QString refresh_ = QStringLiteral("—");
    QString lastBackground_ = QStringLiteral("—");
    QString registered_ = QStringLiteral("—");
    QString lastRequest_ = QStringLiteral("—");
    QString journalText_;
    bool showJournal_ = false;
    bool confirmWipe_ = false;
};

// The journal sheet: the end of the journal on display, the whole journal
// for the copy.
class DiagJournalSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qel::DiagPanelDesk* desk READ desk WRITE setDesk NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString shown READ shown NOTIFY changed)
    Q_PROPERTY(bool cut READ cut NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)

public:
    using QObject::QObject;

    DiagPanelDesk* desk() const { return desk_; }
    void setDesk(DiagPanelDesk* desk);
    QString text() const { return text_; }
    // Sets the whole journal; the shown end follows, and the copy mark resets.
    void setText(const QString& text);
    QString shown() const { return shown_; }
    bool cut() const noexcept { return cut_; }
    bool copied() const noexcept { return copied_; }
    QString copyTitle() const { return copied_ ? QStringLiteral("Скопировано") : QStringLiteral("Скопировать"); }

    Q_INVOKABLE void copy();

Q_SIGNALS:
    void changed();

private:
    QPointer<DiagPanelDesk> desk_;
    QString text_;
    QString shown_;
    bool cut_ = false;
    bool copied_ = false;
};

}  // namespace qel
