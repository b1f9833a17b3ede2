import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The theme's tooltip: near-black with a faint pink border, white 12-pixel text.
T.ToolTip {
    id: control

    delay: 500
    leftPadding: OrlimoTheme.toolTip.padX
    rightPadding: OrlimoTheme.toolTip.padX
    topPadding: OrlimoTheme.toolTip.padY
    bottomPadding: OrlimoTheme.toolTip.padY

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: OrlimoTheme.textPrimary
        font.pixelSize: OrlimoTheme.toolTip.textSize
        font.weight: OrlimoTheme.toolTip.textWeight
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: OrlimoTheme.toolTip.background
        radius: OrlimoTheme.toolTip.radius
        border.width: 1
        border.color: OrlimoTheme.toolTip.border
    }
}
