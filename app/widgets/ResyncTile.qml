import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// A resync action: an icon, the small grey line "Resync via" and its label, on a glass tile.
T.AbstractButton {
    id: tile

    property string iconName
    property string label

    focusPolicy: Qt.StrongFocus
    implicitHeight: column.implicitHeight + 32
    Accessible.name: "Resync via " + label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: GradientBox {
        radius: OrlimoTheme.buttonRadius
        diagonal: true
        startColor: OrlimoTheme.glassStart
        endColor: OrlimoTheme.glassEnd
        borderWidth: tile.visualFocus ? 2 : 1
        borderColor: tile.visualFocus ? OrlimoTheme.textPrimary : OrlimoTheme.hairline
        Rectangle {
            anchors.fill: parent
            radius: OrlimoTheme.buttonRadius
            color: "white"
            opacity: tile.down ? 0.12 : (tile.hovered ? 0.05 : 0)
        }
    }
    contentItem: Item {
        Column {
            id: column
            anchors.centerIn: parent
            spacing: 4
            Icon {
                name: tile.iconName
                size: 24
                color: OrlimoTheme.accent
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: "Resync via"
                color: OrlimoTheme.textSecondary
                font.pixelSize: 11
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                text: tile.label
                color: OrlimoTheme.textPrimary
                font.pixelSize: 14
                font.weight: 600
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
