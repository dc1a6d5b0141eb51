import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The registration page:
//   ClassicRegistrationPage { client: root.client; onFinished: ... }
// `finished` is emitted once the account exists (the host closes the page
// and reconnects the model). The page works on `view`, its own unless the
// host hands one in; leaving the page (hiding or destroying it) is the
// view's leave().
ScrollView {
    id: page

    property ClassicClientModel client
    property classicPalette colors: ClassicTheme.day
    property ClassicRegistrationView view: ClassicRegistrationView {
        client: page.client
    }
    signal finished()

    objectName: "register-page"
    contentWidth: availableWidth
    // The stack with its margin above and below: scrolled to its end the
    // last control stands 22 above the foot.
    contentHeight: stack.implicitHeight + 44
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    onVisibleChanged: if (!visible) page.view.leave()
    Component.onDestruction: page.view.leave()

    Connections {
        target: page.view
        function onFinished() { page.finished() }
    }

    Column {
        id: stack
        readonly property real contentLimit: Math.min(460, page.availableWidth - 44)
        x: Math.max(22, (page.availableWidth - contentLimit) / 2)
        y: 22
        width: contentLimit
        spacing: 14
        enabled: !page.view.busy

        // Details.
        TextField {
            objectName: "register-login"
            visible: page.view.stage === ClassicRegistrationView.Details
            width: stack.width
            placeholderText: "Логин"
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: page.view.login
            onTextChanged: page.view.login = text
        }
        TextField {
            objectName: "register-password"
            visible: page.view.stage === ClassicRegistrationView.Details
            width: stack.width
            placeholderText: "Пароль, от 10 знаков"
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            text: page.view.password
            onTextChanged: page.view.password = text
        }
        TextField {
            objectName: "register-repeat"
            visible: page.view.stage === ClassicRegistrationView.Details
            width: stack.width
            placeholderText: "Повторите пароль"
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            text: page.view.repeated
            onTextChanged: page.view.repeated = text
        }
        ClassicWrappingButton {
            objectName: "register-continue"
            width: Math.min(implicitWidth, stack.width)
            visible: page.view.stage === ClassicRegistrationView.Details
            text: "Продолжить"
            enabled: page.view.canPrepare
            onClicked: page.view.prepare()
        }

        // Phrase.
        Label {
            objectName: "register-phrase-text"
            visible: page.view.stage === ClassicRegistrationView.Phrase
            width: stack.width
            wrapMode: Text.Wrap
            color: page.colors.ink
            text: "Запишите 12 слов по порядку и храните их в тайне. Они нужны для восстановления доступа."
        }
        // The twelve lines set close, so that at twice the text size they
        // still stand on one screen and are written down without scrolling
        // between.
        Label {
            objectName: "register-words"
            textFormat: Text.PlainText
            visible: page.view.stage === ClassicRegistrationView.Phrase
            width: stack.width
            lineHeight: 1.15
            color: page.colors.ink
            text: page.view.wordText
        }
        ClassicWrappingButton {
            objectName: "register-written"
            width: Math.min(implicitWidth, stack.width)
            visible: page.view.stage === ClassicRegistrationView.Phrase
            text: "Я записал слова"
            onClicked: page.view.wordsWritten()
        }

        // Check (nothing without its two positions).
        Label {
            objectName: "register-check-text"
            visible: page.view.stage === ClassicRegistrationView.Check && page.view.checkShown
            width: stack.width
            wrapMode: Text.Wrap
            color: page.colors.ink
            text: "Сверьте два слова по своей записи."
        }
        TextField {
            objectName: "register-first"
            visible: page.view.stage === ClassicRegistrationView.Check && page.view.checkShown
            width: stack.width
            placeholderText: page.view.firstTitle
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            text: page.view.first
            onTextChanged: page.view.first = text
        }
        TextField {
            objectName: "register-second"
            visible: page.view.stage === ClassicRegistrationView.Check && page.view.checkShown
            width: stack.width
            placeholderText: page.view.secondTitle
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            text: page.view.second
            onTextChanged: page.view.second = text
        }

        // The owner code, in the check and resume steps.
        Label {
            objectName: "register-resume-text"
            visible: page.view.stage === ClassicRegistrationView.Resume
            width: stack.width
            wrapMode: Text.Wrap
            color: page.colors.ink
            text: "На устройстве сохранена начатая регистрация. Можно завершить её с той же фразой и ключами."
        }
        TextField {
            id: claimField
            objectName: "register-claim"
            visible: (page.view.stage === ClassicRegistrationView.Check && page.view.checkShown)
                     || page.view.stage === ClassicRegistrationView.Resume
            width: stack.width
            placeholderText: "Код владельца, если есть"
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            text: page.view.claim
            onTextChanged: page.view.claim = text
            // Where the field is too narrow for its hint at a large text
            // size the hint wraps onto more lines, and the field grows,
            // instead of being cut.
            Component.onCompleted: {
                for (let i = 0; i < claimField.children.length; ++i) {
                    const hint = claimField.children[i] as Text;
                    if (hint !== null && hint.text === claimField.placeholderText) {
                        hint.elide = Text.ElideNone;
                        hint.wrapMode = Text.Wrap;
                    }
                }
            }
        }
        ClassicWrappingButton {
            objectName: "register-create"
            width: Math.min(implicitWidth, stack.width)
            visible: page.view.stage === ClassicRegistrationView.Check && page.view.checkShown
            text: "Создать учётную запись"
            enabled: page.view.canSubmit
            onClicked: page.view.submit()
        }
        ClassicWrappingButton {
            objectName: "register-review"
            width: Math.min(implicitWidth, stack.width)
            visible: page.view.stage === ClassicRegistrationView.Check && page.view.checkShown
            text: "Посмотреть слова снова"
            onClicked: page.view.reviewWords()
        }
        ClassicWrappingButton {
            objectName: "register-finish"
            width: Math.min(implicitWidth, stack.width)
            visible: page.view.stage === ClassicRegistrationView.Resume
            text: "Завершить регистрацию"
            onClicked: page.view.submit()
        }

        BusyIndicator {
            objectName: "register-progress"
            visible: page.view.busy
            running: page.view.busy
        }
        Label {
            objectName: "register-message"
            textFormat: Text.PlainText
            visible: page.view.message !== ""
            width: stack.width
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: page.colors.danger
            text: page.view.message
        }
    }
}
