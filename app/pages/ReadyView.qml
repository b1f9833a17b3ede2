import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Orlimo

// The body once the service is ready: the reconnect banner above the tab contents, which follow
// the tab bar or a swipe. A tab's content exists only while it is on screen, so each visit
// starts afresh.
ColumnLayout {
    id: view

    property QtObject controller
    signal tabSwiped(int index)
    // A transient message from a tab, shown for `duration` milliseconds.
    signal message(string text, int duration)

    spacing: 0

    ServiceLostBanner {
        objectName: "serviceLostBanner"
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: view.controller.startup.serviceLost
        text: view.controller.startup.serviceLostText
        detail: view.controller.startup.recoveryError
        repair: view.controller.startup.serviceLostRepair
        busy: view.controller.startup.busy
        onActionRequested: view.controller.startup.requestRecover()
    }

    ReconnectBanner {
        objectName: "reconnectBanner"
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: view.controller.showReconnectBanner
        reconnectEnabled: !view.controller.connection.isConnecting
        onReconnectRequested: view.controller.connection.requestReconnect()
    }

    T.SwipeView {
        id: swipe
        objectName: "tabContents"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        currentIndex: view.controller.tabIndex
        onCurrentIndexChanged: if (currentIndex !== view.controller.tabIndex) view.tabSwiped(currentIndex)

        readonly property bool moving: contentItem.moving

        Connections {
            target: view.controller
            function onTabIndexChanged() {
                if (swipe.currentIndex !== view.controller.tabIndex)
                    swipe.setCurrentIndex(view.controller.tabIndex);
            }
        }

        TabSlot {
            objectName: "vpnTabSlot"
            component: Component {
                VpnTab {
                    objectName: "vpnTab"
                    isConnected: view.controller.connection.isConnected
                    isConnecting: view.controller.connection.isConnecting
                    statusText: view.controller.connection.statusText
                    errorReason: view.controller.connection.errorReason
                    siteName: view.controller.configuration.siteName
                    hasConfig: view.controller.configuration.hasConfig
                    configJson: view.controller.configuration.configJson
                    onConnectRequested: view.controller.connection.requestConnect()
                    onDisconnectRequested: view.controller.connection.requestDisconnect()
                    onUploadConfigRequested: view.controller.configuration.requestUploadConfigFile()
                    onResyncQrRequested: view.controller.configuration.requestResyncQR()
                    onResyncFileRequested: view.controller.configuration.requestResyncFile()
                    onLogsRequested: view.controller.tabIndex = 2
                }
            }
        }
        TabSlot {
            objectName: "devicesTabSlot"
            component: Component {
                DevicesTab {
                    objectName: "devicesTab"
                    isConnected: view.controller.connection.isConnected
                    configJson: view.controller.configuration.configJson
                    onMessage: (text, duration) => view.message(text, duration)
                }
            }
        }
        TabSlot {
            objectName: "logsTabSlot"
            component: Component {
                LogsTab {
                    objectName: "logsTab"
                    logs: view.controller.logs.combinedLog
                    onRefreshRequested: view.controller.connection.refreshLogs()
                    onMessage: (text, duration) => view.message(text, duration)
                }
            }
        }
        TabSlot {
            objectName: "configTabSlot"
            component: Component {
                ConfigTab {
                    objectName: "configTab"
                    configJson: view.controller.configuration.configJson
                    autoConnect: view.controller.settings.autoConnect
                    isAutoConnectBusy: view.controller.settings.isAutoConnectBusy
                    autoStart: view.controller.settings.autoStart
                    isAutoStartBusy: view.controller.settings.isAutoStartBusy
                    selectedExitNode: view.controller.settings.selectedExitNode
                    useRelays: view.controller.settings.useRelays
                    onToggleAutoConnectRequested: value => view.controller.settings.requestToggleAutoConnect(value)
                    onToggleAutoStartRequested: value => view.controller.settings.requestToggleAutoStart(value)
                    onExitNodeChangeRequested: exitNode => view.controller.settings.requestSaveExitNode(exitNode)
                    onToggleUseRelaysRequested: value => view.controller.settings.requestToggleUseRelays(value)
                    onCopyConfigRequested: view.controller.configuration.requestCopyConfig()
                }
            }
        }
    }
}
