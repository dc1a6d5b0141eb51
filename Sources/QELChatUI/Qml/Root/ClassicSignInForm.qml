import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The sign-in form: the server's address, login and password, the message
// line and the two buttons. Each time the home page shows it, it is new and
// empty.
ScrollView {
    id: page

    required property ClassicClientViewModel view
    required property classicPalette colors

    contentWidth: availableWidth
    // The column with its margin above and below: scrolled to its end the
    // last button stands 22 above the foot.
    contentHeight: column.implicitHeight + 44
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    ClassicSignInFormState {
        id: form
        notice: page.view.notice
        onSubmitted: (login, password) => page.view.submitSignIn(login, password)
    }

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(page.availableWidth - 44, 460)
        y: 22
        spacing: 14

        Text {
            objectName: "account-title"
            Layout.fillWidth: true
            text: "Вход в QEL"
            color: page.colors.ink
            // The title style, bold, at the user's text size.
            font.pixelSize: 28 * ClassicTextScale.scale
            font.bold: true
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "account-host"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: form.address
            color: page.colors.muted
            // The footnote style, as the warning and the message line.
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        TextField {
            objectName: "account-login"
            Layout.fillWidth: true
            placeholderText: "Логин"
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLowercase
            onTextChanged: form.login = text
        }

        TextField {
            id: passwordField
            objectName: "account-password"
            Layout.fillWidth: true
            placeholderText: "Пароль"
            echoMode: TextInput.Password
            ClassicSecretField.secret: true
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            onTextChanged: form.password = text
        }

        // The form empties the password after each hand-over.
        Connections {
            target: form
            function onPasswordChanged() {
                if (passwordField.text !== form.password) passwordField.text = form.password;
            }
        }

        Text {
            objectName: "account-warning"
            Layout.fillWidth: true
            text: "Вход с тем же логином может завершить сеанс на другом устройстве."
            color: page.colors.muted
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "account-message"
            textFormat: Text.PlainText
            visible: form.message !== ""
            Layout.fillWidth: true
            text: form.message
            color: page.colors.ink
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            // Read out only while it holds a message.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: form.message === ""
        }

        Button {
            objectName: "account-submit"
            text: "Войти"
            enabled: form.canSubmit
            onClicked: form.submit()
        }

        ClassicWrappingButton {
            objectName: "account-create"
            // Never wider than the form: its label wraps instead.
            Layout.maximumWidth: parent.width
            text: "Создать учётную запись"
            flat: true
            onClicked: page.view.open(ClassicClientPage.Registration)
        }
    }
}
