import QtQuick
import QtQuick.Layouts
import Orlimo

// The Devices tab: the mesh's devices while connected with a configuration, else a card asking
// to connect first. The list is made afresh each time it comes on screen.
Item {
    id: tab

    property bool isConnected: false
    property string configJson

    // A transient message for the bottom of the window.
    signal message(string text, int duration)

    readonly property bool showList: isConnected && configJson.length > 0

    Loader {
        objectName: "deviceListLoader"
        anchors.fill: parent
        active: tab.showList
        sourceComponent: PublicDeviceList {
            objectName: "deviceList"
            configJson: tab.configJson
            onMessage: (text, duration) => tab.message(text, duration)
        }
    }

    GlassCard {
        objectName: "connectFirstCard"
        visible: !tab.showList
        anchors.centerIn: parent
        width: parent.width - 32
        implicitHeight: placeholder.implicitHeight + 2 * padding
        ColumnLayout {
            id: placeholder
            width: parent.width
            spacing: 12
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "devices"
                size: 64
                color: OrlimoTheme.textSecondary
            }
            StyledText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: OrlimoTheme.headlineSmall
                text: "Connect to VPN"
            }
            StyledText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Connect to your VPN to view tessarine devices"
            }
        }
    }
}
