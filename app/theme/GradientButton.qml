import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The accent button: icon and label on the theme gradient with a pink glow beneath (primary), or
// on the glass gradient with a hairline border (secondary). Disabled, a primary button loses its
// glow. It has no busy state of its own: screens show that beside it.
T.Button {
    id: control

    property string iconName
    property bool isSecondary: false

    padding: 0
    leftPadding: 24
    rightPadding: 24
    topPadding: 16
    bottomPadding: 16
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.5
    Accessible.name: text

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: control.text.length > 0 && control.iconName.length > 0 ? 8 : 0
        Icon {
            name: control.iconName
            size: 20
            visible: control.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            visible: text.length > 0
            color: OrlimoTheme.textOnAccent
            font.pixelSize: 14
            font.weight: 500
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Item {
        implicitWidth: 64
        implicitHeight: 52

        SoftShadow {
            objectName: "glow"
            visible: !control.isSecondary && control.enabled
            x: -blur
            y: -blur + OrlimoTheme.buttonGlow.offsetY
            width: parent.width + 2 * blur
            height: parent.height + 2 * blur
            blur: OrlimoTheme.buttonGlow.blur
            spread: OrlimoTheme.buttonGlow.spread
            radius: OrlimoTheme.buttonRadius
            color: OrlimoTheme.buttonGlow.color
        }
        GradientBox {
            anchors.fill: parent
            radius: OrlimoTheme.buttonRadius
            diagonal: !control.isSecondary
            startColor: control.isSecondary ? OrlimoTheme.glassStart : OrlimoTheme.accent
            endColor: control.isSecondary ? OrlimoTheme.glassEnd : OrlimoTheme.accent2
            borderWidth: control.isSecondary ? 1 : 0
            borderColor: OrlimoTheme.hairline
        }
        // Pressed and hovered feedback, and the keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            radius: OrlimoTheme.buttonRadius
            color: "white"
            opacity: control.down ? 0.16 : (control.hovered ? 0.06 : 0)
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: OrlimoTheme.buttonRadius + 3
            color: "transparent"
            border.width: 2
            border.color: OrlimoTheme.textPrimary
            visible: control.visualFocus
        }
    }
}
