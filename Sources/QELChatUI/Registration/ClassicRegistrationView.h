#pragma once

// The registration screen. The user gives a login and a password (twice);
// the account session checks them and hands out twelve recovery words that
// the screen shows for writing down; the user types back two of them chosen
// at random (the smaller position first), may add an owner code, and the
// account is registered. When this device keeps a registration started for
// that login and password, the words are skipped and the started one is
// finished. `finished` is emitted once the account exists; the host closes
// the page and reconnects the client model, which signs in with the
// credential the registration stored.
//
// Stages: Details → Phrase (words handed out) or Resume (a started one);
// Phrase → Check ("Я записал слова"); Check → Phrase ("Посмотреть слова
// снова", same positions). At most one task runs; both actions do nothing
// while it does. leave() is the screen going away: it cancels the task and
// forgets the words, the typed check words, both passwords and the owner
// code, keeping the login, the stage, the positions and the message. A
// check whose positions do not both fall inside the words it still has
// (after a leave) is a mismatch, never a read outside them.
//
// In QML: Qml/Registration/ClassicRegistrationPage.qml over a view whose
// `client` is the application's model.

#include "QELActor/Actor.h"
#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELChatUI/Registration/ClassicRegistrationAccount.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicRegistrationView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicClientModel* client READ client WRITE setClient NOTIFY clientChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString repeated READ repeated WRITE setRepeated NOTIFY repeatedChanged)
    Q_PROPERTY(QString claim READ claim WRITE setClaim NOTIFY claimChanged)
    Q_PROPERTY(QString first READ first WRITE setFirst NOTIFY firstChanged)
    Q_PROPERTY(QString second READ second WRITE setSecond NOTIFY secondChanged)
    Q_PROPERTY(QStringList words READ words NOTIFY wordsChanged)
    // "1. " followed by the first word, and so on.
    Q_PROPERTY(QStringList wordLines READ wordLines NOTIFY wordsChanged)
    // The lines one under the other.
    Q_PROPERTY(QString wordText READ wordText NOTIFY wordsChanged)
    Q_PROPERTY(QList<int> positions READ positions NOTIFY positionsChanged)
    // Whether the check step has its two fields to show.
    Q_PROPERTY(bool checkShown READ checkShown NOTIFY positionsChanged)
    Q_PROPERTY(QString firstTitle READ firstTitle NOTIFY positionsChanged)
    Q_PROPERTY(QString secondTitle READ secondTitle NOTIFY positionsChanged)
    // The last error or mismatch; empty (null) when there is none.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canPrepare READ canPrepare NOTIFY formChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)

public:
    // The names start in capitals so that QML reaches them.
    enum class Stage { Details, Phrase, Check, Resume };
    Q_ENUM(Stage)

    static const QString passwordsDiffer;
    static const QString wordsDiffer;
    static const QString failedOperation;

    // For QML: the account comes from `client`.
    explicit ClassicRegistrationView(QObject* parent = nullptr);
    ClassicRegistrationView(std::shared_ptr<ClassicRegistrationAccount> account,
                            std::shared_ptr<ClassicRegistrationRandom> random, QObject* parent = nullptr);
    ~ClassicRegistrationView() override;

    ClassicClientModel* client() const { return client_; }
    void setClient(ClassicClientModel* client);

    Stage stage() const noexcept { return stage_; }
    QString login() const { return login_; }
    void setLogin(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    QString repeated() const { return repeated_; }
    void setRepeated(const QString& value);
    QString claim() const { return claim_; }
    void setClaim(const QString& value);
    QString first() const { return first_; }
    void setFirst(const QString& value);
    QString second() const { return second_; }
    void setSecond(const QString& value);
    QStringList words() const { return words_; }
    QStringList wordLines() const;
    QString wordText() const { return wordLines().join(QLatin1Char('\n')); }
    QList<int> positions() const { return positions_; }
    bool checkShown() const { return positions_.size() == 2; }
    QString firstTitle() const;
    QString secondTitle() const;
    QString message() const { return message_; }
    bool busy() const noexcept { return task_.running(); }
    bool canPrepare() const;
    bool canSubmit() const;

    // "Продолжить".
    Q_INVOKABLE void prepare();
    // "Создать учётную запись" and "Завершить регистрацию".
    Q_INVOKABLE void submit();
    // "Я записал слова".
    Q_INVOKABLE void wordsWritten();
    // "Посмотреть слова снова".
    Q_INVOKABLE void reviewWords();
    // The screen went away.
    Q_INVOKABLE void leave();

    // A typed check word as it is compared: trimmed of white space and line
    // breaks, composed (NFC), lower case, every "ё" an "е".
    static QString normalizedWord(const QString& typed);
    // The text shown for a failure of the account session.
    static QString explain(std::exception_ptr error);

Q_SIGNALS:
    void finished();
    void clientChanged();
    void stageChanged();
    void loginChanged();
    void passwordChanged();
    void repeatedChanged();
    void claimChanged();
    void firstChanged();
    void secondChanged();
    void wordsChanged();
    void positionsChanged();
    void messageChanged();
    void busyChanged();
    void formChanged();

private:
    void setStage(Stage stage);
    void setMessage(const QString& text);
    void setWords(QStringList words);
    void setPositions(QList<int> positions);
    // Two distinct positions below `count`, in increasing order.
    QList<int> drawPositions(std::size_t count);
    bool wordsMatch() const;
    void startTask(BackgroundTask task);
    void endTask();
    asio::awaitable<void> preparing(std::uint64_t generation, std::string login, SecretText password);
    asio::awaitable<void> registering(std::uint64_t generation, std::string login, SecretText password,
                                      std::optional<std::vector<std::string>> words, std::string claim);

    QPointer<ClassicClientModel> client_;
    std::shared_ptr<ClassicRegistrationAccount> account_;
    std::shared_ptr<ClassicRegistrationRandom> random_;

    Stage stage_ = Stage::Details;
    QString login_;
    QString password_;
    QString repeated_;
    QString claim_;
    QString first_;
    QString second_;
    QStringList words_;
    QList<int> positions_;
    QString message_;
    BackgroundTask task_;
    // Raised when a task starts and when the screen goes away; a task whose
    // generation moved on changes nothing.
    std::uint64_t generation_ = 0;
};

}  // namespace qel
