import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The detail side: the page's header, a divider and the page's screen, or
// nothing under the divider while the page's session object is missing.
Item {
    id: detail

    required property ClassicClientViewModel view
    required property ChatSettings settings
    required property classicPalette colors
    // The sheet lying over the conversation, if one does.
    readonly property Item openSheet: (conversationScreen.item as ClassicConversationScreen)?.openSheet ?? null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ClassicPageHeader {
            id: pageHeader
            Layout.fillWidth: true
            view: detail.view
            colors: detail.colors
            page: detail.view.page
        }

        Rectangle {
            objectName: "page-divider"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: detail.colors.border
        }

        // The screen of the page; the pages whose screens this version does
        // not draw, and a page whose session is not ready, leave the area
        // under the divider empty.
        Item {
            objectName: "page-content"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ClassicSettingsPage {
                anchors.fill: parent
                visible: detail.view.detail === ClassicClientViewModel.Settings
                view: detail.view
                settings: detail.settings
                colors: detail.colors
            }

            // The conversation and new-chat screens come and go with their
            // desks, which the view builds for the page and the session.
            Loader {
                id: conversationScreen
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Conversation && detail.view.conversation !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicConversationScreen {
                        view: detail.view.conversation
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.NewChat && detail.view.newChat !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicNewChatForm {
                        chat: detail.view.newChat
                        colors: detail.colors
                        // Offline the form stays in view, disabled.
                        enabled: detail.view.client !== null && detail.view.client.online
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Mesh && detail.view.client !== null
                        && detail.view.client.meshDesk !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicMeshPanel {
                        desk: detail.view.client.meshDesk
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Lan
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicLanScreen {
                        desk: detail.view.lan
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Channels && detail.view.channels !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicChannelsPage {
                        channels: detail.view.channels
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Groups && detail.view.groups !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicGroupsPage {
                        groups: detail.view.groups
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            Loader {
                anchors.fill: parent
                active: detail.view.detail === ClassicClientViewModel.Cloud && detail.view.horizon !== null
                // qmllint disable unqualified
                sourceComponent: Component {
                    HorizonScreen {
                        view: detail.view.horizon
                        colors: detail.colors
                    }
                }
                // qmllint enable unqualified
            }

            // The tester screen comes from the application, through the
            // client model's diagnostics desk.
            ClassicDiagnosticsPage {
                anchors.fill: parent
                desk: detail.view.client !== null ? detail.view.client.diagnostics : null
                client: detail.view.client
                shown: detail.view.detail === ClassicClientViewModel.Diagnostics
                sceneActive: detail.view.scenePhase === ClassicClientViewModel.Active
            }

            ClassicRegistrationPage {
                anchors.fill: parent
                visible: detail.view.detail === ClassicClientViewModel.Registration
                client: detail.view.client
                colors: detail.colors
                onFinished: detail.view.registrationFinished()
            }
        }
    }

    // While a sheet lies over the conversation, a press on the header
    // («Назад», the call, «Ещё») reaches nothing: the sheet leaves only
    // through its own buttons.
    MouseArea {
        objectName: "page-header-shield"
        x: pageHeader.x
        y: pageHeader.y
        width: pageHeader.width
        height: pageHeader.height
        visible: detail.openSheet !== null
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
}
