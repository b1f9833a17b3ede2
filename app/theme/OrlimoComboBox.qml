import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The theme's drop-down: a glass field with a hairline border and a dark list.
T.ComboBox {
    id: control

    focusPolicy: Qt.StrongFocus
    implicitHeight: 44
    leftPadding: 16
    rightPadding: 40

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        color: OrlimoTheme.textPrimary
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Icon {
        name: "arrow_drop_down"
        x: control.width - width - 12
        y: (control.height - height) / 2
    }
    background: Rectangle {
        radius: OrlimoTheme.buttonRadius
        color: OrlimoTheme.glassFill
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? OrlimoTheme.accent : OrlimoTheme.hairline
    }
    delegate: T.ItemDelegate {
        required property int index
        required property var modelData
        width: control.width
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? modelData[control.textRole] : modelData
            textFormat: Text.PlainText
            color: OrlimoTheme.textPrimary
            font.pixelSize: 14
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: highlighted ? "#33FF64C8" : "transparent"
        }
    }
    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight, 300)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            color: "#F0140A14"
            radius: OrlimoTheme.buttonRadius
            border.width: 1
            border.color: OrlimoTheme.hairline
        }
    }
}
