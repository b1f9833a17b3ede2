import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The four tabs in a framed, faintly lit strip; the selected tab is filled with the accent
// gradient. `currentIndex` follows the home controller; a press reports `tabSelected`.
Item {
    id: strip

    property int currentIndex: 0
    signal tabSelected(int index)

    readonly property var tabs: [
        { label: "VPN", icon: "vpn_lock", name: "vpnTabButton" },
        { label: "Devices", icon: "devices", name: "devicesTabButton" },
        { label: "Logs", icon: "article", name: "logsTabButton" },
        { label: "Config", icon: "settings", name: "configTabButton" }
    ]

    implicitHeight: 64 + 16
    // A press inside the bar moves its own index; the controller's index is the one that counts.
    onCurrentIndexChanged: bar.setCurrentIndex(currentIndex)

    Rectangle {
        id: frame
        objectName: "tabBarFrame"
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        radius: 16
        color: OrlimoTheme.glassFill
        border.width: 1
        border.color: OrlimoTheme.hairline

        T.TabBar {
            id: bar
            objectName: "tabBar"
            anchors.fill: parent
            anchors.margins: 4
            spacing: 4
            currentIndex: strip.currentIndex
            background: null
            Accessible.name: "Sections"

            Repeater {
                model: strip.tabs
                T.TabButton {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    text: modelData.label
                    height: bar.height
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: modelData.label
                    onClicked: strip.tabSelected(index)
                    Keys.onReturnPressed: strip.tabSelected(index)
                    Keys.onEnterPressed: strip.tabSelected(index)
                    Keys.onSpacePressed: strip.tabSelected(index)

                    contentItem: Column {
                        spacing: 2
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tab.modelData.icon
                            size: 22
                            color: tab.checked ? OrlimoTheme.textPrimary : OrlimoTheme.textSecondary
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tab.text
                            font.pixelSize: 13
                            font.weight: 500
                            color: tab.checked ? OrlimoTheme.textPrimary : OrlimoTheme.textSecondary
                        }
                    }
                    background: Item {
                        GradientBox {
                            objectName: "selectedTabFill"
                            anchors.fill: parent
                            radius: 12
                            visible: tab.checked
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: "white"
                            opacity: tab.down ? 0.12 : (tab.hovered && !tab.checked ? 0.05 : 0)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: "transparent"
                            border.width: 2
                            border.color: OrlimoTheme.textPrimary
                            visible: tab.visualFocus
                        }
                    }
                }
            }
        }
    }
}
