/*
 * Leads a registration from the typed details through the recovery words and a check of two of
 * them to the new account; a registration already started goes to the Resume stage, which needs no
 * check. prepare() and submit() refuse to start while a task runs, then copy the form into a
 * coroutine on the main executor. Each start takes a new generation number, and a coroutine
 * touches the screen after its wait only if the view still exists and the number is still its own.
 * leave() and the destructor raise the number too, which silences whatever is still under way.
 */
#include "QELChatUI/Registration/ClassicRegistrationView.h"

#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELChatUI/Model/ClassicTypedSecret.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"

#include <algorithm>

namespace qel {

const QString ClassicRegistrationView::passwordsDiffer = QStringLiteral("Введённые пароли различаются.");
const QString ClassicRegistrationView::wordsDiffer =
    QStringLiteral("Слова не совпали. Проверьте номера и свою запись.");
const QString ClassicRegistrationView::failedOperation = QStringLiteral("Не удалось завершить операцию.");

ClassicRegistrationView::ClassicRegistrationView(QObject* parent)
    : QObject(parent), random_(std::make_shared<SystemRegistrationRandom>()) {}

ClassicRegistrationView::ClassicRegistrationView(std::shared_ptr<ClassicRegistrationAccount> account,
                                                 std::shared_ptr<ClassicRegistrationRandom> random, QObject* parent)
    : QObject(parent), account_(std::move(account)), random_(std::move(random)) {}

ClassicRegistrationView::~ClassicRegistrationView() {
    // Guarded pointers to this view turn null only later, in the QObject destructor. A coroutine
    // resumed during the cancel would still find the view, and the raised number is what makes it
    // stop.
    ++generation_;
    task_.cancel();
}

void ClassicRegistrationView::setClient(ClassicClientModel* client) {
    if (client == client_) return;
    client_ = client;
    // Without a client or its account this stays null, and prepare() and submit() then do nothing.
    account_ = client != nullptr && client->account() ? std::make_shared<LiveRegistrationAccount>(client->account())
                                                      : nullptr;
    Q_EMIT clientChanged();
}

// MARK: - Fields

namespace {

template <class Signal>
void assign(QString& field, const QString& value, ClassicRegistrationView* view, Signal changed) {
    if (field == value) return;
    field = value;
    Q_EMIT(view->*changed)();
    // Sent for every field, because canPrepare() and canSubmit() each depend on several of them.
    Q_EMIT view->formChanged();
}

// Positions count from zero and the screen from one, as in wordLines(): position 0 reads "Слово
// №1".
QString numbered(int position) { return QStringLiteral("Слово №") + QString::number(position + 1); }

}  // namespace

void ClassicRegistrationView::setLogin(const QString& value) {
    assign(login_, value, this, &ClassicRegistrationView::loginChanged);
}
void ClassicRegistrationView::setPassword(const QString& value) {
    assign(password_, value, this, &ClassicRegistrationView::passwordChanged);
}
void ClassicRegistrationView::setRepeated(const QString& value) {
    assign(repeated_, value, this, &ClassicRegistrationView::repeatedChanged);
}
void ClassicRegistrationView::setClaim(const QString& value) {
    assign(claim_, value, this, &ClassicRegistrationView::claimChanged);
}
void ClassicRegistrationView::setFirst(const QString& value) {
    assign(first_, value, this, &ClassicRegistrationView::firstChanged);
}
void ClassicRegistrationView::setSecond(const QString& value) {
    assign(second_, value, this, &ClassicRegistrationView::secondChanged);
}

void ClassicRegistrationView::setStage(Stage stage) {
    if (stage == stage_) return;
    stage_ = stage;
    Q_EMIT stageChanged();
    Q_EMIT formChanged();
}

void ClassicRegistrationView::setMessage(const QString& text) {
    // QString compares a null and an empty string as equal, so the null test is needed to notice a
    // change between the two.
    if (text == message_ && text.isNull() == message_.isNull()) return;
    message_ = text;
    Q_EMIT messageChanged();
}

void ClassicRegistrationView::setWords(QStringList words) {
    if (words == words_) return;
    words_ = std::move(words);
    Q_EMIT wordsChanged();
}

void ClassicRegistrationView::setPositions(QList<int> positions) {
    if (positions == positions_) return;
    positions_ = std::move(positions);
    Q_EMIT positionsChanged();
}

QStringList ClassicRegistrationView::wordLines() const {
    QStringList lines;
    for (qsizetype i = 0; i < words_.size(); ++i) lines.append(QString::number(i + 1) + QStringLiteral(". ") + words_[i]);
    return lines;
}

// checkShown() must hold before positions_ is indexed; otherwise the title is a null string.
QString ClassicRegistrationView::firstTitle() const { return checkShown() ? numbered(positions_[0]) : QString(); }

QString ClassicRegistrationView::secondTitle() const { return checkShown() ? numbered(positions_[1]) : QString(); }

bool ClassicRegistrationView::canPrepare() const {
    // Asks only that the three fields are filled. Whether the passwords agree is left to
    // prepare(), which answers with a message, and the owner code may stay empty.
    return stage_ == Stage::Details && !login_.isEmpty() && !password_.isEmpty() && !repeated_.isEmpty();
}

bool ClassicRegistrationView::canSubmit() const {
    if (stage_ == Stage::Resume) return true;
    return stage_ == Stage::Check && !first_.isEmpty() && !second_.isEmpty();
}

// MARK: - Rules

QString ClassicRegistrationView::normalizedWord(const QString& typed) {
    // The order matters: composing first turns "е" plus a combining diaeresis into the single
    // letter "ё", and lowering the case turns "Ё" into "ё", so the one replacement below catches
    // every spelling. " ЁЛКА " becomes "елка".
    QString word = typed.trimmed().normalized(QString::NormalizationForm_C).toLower();
    word.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    return word;
}

// Takes the text from the most specific source: a registration error's own message, then the
// message of the mapped account error, then the general sentence. A registration error with an
// empty message falls through to the second step. The error must not be null, since it is rethrown
// to learn its type.
QString ClassicRegistrationView::explain(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicRegistrationError& refusal) {
        const std::string text = refusal.message();
        if (!text.empty()) return QString::fromStdString(text);
    } catch (...) {
    }
    const std::string text = ClassicAccountError::mapped(error).message();
    return text.empty() ? failedOperation : QString::fromStdString(text);
}

QList<int> ClassicRegistrationView::drawPositions(std::size_t count) {
    // No distinct pair exists below two words. The empty list makes wordsMatch() refuse later, and
    // the return keeps the bound count - 1 at one or more.
    if (count < 2) return {};
    // A uniform pair of distinct positions: the first among all, the second
    // among the rest.
    const std::size_t one = std::min(random_->below(count), count - 1);
    std::size_t other = std::min(random_->below(count - 1), count - 2);
    // Steps over the position already taken. With 12 words and a first position of 4, the second
    // draw is 0 to 10: a 3 stays 3, a 4 becomes 5 and a 10 becomes 11, so the two never coincide.
    if (other >= one) ++other;
    QList<int> kept{static_cast<int>(one), static_cast<int>(other)};
    // Puts the questions in the order of the phrase: 9 and 2 are asked as words 3 and 10.
    std::sort(kept.begin(), kept.end());
    return kept;
}

bool ClassicRegistrationView::wordsMatch() const {
    if (positions_.size() != 2) return false;
    // Words and positions are set separately, and leave() empties the words without touching the
    // positions, so each index is checked before use.
    for (const int position : positions_) {
        if (position < 0 || position >= words_.size()) return false;
    }
    // Only the typed side is normalized. A phrase word can match only if it is already trimmed,
    // composed, in lower case and written with "е".
    return normalizedWord(first_) == words_[positions_[0]] && normalizedWord(second_) == words_[positions_[1]];
}

// MARK: - Actions

void ClassicRegistrationView::wordsWritten() {
    if (stage_ != Stage::Phrase || task_.running()) return;
    setStage(Stage::Check);
}

void ClassicRegistrationView::reviewWords() {
    if (stage_ != Stage::Check || task_.running()) return;
    // The typed answers are dropped but the positions stay, so the next check asks for the same
    // two words.
    setFirst(QString());
    setSecond(QString());
    setMessage(QString());
    setStage(Stage::Phrase);
}

void ClassicRegistrationView::startTask(BackgroundTask task) {
    task_ = std::move(task);
    Q_EMIT busyChanged();
}

void ClassicRegistrationView::endTask() {
    // Keeps busyChanged to real changes: with no task running there is nothing to announce.
    if (!task_.running()) return;
    task_ = BackgroundTask();
    Q_EMIT busyChanged();
}

void ClassicRegistrationView::prepare() {
    if (task_.running() || !canPrepare() || !account_) return;
    // Compared before anything is sent; on a mismatch the stage and both fields stay, so the user
    // can correct them.
    if (password_ != repeated_) {
        setMessage(passwordsDiffer);
        return;
    }
    setMessage(QString());
    const std::uint64_t generation = ++generation_;
    QPointer<ClassicRegistrationView> self(this);
    // The login and password are copied at this moment, so later typing does not reach a request
    // already started.
    auto body = [self, generation, login = login_.toStdString(),
                 password = typedSecret(password_)]() mutable -> asio::awaitable<void> {
        if (!self) co_return;
        // The arguments are passed by value, so from here the coroutine's own frame holds them and
        // no longer the lambda.
        auto run = self->preparing(generation, std::move(login), std::move(password));
        co_await std::move(run);
    };
    startTask(BackgroundTask::spawn(MainExecutor(), std::move(body)));
}

asio::awaitable<void> ClassicRegistrationView::preparing(std::uint64_t generation, std::string login,
                                                         SecretText password) {
    QPointer<ClassicRegistrationView> self(this);
    // This own reference keeps the account object alive through the wait, even if setClient()
    // replaces the member or the view is destroyed.
    std::shared_ptr<ClassicRegistrationAccount> account = account_;
    std::optional<std::vector<std::string>> words;
    std::exception_ptr error;
    try {
        auto asking = account->registrationWords(std::move(login), std::move(password));
        words = co_await std::move(asking);
    } catch (...) {
        // Only stored here, so that a failure passes the same generation test as a success and an
        // abandoned request shows no message.
        error = std::current_exception();
    }
    // Cancelled: the screen went away and already let go of the task.
    if (!self || self->generation_ != generation) co_return;
    if (error) {
        self->setMessage(explain(error));
    } else {
        if (words) {
            // The words live on only in what the screen shows.
            QStringList handed;
            for (std::string& word : *words) {
                handed.append(QString::fromStdString(word));
                Secret::wipe(word);
            }
            // Words and positions come before the stage, so a handler of the stage change finds
            // both ready.
            self->setWords(handed);
            self->setPositions(self->drawPositions(static_cast<std::size_t>(handed.size())));
            self->setStage(Stage::Phrase);
        } else {
            // No words means that a registration already started opened with this password, so
            // there is no phrase to write down or check.
            self->setStage(Stage::Resume);
        }
        // The repetition has served its purpose once the request succeeds; the password itself
        // stays because submit() sends it. After an error both remain for another try.
        self->setRepeated(QString());
    }
    self->endTask();
}

void ClassicRegistrationView::submit() {
    if (task_.running() || !account_) return;
    std::optional<std::vector<std::string>> words;
    // The Check stage sends the phrase, while Resume leaves the optional empty, which tells the
    // account to finish the started registration. In the other stages nothing is sent.
    if (stage_ == Stage::Check) {
        if (!wordsMatch()) {
            setMessage(wordsDiffer);
            return;
        }
        // Room for every word at once, so that growing leaves no word behind.
        words.emplace();
        words->reserve(static_cast<std::size_t>(words_.size()));
        for (const QString& word : words_) words->push_back(word.toStdString());
    } else if (stage_ != Stage::Resume) {
        return;
    }
    setMessage(QString());
    const std::uint64_t generation = ++generation_;
    QPointer<ClassicRegistrationView> self(this);
    auto body = [self, generation, login = login_.toStdString(), password = typedSecret(password_),
                 words = std::move(words), claim = claim_.toStdString()]() mutable -> asio::awaitable<void> {
        if (!self) co_return;
        auto run = self->registering(generation, std::move(login), std::move(password), std::move(words),
                                     std::move(claim));
        co_await std::move(run);
    };
    startTask(BackgroundTask::spawn(MainExecutor(), std::move(body)));
}

asio::awaitable<void> ClassicRegistrationView::registering(std::uint64_t generation, std::string login,
                                                           SecretText password,
                                                           std::optional<std::vector<std::string>> words,
                                                           std::string claim) {
    QPointer<ClassicRegistrationView> self(this);
    std::shared_ptr<ClassicRegistrationAccount> account = account_;
    std::exception_ptr error;
    try {
        auto creating = account->registerAccount(std::move(login), std::move(password), std::move(words),
                                                 std::move(claim));
        co_await std::move(creating);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || self->generation_ != generation) co_return;
    // The task ends before the outcome is announced, so a handler of finished() finds the view
    // idle. Nothing touches the view after that signal, so the handler may even destroy it.
    self->endTask();
    if (error) {
        // Stage, words and fields are left alone, so the same submission can be tried again.
        self->setMessage(explain(error));
    } else {
        Q_EMIT self->finished();
    }
}

void ClassicRegistrationView::leave() {
    // Raised before the cancel, so a request that still completes cannot write its words or
    // message into the cleared form.
    ++generation_;
    // Read before the task is replaced, since afterwards it could not be told whether busyChanged
    // is due.
    const bool running = task_.running();
    task_.cancel();
    task_ = BackgroundTask();
    if (running) Q_EMIT busyChanged();
    setWords({});
    setFirst(QString());
    setSecond(QString());
    setPassword(QString());
    setRepeated(QString());
    setClaim(QString());
}

}  // namespace qel
