import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The stored document on the Config tab: pretty-printed in selectable monospace text that
// scrolls within the card, or, without a document, a note on how to get one. The text comes in
// blocks of lines, one selectable text each, made only as they scroll into view.
GlassCard {
    id: card

    property bool hasConfig: false
    property var blocks: []
    property bool isFormatting: false

    padding: 16
    // Its size comes from the layout: the content fills the card.
    implicitWidth: 0
    implicitHeight: 400
    Accessible.name: hasConfig ? "Configuration document" : "No Configuration"

    ColumnLayout {
        objectName: "configEmptyState"
        visible: !card.hasConfig
        anchors.centerIn: parent
        width: parent.width
        spacing: 16

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            GradientBox {
                anchors.fill: parent
                radius: 32
                diagonal: true
            }
            Icon {
                anchors.centerIn: parent
                name: "settings"
                size: 32
                color: OrlimoTheme.textOnAccent
            }
        }
        StyledText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textStyle: OrlimoTheme.headlineSmall
            text: "No Configuration"
        }
        StyledText {
            objectName: "configEmptyStateNote"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Upload a config file or scan a QR code\nto view your configuration here"
        }
    }

    T.BusyIndicator {
        objectName: "configFormatting"
        anchors.centerIn: parent
        visible: card.hasConfig && card.isFormatting
        running: visible && Window.window !== null && Window.window.visible  // idle in the tray
        palette.dark: OrlimoTheme.accent
        Accessible.name: "Formatting the configuration"
    }

    ListView {
        id: view
        objectName: "configDocumentView"
        anchors.fill: parent
        visible: card.hasConfig
        clip: true
        model: card.hasConfig ? card.blocks : []
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        Accessible.role: Accessible.List
        Accessible.name: "Configuration document"
        T.ScrollBar.vertical: T.ScrollBar {
            objectName: "configDocumentScrollBar"
            policy: T.ScrollBar.AsNeeded
        }

        delegate: TextEdit {
            required property int index
            required property string modelData
            objectName: "configDocumentBlock" + index
            width: view.width - 8
            text: modelData
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: false
            wrapMode: TextEdit.WrapAnywhere
            font.family: Qt.platform.os === "windows" ? "Consolas" : "monospace"
            font.pixelSize: 12
            color: "#B3FFFFFF"
            selectionColor: "#66FF64C8"
            selectedTextColor: OrlimoTheme.textPrimary
            DocumentLineHeight.factor: 1.4
        }
    }
}
