import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The voice cards over `voices`, or the voice menu (loading by itself)
// while there are no voices to show.
Item {
    id: root

    required property ClassicSpeakVoiceList voices
    property classicPalette colors: ClassicTheme.day

    implicitWidth: root.voices.cardsShown ? 320 : menu.implicitWidth
    implicitHeight: root.voices.cardsShown ? row.implicitHeight + 4 : menu.implicitHeight

    Binding {
        target: root.voices
        property: "night"
        value: root.colors.night
    }

    SpeakVoiceMenu {
        id: menu
        visible: !root.voices.cardsShown
        voices: root.voices
        automatic: true
        colors: root.colors
    }

    Flickable {
        objectName: "speak-voices"
        visible: root.voices.cardsShown
        anchors.fill: parent
        contentWidth: row.implicitWidth
        contentHeight: row.implicitHeight + 4
        flickableDirection: Flickable.HorizontalFlick
        clip: true

        Row {
            id: row
            y: 2
            spacing: 10
            Repeater {
                model: root.voices
                delegate: Rectangle {
                    id: card
                    required property string voiceId
                    required property string name
                    required property string hint
                    required property string spoken
                    required property bool selected
                    required property bool sampling
                    required property bool samplePlaying
                    // The voice's decoded picture, or nothing.
                    required property var face
                    required property string sampleLabel
                    required property string sampleAccessible
                    required property ClassicSpeakVoiceList list
                    required property bool night
                    readonly property classicPalette colors: ClassicTheme.palette(card.night)

                    objectName: "speak-card-" + voiceId
                    width: 104
                    height: cardColumn.implicitHeight + 16
                    radius: 14
                    color: card.selected ? Qt.alpha(card.colors.tone(0x005E78, 0x87E6F5), 0.16)
                                         : card.colors.tone(0xFFFFFF, 0x142032)
                    border.width: card.selected ? 2 : 1
                    border.color: card.selected ? card.colors.tone(0x005E78, 0x87E6F5)
                                                : card.colors.tone(0xB6C6D5, 0x293A51)

                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6

                        MouseArea {
                            id: cardBody
                            objectName: "speak-card-body-" + card.voiceId
                            Layout.fillWidth: true
                            implicitHeight: body.implicitHeight
                            Accessible.role: Accessible.Button
                            Accessible.name: card.spoken
                            Accessible.selected: card.selected
                            // The element's default action chooses the voice, as a tap does.
                            Accessible.onPressAction: card.list.choose(card.voiceId)
                            onClicked: card.list.choose(card.voiceId)
                            // A stop of Tab, where Space and Return choose the voice.
                            activeFocusOnTab: true
                            Keys.onSpacePressed: card.list.choose(card.voiceId)
                            Keys.onReturnPressed: card.list.choose(card.voiceId)
                            Keys.onEnterPressed: card.list.choose(card.voiceId)

                            // The keyboard's focus ring.
                            Rectangle {
                                visible: cardBody.activeFocus
                                anchors.fill: parent
                                anchors.margins: -4
                                radius: 10
                                color: "transparent"
                                border.width: 2
                                border.color: card.colors.tone(0x005E78, 0x87E6F5)
                                Accessible.ignored: true
                            }

                            ColumnLayout {
                                id: body
                                anchors.fill: parent
                                spacing: 4
                                Item {
                                    Layout.alignment: Qt.AlignHCenter
                                    implicitWidth: 56
                                    implicitHeight: 56
                                    ClassicSpeakFace {
                                        objectName: "speak-face-" + card.voiceId
                                        anchors.fill: parent
                                        name: card.name
                                        image: card.face
                                        side: 56
                                    }
                                    Rectangle {
                                        visible: card.selected
                                        anchors.right: parent.right
                                        anchors.bottom: parent.bottom
                                        width: 22
                                        height: 22
                                        radius: 11
                                        color: card.colors.tone(0xFFFFFF, 0x142032)
                                        Accessible.ignored: true
                                        Text {
                                            anchors.centerIn: parent
                                            text: "✓"
                                            font.pixelSize: 20
                                            font.bold: true
                                            color: card.colors.tone(0x005E78, 0x87E6F5)
                                        }
                                    }
                                }
                                Text {
                                    objectName: "speak-card-name"
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: card.name
                                    elide: Text.ElideRight
                                    fontSizeMode: Text.HorizontalFit
                                    // No less than 70 % of the headline.
                                    minimumPixelSize: 0.7 * font.pixelSize
                                    font.pixelSize: 17 * ClassicTextScale.scale
                                    font.weight: Font.DemiBold
                                    color: card.colors.tone(0x152439, 0xE9EEF7)
                                }
                                Text {
                                    objectName: "speak-card-hint"
                                    textFormat: Text.PlainText
                                    visible: card.hint !== ""
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: card.hint
                                    elide: Text.ElideRight
                                    font.pixelSize: 11 * ClassicTextScale.scale
                                    color: card.colors.tone(0x43566B, 0xCAD7E7)
                                }
                            }
                        }
                        Button {
                            id: sample
                            objectName: "speak-sample-" + card.voiceId
                            Layout.alignment: Qt.AlignHCenter
                            // Inside the card, a plain button: a label too
                            // long for it wraps.
                            Layout.maximumWidth: cardColumn.width
                            horizontalPadding: 0
                            Accessible.name: card.sampleAccessible
                            flat: true
                            // While the sample is fetched a spinning
                            // indicator stands before the word.
                            readonly property bool fetching: card.sampling && !card.samplePlaying
                            text: (card.sampling ? (card.samplePlaying ? "■ " : "") : "▶ ") + card.sampleLabel
                            font.pixelSize: 12 * ClassicTextScale.scale
                            font.weight: Font.DemiBold
                            onClicked: card.list.sampleOrStop(card.voiceId)
                            contentItem: RowLayout {
                                spacing: 4
                                BusyIndicator {
                                    objectName: "speak-sample-progress-" + card.voiceId
                                    visible: sample.fetching
                                    running: visible
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    padding: 0
                                    scale: 0.7
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: sample.text
                                    font: sample.font
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignHCenter
                                    // A plain button in the accent colour.
                                    color: sample.flat && !sample.down
                                           ? (sample.visualFocus ? sample.palette.highlight : card.colors.accent)
                                           : sample.palette.buttonText
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
