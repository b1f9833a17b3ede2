import QtQuick
import QtQuick.Layouts
import Orlimo

// What the body shows when the background service could not be started: the error, "Re-pair
// Service" when the service belongs to another pairing, and "Retry". Both are always enabled.
Item {
    id: view

    property string errorText
    property bool showRepair: false
    signal retryRequested()
    signal repairRequested()

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error"
            size: 48
            color: OrlimoTheme.error
        }
        StyledText {
            objectName: "startupErrorTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textStyle: OrlimoTheme.headlineMedium
            text: "Failed to start the VPN service"
        }
        StyledText {
            objectName: "startupErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: OrlimoTheme.textSecondary
            text: view.errorText
        }
        GradientButton {
            objectName: "repairButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            visible: view.showRepair
            iconName: "sync_lock"
            text: "Re-pair Service"
            onClicked: view.repairRequested()
        }
        GradientButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: view.showRepair ? 0 : 8
            iconName: "refresh"
            text: "Retry"
            onClicked: view.retryRequested()
        }
    }
}
