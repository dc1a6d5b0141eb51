#pragma once

// The call check on the settings page: a panel that, while open, shows the
// trace report of the live call or of the session's last call, reloads it
// on request and copies it to the clipboard for ten minutes. It keeps no
// report beyond the one it shows and forgets it when closed. Main thread.

#include "QELChatUI/Calls/ClassicCallMailbox.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicClientClock;
class ClassicTask;

// Puts a report on the clipboard and takes it off again after 600 s if the
// clipboard still holds it. This system's clipboards are not shared with
// other devices, so the item stays local.
class ClassicReportClipboard {
public:
    static constexpr std::uint64_t lifetimeNS = 600'000'000'000;
    virtual ~ClassicReportClipboard() = default;
    virtual void copy(const QString& text) = 0;
};

// The system clipboard, the expiry waited on `clock`.
class ClassicSystemReportClipboard final : public ClassicReportClipboard {
public:
    explicit ClassicSystemReportClipboard(std::shared_ptr<ClassicClientClock> clock);
    ~ClassicSystemReportClipboard() override;
    void copy(const QString& text) override;

private:
    std::shared_ptr<ClassicClientClock> clock_;
    std::shared_ptr<ClassicTask> expiry_;
};

class ClassicVoiceDiagnostics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view makes the call check for its mailbox.")

    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    // The report shown; empty while there is none.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    // A load runs and no report shows yet: the progress indicator.
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    // No load and no report: "В этом сеансе ещё не было звонков."
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)

public:
    ClassicVoiceDiagnostics(std::shared_ptr<ClassicCallMailbox> box, std::shared_ptr<ClassicReportClipboard> clipboard,
                            QObject* parent = nullptr);
    ~ClassicVoiceDiagnostics() override;

    const std::shared_ptr<ClassicCallMailbox>& box() const noexcept { return box_; }
    bool expanded() const noexcept { return expanded_; }
    // Opening loads; closing forgets.
    void setExpanded(bool expanded);
    QString summary() const { return summary_ ? QString::fromStdString(*summary_) : QString(); }
    bool hasSummary() const noexcept { return summary_.has_value(); }
    bool loading() const noexcept { return loading_ != nullptr; }
    bool showsProgress() const noexcept { return !summary_ && loading_; }
    bool showsEmpty() const noexcept { return !summary_ && !loading_; }
    bool copied() const noexcept { return copied_; }

    // "Обновить".
    Q_INVOKABLE void refresh();
    // "Скопировать отчёт": the report shown, as shown.
    Q_INVOKABLE void copy();
    // The panel left the screen: it comes back closed, without the report
    // or the copied note.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void changed();

private:
    void clear();

    std::shared_ptr<ClassicCallMailbox> box_;
    std::shared_ptr<ClassicReportClipboard> clipboard_;
    bool expanded_ = false;
    std::optional<std::string> summary_;
    std::shared_ptr<ClassicTask> loading_;
    std::uint64_t load_ = 0;
    bool copied_ = false;
};

}  // namespace qel
