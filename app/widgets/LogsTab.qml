import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The Logs tab: the merged log of the service and the app, narrowed by a minimum level and a
// search text. The filtering lives in C++ (LogsTabState) and starts afresh with every visit.
ColumnLayout {
    id: tab

    // The merged log (a list model, one line per row, oldest first).
    property QtObject logs
    signal refreshRequested()
    // A transient message for the bottom of the window.
    signal message(string text, int duration)

    spacing: 12

    LogsTabState {
        id: logsState
        objectName: "logsTabState"
        logs: tab.logs
        onRefreshRequested: tab.refreshRequested()
        onSnackBar: (text, duration) => tab.message(text, duration)
    }

    T.TextField {
        id: search
        objectName: "logSearchField"
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        placeholderText: "Search logs..."
        placeholderTextColor: OrlimoTheme.textSecondary
        color: OrlimoTheme.textPrimary
        leftPadding: 44
        rightPadding: 44
        topPadding: 12
        bottomPadding: 12
        font.pixelSize: 14
        selectByMouse: true
        Accessible.name: "Search logs"
        onTextChanged: logsState.searchQuery = text
        background: Rectangle {
            radius: OrlimoTheme.buttonRadius
            color: OrlimoTheme.glassFill
            border.width: 1
            border.color: search.activeFocus ? OrlimoTheme.accent : OrlimoTheme.hairline
        }
        Icon {
            name: "search"
            size: 20
            color: OrlimoTheme.textSecondary
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            objectName: "logSearchClear"
            visible: logsState.searchQuery.length > 0
            iconName: "close"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Clear search"
            onClicked: search.clear()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8

        GradientButton {
            objectName: "logRefreshButton"
            iconName: "refresh"
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            Accessible.name: "Refresh"
            onClicked: logsState.refresh()
        }
        GradientButton {
            objectName: "logCopyAllButton"
            iconName: "copy_all"
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            Accessible.name: "Copy all logs"
            onClicked: logsState.copyAllLogs()
        }
        Item { Layout.fillWidth: true }
        T.Button {
            id: levelSelector
            objectName: "logLevelSelector"
            Accessible.name: "Minimum level: " + logsState.selectedLevelName
            leftPadding: 12
            rightPadding: 8
            topPadding: 8
            bottomPadding: 8
            onClicked: levelMenu.open()
            background: Rectangle {
                radius: OrlimoTheme.buttonRadius
                color: OrlimoTheme.glassFill
                border.width: 1
                border.color: OrlimoTheme.hairline
            }
            contentItem: Row {
                spacing: 6
                Icon { name: "filter_list"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "logLevelName"
                    text: logsState.selectedLevelName
                    color: OrlimoTheme.textPrimary
                    font.pixelSize: 14
                    font.weight: 500
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon { name: "arrow_drop_down"; size: 20; anchors.verticalCenter: parent.verticalCenter }
            }
            T.Menu {
                id: levelMenu
                objectName: "logLevelMenu"
                y: levelSelector.height
                background: Rectangle {
                    implicitWidth: 140
                    radius: OrlimoTheme.buttonRadius
                    color: OrlimoTheme.toolTip.background
                    border.color: OrlimoTheme.hairline
                }
                Repeater {
                    model: [LogsTabState.Debug, LogsTabState.Info, LogsTabState.Warn, LogsTabState.Error]
                    T.MenuItem {
                        required property int modelData
                        objectName: "logLevel" + logsState.levelName(modelData)
                        text: logsState.levelName(modelData)
                        checkable: true
                        checked: logsState.selectedLevel === modelData
                        Accessible.name: text
                        onTriggered: logsState.selectedLevel = modelData
                        contentItem: Text {
                            text: parent.text
                            color: parent.checked ? OrlimoTheme.accent : OrlimoTheme.textPrimary
                            font.pixelSize: 14
                            font.weight: parent.checked ? 600 : 400
                            leftPadding: 8
                        }
                        background: Rectangle { color: parent.highlighted ? OrlimoTheme.glassFill : "transparent" }
                    }
                }
            }
        }
    }

    Text {
        objectName: "logCount"
        Layout.leftMargin: 20
        text: logsState.countText
        color: OrlimoTheme.textSecondary
        font.pixelSize: 12
    }

    GlassCard {
        objectName: "logCard"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 16
        padding: 12
        implicitWidth: 300
        implicitHeight: 300

        // No lines at all.
        Column {
            objectName: "logsEmptyView"
            visible: logsState.isEmpty
            anchors.centerIn: parent
            spacing: 12
            Rectangle {
                width: 72; height: 72; radius: 36
                color: OrlimoTheme.glassFill
                border.color: OrlimoTheme.hairline
                anchors.horizontalCenter: parent.horizontalCenter
                Icon { name: "terminal"; size: 36; anchors.centerIn: parent; color: OrlimoTheme.accent }
            }
            StyledText {
                text: "No Logs Available"
                textStyle: OrlimoTheme.titleLarge
                anchors.horizontalCenter: parent.horizontalCenter
            }
            StyledText {
                text: "Tap \"Refresh\" to load the latest logs\nfrom your VPN service"
                textStyle: OrlimoTheme.bodyMedium
                horizontalAlignment: Text.AlignHCenter
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }

        // Lines, but none passes the filters.
        Column {
            objectName: "logsNoMatchView"
            visible: logsState.hasNoMatch
            anchors.centerIn: parent
            spacing: 12
            Icon { name: "search_off"; size: 48; color: OrlimoTheme.textSecondary; anchors.horizontalCenter: parent.horizontalCenter }
            StyledText {
                text: "No matching logs found"
                textStyle: OrlimoTheme.titleLarge
                anchors.horizontalCenter: parent.horizontalCenter
            }
            StyledText {
                text: "Try a different search query"
                textStyle: OrlimoTheme.bodyMedium
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }

        // Rows are made as they scroll into view; new lines do not move the view.
        ListView {
            id: list
            objectName: "logList"
            anchors.fill: parent
            visible: logsState.shownCount > 0
            clip: true
            model: logsState
            reuseItems: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: T.ScrollBar {}
            delegate: TextEdit {
                required property string styledText
                required property color levelColor
                width: ListView.view.width
                text: styledText
                textFormat: TextEdit.RichText
                color: levelColor
                readOnly: true
                selectByMouse: true
                selectionColor: OrlimoTheme.accent
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 12
            }
        }
    }
}
