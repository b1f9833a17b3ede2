import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The theme's switch: the track fills with the accent gradient when on. Its text, when given, is
// its accessible name.
T.Switch {
    id: control

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: toggle(), toggled()
    Keys.onEnterPressed: toggle(), toggled()

    indicator: Item {
        implicitWidth: 48
        implicitHeight: 28
        x: control.text ? control.width - width - control.rightPadding : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        opacity: control.enabled ? 1 : 0.4

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: OrlimoTheme.glassFill
            border.width: 1
            border.color: control.visualFocus ? OrlimoTheme.textPrimary : OrlimoTheme.hairline
            visible: !control.checked
        }
        GradientBox {
            anchors.fill: parent
            radius: height / 2
            diagonal: false
            visible: control.checked
            borderWidth: control.visualFocus ? 2 : 0
            borderColor: OrlimoTheme.textPrimary
        }
        Rectangle {
            width: 22
            height: 22
            radius: 11
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: OrlimoTheme.textPrimary
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }

    contentItem: Text {
        text: control.text
        visible: text.length > 0
        color: OrlimoTheme.textPrimary
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + control.spacing
    }
}
