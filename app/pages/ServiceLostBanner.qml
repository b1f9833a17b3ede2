import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The background service was lost while the tabs show: a full-width strip framed in the error
// colour that says why, and one action that runs the start-up check again ("Retry"), or
// re-pairs first when the service belongs to someone else ("Re-pair Service"). The action
// waits while a check runs; `detail` is why the last one failed.
Rectangle {
    id: banner

    property string text
    property string detail
    property bool repair: false
    property bool busy: false
    signal actionRequested()

    implicitHeight: row.implicitHeight + 20
    color: "#1ACF6679"
    border.width: 1
    border.color: OrlimoTheme.error
    radius: 8
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignTop
            name: banner.repair ? "sync_lock" : "error_outline"
            size: 22
            color: OrlimoTheme.error
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            StyledText {
                objectName: "serviceLostText"
                Layout.fillWidth: true
                text: banner.text
                color: OrlimoTheme.textPrimary
            }
            StyledText {
                objectName: "serviceLostDetail"
                Layout.fillWidth: true
                visible: banner.detail.length > 0
                textStyle: OrlimoTheme.bodySmall
                text: banner.detail
            }
        }
        T.Button {
            id: button
            objectName: "serviceLostAction"
            Layout.alignment: Qt.AlignVCenter
            text: banner.repair ? "Re-pair Service" : "Retry"
            flat: true
            enabled: !banner.busy
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: banner.actionRequested()
            contentItem: Text {
                text: button.text
                color: button.enabled ? OrlimoTheme.error : OrlimoTheme.textSecondary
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
