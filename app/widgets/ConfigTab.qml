import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The Config tab: the start-up settings, with a document also the VPN settings (relays and the
// exit node), the copy action with the document's line count, the document itself and the app's
// version. Every control calls back into the home controller; the tab's own state (the exit
// nodes on offer, the formatted document, the device-list fetch) lives in C++ for as long as the
// tab is on screen.
T.ScrollView {
    id: tab

    property string configJson
    property bool autoConnect: false
    property bool isAutoConnectBusy: false
    property bool autoStart: false
    property bool isAutoStartBusy: false
    // Empty: no exit node.
    property string selectedExitNode
    property bool useRelays: true

    signal toggleAutoConnectRequested(bool value)
    signal toggleAutoStartRequested(bool value)
    // Empty text: no exit node.
    signal exitNodeChangeRequested(string exitNode)
    signal toggleUseRelaysRequested(bool value)
    signal copyConfigRequested()

    readonly property bool hasConfig: configJson.length > 0

    // Made once, when the tab comes on screen, and gone with it.
    property ConfigTabState tabState: null
    Component.onCompleted: tabState = TabStates.configTab(tab, configJson, selectedExitNode)

    Binding { target: tab.tabState; property: "configJson"; value: tab.configJson }
    Binding { target: tab.tabState; property: "selectedExitNode"; value: tab.selectedExitNode }
    Connections {
        target: tab.tabState
        function onExitNodeChangeRequested(exitNode) { tab.exitNodeChangeRequested(exitNode); }
        function onFrameWanted() { if (tab.Window.window) tab.Window.window.update(); }
    }
    // A stored selection with no exit node left to offer is cleared once the tab has been drawn.
    Connections {
        target: tab.tabState ? tab.Window.window : null
        function onFrameSwapped() { if (tab.tabState) tab.tabState.frameDrawn(); }
    }

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tab.availableWidth
        spacing: 16

        GlassCard {
            objectName: "startupSettingsCard"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: startupColumn.implicitHeight + 2 * padding

            ColumnLayout {
                id: startupColumn
                width: parent.width
                spacing: 16

                StyledText {
                    Layout.fillWidth: true
                    textStyle: OrlimoTheme.titleLarge
                    text: "Startup Settings"
                    Accessible.role: Accessible.Heading
                }
                SettingRow {
                    Layout.fillWidth: true
                    title: "Auto-connect on startup"
                    note: "Automatically connect to VPN when the service starts"
                    BusySwitch {
                        objectName: "autoConnect"
                        accessibleName: "Auto-connect on startup"
                        checked: tab.autoConnect
                        busy: tab.isAutoConnectBusy
                        onToggleRequested: value => tab.toggleAutoConnectRequested(value)
                    }
                }
                SettingRow {
                    Layout.fillWidth: true
                    title: "Start with Windows"
                    note: "Launch the app automatically when Windows starts"
                    BusySwitch {
                        objectName: "autoStart"
                        accessibleName: "Start with Windows"
                        checked: tab.autoStart
                        busy: tab.isAutoStartBusy
                        onToggleRequested: value => tab.toggleAutoStartRequested(value)
                    }
                }
            }
        }

        GlassCard {
            objectName: "vpnSettingsCard"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: tab.hasConfig
            implicitHeight: vpnColumn.implicitHeight + 2 * padding

            ColumnLayout {
                id: vpnColumn
                width: parent.width
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    StyledText {
                        Layout.fillWidth: true
                        textStyle: OrlimoTheme.titleLarge
                        text: "VPN Settings"
                        Accessible.role: Accessible.Heading
                    }
                    StyledText {
                        Layout.fillWidth: true
                        textStyle: OrlimoTheme.bodySmall
                        text: "Changes require reconnection to apply"
                    }
                }
                SettingRow {
                    Layout.fillWidth: true
                    title: "Use Relays"
                    note: "Enable relay servers for improved connectivity in restricted networks"
                    BusySwitch {
                        objectName: "useRelays"
                        accessibleName: "Use Relays"
                        checked: tab.useRelays
                        onToggleRequested: value => tab.toggleUseRelaysRequested(value)
                    }
                }
                SettingRow {
                    Layout.fillWidth: true
                    title: "Select Exit Node"
                    note: "Choose which server to use as your VPN exit node. If you select \"None\", only the traffic to the server will be routed through the VPN."
                    OrlimoComboBox {
                        id: exitNodeBox
                        objectName: "exitNodeComboBox"
                        width: 160
                        model: tab.tabState ? tab.tabState.exitNodeEntries : []
                        textRole: "text"
                        valueRole: "value"
                        // The stored selection is none of the mesh's exit nodes.
                        readonly property bool notOffered: currentIndex >= 0 && model[currentIndex] !== undefined
                            && !model[currentIndex].offered
                        displayText: currentIndex < 0 ? "None" : (notOffered ? currentValue : currentText)
                        Accessible.name: "Select Exit Node"
                        Accessible.description: notOffered ? notOfferedNote.text : ""
                        // The box shows the stored selection until that one changes. A new
                        // model resets the box's index, so the index follows once the model is in.
                        function showSelection() { currentIndex = tab.tabState ? tab.tabState.exitNodeIndex : 0; }
                        Component.onCompleted: showSelection()
                        onModelChanged: Qt.callLater(showSelection)
                        onActivated: index => {
                            tab.tabState.chooseExitNode(index);
                            showSelection();
                        }
                        Connections {
                            target: tab.tabState
                            function onExitNodesChanged() { Qt.callLater(exitNodeBox.showSelection); }
                        }
                    }
                }
                RowLayout {
                    objectName: "exitNodeNotOffered"
                    Layout.fillWidth: true
                    visible: exitNodeBox.notOffered
                    spacing: 8
                    Icon {
                        name: "warning"
                        size: 16
                        color: OrlimoTheme.warning
                    }
                    StyledText {
                        id: notOfferedNote
                        objectName: "exitNodeNotOfferedText"
                        Layout.fillWidth: true
                        textStyle: OrlimoTheme.bodySmall
                        color: OrlimoTheme.warning
                        text: exitNodeBox.currentValue + " is not offered as an exit node by the mesh"
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12

            GradientButton {
                objectName: "copyConfigButton"
                isSecondary: true
                iconName: "content_copy"
                text: "Copy Config"
                enabled: tab.hasConfig
                onClicked: tab.copyConfigRequested()
            }
            Item { Layout.fillWidth: true }
            StyledText {
                objectName: "configLineCount"
                visible: tab.hasConfig
                textStyle: OrlimoTheme.bodySmall
                wrapMode: Text.NoWrap
                text: tab.tabState ? tab.tabState.lineCountText : ""
            }
        }

        ConfigDocumentCard {
            objectName: "configDocumentCard"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            // The document scrolls inside the card, which fills the tab's height at most.
            Layout.preferredHeight: Math.max(400, tab.height - 32)
            hasConfig: tab.hasConfig
            blocks: tab.tabState ? tab.tabState.formattedBlocks : []
            isFormatting: tab.tabState !== null && tab.tabState.isFormatting
        }

        StyledText {
            objectName: "versionText"
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            horizontalAlignment: Text.AlignHCenter
            textStyle: OrlimoTheme.bodySmall
            text: tab.tabState ? tab.tabState.versionText : "Orlimo Doduz v0.0.0"
        }
    }
}
