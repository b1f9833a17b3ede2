import QtQuick
import QtQuick.Layouts
import Orlimo

// A card saying what a tab will hold, for a tab whose screen is not built yet.
Item {
    property string iconName
    property string title
    property string message

    GlassCard {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        height: column.implicitHeight + 2 * padding

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            Icon { name: iconName; size: 32; color: OrlimoTheme.accent }
            StyledText { text: title; textStyle: OrlimoTheme.headlineSmall; Layout.fillWidth: true }
            StyledText { text: message; textStyle: OrlimoTheme.bodyMedium; Layout.fillWidth: true }
        }
    }
}
