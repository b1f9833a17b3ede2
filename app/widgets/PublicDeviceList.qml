import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The mesh's devices: a spinner while the list is fetched, the error with "Retry", or the list
// with its header. Its state lives in C++ for as long as the list is on screen.
Item {
    id: list

    property string configJson

    signal message(string text, int duration)

    // Made once, when the list comes on screen, and gone with it.
    property DeviceListState listState: null
    Component.onCompleted: listState = TabStates.deviceList(list, configJson)

    Connections {
        target: list.listState
        function onSnackBar(text, milliseconds) { list.message(text, milliseconds); }
    }

    readonly property bool loading: listState === null || listState.isLoading
    readonly property bool failed: listState !== null && !listState.isLoading && listState.hasError

    T.BusyIndicator {
        objectName: "deviceListSpinner"
        anchors.centerIn: parent
        visible: list.loading
        running: visible && Window.window !== null && Window.window.visible  // idle in the tray
        palette.dark: OrlimoTheme.accent
        Accessible.name: "Loading devices"
    }

    GlassCard {
        objectName: "deviceListError"
        visible: list.failed
        anchors.centerIn: parent
        width: parent.width - 32
        color: "#0DFFFFFF"
        implicitHeight: errorColumn.implicitHeight + 2 * padding
        ColumnLayout {
            id: errorColumn
            width: parent.width
            spacing: 12
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "error_outline"
                size: 48
                color: OrlimoTheme.accent
            }
            StyledText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: OrlimoTheme.headlineSmall
                text: "Error loading devices"
            }
            StyledText {
                objectName: "deviceListErrorText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: list.listState ? list.listState.errorMessage : ""
            }
            GradientButton {
                objectName: "deviceListRetryButton"
                Layout.alignment: Qt.AlignHCenter
                iconName: "refresh"
                text: "Retry"
                onClicked: list.listState.refresh()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: !list.loading && !list.failed

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            GradientText {
                objectName: "deviceListTitle"
                text: "Tessarine Devices"
                pixelSize: 18
                weight: 600
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "deviceListRefreshButton"
                iconName: "refresh"
                toolTipText: "Refresh devices"
                implicitWidth: 36
                implicitHeight: 36
                onClicked: list.listState.refresh()
            }
        }

        GlassCard {
            objectName: "deviceListEmpty"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: list.listState !== null && list.listState.isEmpty
            implicitHeight: emptyColumn.implicitHeight + 2 * padding
            ColumnLayout {
                id: emptyColumn
                width: parent.width
                spacing: 8
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "devices"
                    size: 48
                    color: OrlimoTheme.textSecondary
                }
                StyledText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "No tessarine devices found"
                }
            }
        }

        ListView {
            id: rows
            objectName: "deviceListView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: list.listState !== null && !list.listState.isEmpty
            clip: true
            spacing: 12
            reuseItems: true
            cacheBuffer: 200
            model: list.listState ? list.listState.devices : null
            header: Item { height: 4 }
            footer: Item { height: 16 }
            delegate: DeviceCard {
                width: rows.width - 32
                x: 16
                onTapped: list.listState.copyIp(index)
                onAllowedToggled: value => list.listState.setAllowed(index, value)
            }
            T.ScrollBar.vertical: T.ScrollBar { }
            Accessible.name: "Tessarine devices"
        }
    }
}
