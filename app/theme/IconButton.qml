import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// A round icon-only button with a tooltip; the tooltip's text is also its accessible name.
T.ToolButton {
    id: control

    property string iconName
    property string toolTipText
    property color iconColor: OrlimoTheme.textPrimary

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTipText
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Icon {
        name: control.iconName
        size: 24
        color: control.iconColor
    }
    background: Rectangle {
        radius: width / 2
        color: "white"
        opacity: control.down ? 0.16 : (control.hovered || control.visualFocus ? 0.08 : 0)
        border.width: control.visualFocus ? 2 : 0
        border.color: OrlimoTheme.textPrimary
    }

    OrlimoToolTip {
        text: control.toolTipText
        visible: control.toolTipText.length > 0 && (control.hovered || control.visualFocus)
    }
}
