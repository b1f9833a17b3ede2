import QtQuick
import QtQuick.Layouts
import Orlimo

// One setting of the Config tab: its title and note on the left, its control on the right.
RowLayout {
    id: row

    property string title
    property string note
    default property alias control: controlSlot.data

    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        StyledText {
            Layout.fillWidth: true
            textStyle: OrlimoTheme.titleMedium
            text: row.title
        }
        StyledText {
            Layout.fillWidth: true
            textStyle: OrlimoTheme.bodySmall
            text: row.note
        }
    }

    Item {
        id: controlSlot
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
