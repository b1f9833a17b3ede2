import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The VPN tab: the connection's status card with the Orlimo Server check, the Connect/Disconnect
// button and the resync tiles, or, without a configuration, the import button and a short note.
// Its state (the button and the server check) lives in C++ for as long as the tab is on screen.
T.ScrollView {
    id: tab

    property bool isConnected: false
    property bool isConnecting: false
    property string statusText
    // Why the status is "Error": one line under the headline.
    property string errorReason
    property string siteName
    property bool hasConfig: false
    property string configJson

    signal connectRequested()
    signal disconnectRequested()
    signal uploadConfigRequested()
    signal resyncQrRequested()
    signal resyncFileRequested()
    signal logsRequested()

    // Made once, when the tab comes on screen, and gone with it.
    property VpnTabState tabState: null
    Component.onCompleted: tabState = TabStates.vpnTab(tab, isConnected, isConnecting, configJson)

    Binding { target: tab.tabState; property: "isConnected"; value: tab.isConnected }
    Binding { target: tab.tabState; property: "isConnecting"; value: tab.isConnecting }
    Binding { target: tab.tabState; property: "configJson"; value: tab.configJson }
    Connections {
        target: tab.tabState
        function onConnectRequested() { tab.connectRequested(); }
        function onDisconnectRequested() { tab.disconnectRequested(); }
    }

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tab.availableWidth
        spacing: 16

        GlassCard {
            objectName: "statusCard"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: statusColumn.implicitHeight + 2 * padding

            ColumnLayout {
                id: statusColumn
                width: parent.width
                spacing: 12

                // The lock badge: filled on the theme gradient when connected.
                Item {
                    objectName: "lockBadge"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 80
                    implicitHeight: 80
                    GradientBox {
                        anchors.fill: parent
                        radius: 40
                        diagonal: true
                        startColor: tab.isConnected ? OrlimoTheme.accent : "#33FFFFFF"
                        endColor: tab.isConnected ? OrlimoTheme.accent2 : "#14FFFFFF"
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: tab.isConnected ? "lock" : "lock_outline"
                        size: 40
                        color: tab.isConnected ? OrlimoTheme.textPrimary : OrlimoTheme.textSecondary
                    }
                }
                StyledText {
                    objectName: "statusHeadline"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: OrlimoTheme.headlineMedium
                    text: tab.statusText
                }
                // The reason of an error in one line, and the way to the whole story.
                ColumnLayout {
                    objectName: "errorReasonRow"
                    Layout.fillWidth: true
                    Layout.topMargin: -6
                    spacing: 0
                    visible: tab.statusText === "Error" && tab.errorReason.length > 0
                    StyledText {
                        objectName: "errorReason"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: OrlimoTheme.bodySmall
                        color: OrlimoTheme.error
                        wrapMode: Text.NoWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        text: tab.errorReason
                        Accessible.role: Accessible.StaticText
                        Accessible.name: tab.errorReason
                    }
                    T.Button {
                        id: logsLink
                        objectName: "errorLogsLink"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Show in Logs"
                        flat: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: tab.logsRequested()
                        contentItem: Text {
                            text: logsLink.text
                            color: OrlimoTheme.accent
                            font.pixelSize: 12
                            font.weight: 600
                            font.underline: logsLink.hovered || logsLink.visualFocus
                            horizontalAlignment: Text.AlignHCenter
                        }
                        background: null
                    }
                }
                GradientText {
                    objectName: "siteName"
                    Layout.alignment: Qt.AlignHCenter
                    visible: tab.siteName.length > 0
                    text: tab.siteName
                    pixelSize: 16
                    weight: 600
                    Accessible.name: tab.siteName
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: 1
                    color: OrlimoTheme.hairline
                    visible: tab.isConnected
                }
                ServerStatusRow {
                    objectName: "serverStatusRow"
                    Layout.alignment: Qt.AlignHCenter
                    visible: tab.isConnected
                    status: tab.tabState ? tab.tabState.serverPingStatus : 0
                    statusText: tab.tabState ? tab.tabState.serverStatusText : ""
                }
            }
        }

        GradientButton {
            objectName: "connectButton"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: tab.hasConfig
            text: tab.tabState ? tab.tabState.connectButtonLabel : ""
            iconName: tab.tabState ? tab.tabState.connectButtonIcon : ""
            onClicked: tab.tabState.pressConnectButton()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12
            visible: tab.hasConfig
            ResyncTile {
                objectName: "resyncQrTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "qr_code"
                label: "QR Code"
                onClicked: tab.resyncQrRequested()
            }
            ResyncTile {
                objectName: "resyncFileTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "upload_file"
                label: "File"
                onClicked: tab.resyncFileRequested()
            }
        }

        GradientButton {
            objectName: "uploadConfigButton"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: !tab.hasConfig
            iconName: "upload_file"
            text: "Upload Config File"
            onClicked: tab.uploadConfigRequested()
        }

        GlassCard {
            objectName: "gettingStartedCard"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            visible: !tab.hasConfig
            implicitHeight: noteColumn.implicitHeight + 2 * padding
            ColumnLayout {
                id: noteColumn
                width: parent.width
                spacing: 8
                StyledText {
                    Layout.fillWidth: true
                    textStyle: OrlimoTheme.titleLarge
                    text: "Getting Started"
                }
                StyledText {
                    Layout.fillWidth: true
                    text: "To connect, add a configuration from your Orlimo Doduz server (see the VPN tab)"
                }
            }
        }
    }
}
