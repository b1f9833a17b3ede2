import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// Settings changed while a tunnel is up or being set up: a full-width amber strip whose button
// stops and restarts the tunnel. The button waits while a connection is being set up.
Rectangle {
    id: banner

    property bool reconnectEnabled: true
    signal reconnectRequested()

    implicitHeight: row.implicitHeight + 16
    color: "#1AFFC107"
    border.width: 1
    border.color: OrlimoTheme.warning
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "Settings changed - reconnect to apply"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Icon {
            name: "sync_problem"
            size: 22
            color: OrlimoTheme.warning
        }
        StyledText {
            Layout.fillWidth: true
            text: "Settings changed - reconnect to apply"
            color: OrlimoTheme.textPrimary
        }
        T.Button {
            id: button
            objectName: "reconnectButton"
            text: "Reconnect"
            flat: true
            enabled: banner.reconnectEnabled
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: banner.reconnectRequested()
            contentItem: Text {
                text: button.text
                color: button.enabled ? OrlimoTheme.warning : OrlimoTheme.textSecondary
                font.pixelSize: 14
                font.weight: 600
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: "white"
                opacity: button.down ? 0.14 : (button.hovered ? 0.06 : 0)
                border.width: button.visualFocus ? 2 : 0
                border.color: OrlimoTheme.textPrimary
            }
        }
    }
}
