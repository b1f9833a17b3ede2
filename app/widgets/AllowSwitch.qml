import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The Allow/Block switch of a device, drawn at 80 %: green when the device is allowed, a red
// thumb on a half-transparent red track when it is blocked.
T.Switch {
    id: control

    readonly property color green: "#FF4CAF50"
    readonly property color red: "#FFF44336"

    padding: 0
    implicitWidth: implicitIndicatorWidth
    implicitHeight: implicitIndicatorHeight
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: toggle(), toggled()
    Keys.onEnterPressed: toggle(), toggled()

    indicator: Item {
        implicitWidth: 48 * 0.8
        implicitHeight: 28 * 0.8
        opacity: control.enabled ? 1 : 0.4

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: control.checked ? control.green : Qt.rgba(1, 0.263, 0.212, 0.5)
            border.width: control.visualFocus ? 2 : 0
            border.color: OrlimoTheme.textPrimary
        }
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.checked ? "white" : control.red
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: null
}
