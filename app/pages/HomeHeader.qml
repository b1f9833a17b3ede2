import QtQuick
import Orlimo

// The home page's header: the product name, and the button that clears a stored document.
Item {
    id: header

    property bool hasConfig: false
    signal clearConfigRequested()

    implicitHeight: 80

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Heading
        Accessible.name: "Orlimo Doduz"

        Text {
            id: firstWord
            objectName: "titleOrlimo"
            text: "Orlimo "
            color: OrlimoTheme.textPrimary
            font.pixelSize: 20
            font.weight: 600
        }
        GradientText {
            objectName: "titleDoduz"
            text: "Doduz"
            pixelSize: 20
            weight: 600
            startColor: OrlimoTheme.accent
            endColor: OrlimoTheme.accent2
            y: firstWord.baselineOffset - baselineOffset
        }
    }

    IconButton {
        objectName: "clearConfigButton"
        visible: header.hasConfig
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        iconName: "delete"
        toolTipText: "Clear Config"
        onClicked: header.clearConfigRequested()
    }
}
