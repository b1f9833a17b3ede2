import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The home screen, drawn from the home controller: the header, the tab bar (in every start-up
// state) and a body showing the progress indicator, the start-up error, or the reconnect banner
// above the selected tab. Everything it does calls back into the controller.
Item {
    id: page

    // The home controller (C++, owned by the app).
    property QtObject controller

    readonly property QtObject startup: controller ? controller.startup : null
    readonly property bool ready: startup !== null && startup.isInitialized
    readonly property bool failed: startup !== null && !startup.isInitialized && startup.initError.length > 0

    // Gives an active loader its view, once, with the properties it needs from its first binding on.
    function loadWhenActive(loader, file, properties) {
        if (loader.active && loader.source.toString().length === 0)
            loader.setSource(Qt.resolvedUrl(file), properties);
    }

    function selectTab(index) {
        if (controller && controller.tabIndex !== index)
            controller.tabIndex = index;
    }

    PageBackdrop {
        anchors.fill: parent
    }

    // Header, tab bar and body stacked by anchors (no layout module to load before the first frame).
    Item {
        anchors.fill: parent

        HomeHeader {
            id: header
            objectName: "homeHeader"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: implicitHeight
            hasConfig: page.controller !== null && page.controller.configuration.hasConfig
            onClearConfigRequested: page.controller.configuration.requestClearConfig()
        }

        HomeTabBar {
            id: tabBar
            objectName: "homeTabBar"
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: implicitHeight
            currentIndex: page.controller ? page.controller.tabIndex : 0
            onTabSelected: index => page.selectTab(index)
        }

        Item {
            id: body
            objectName: "homeBody"
            anchors.top: tabBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            T.BusyIndicator {
                id: progress
                objectName: "startupProgress"
                anchors.centerIn: parent
                visible: page.controller !== null && !page.ready && !page.failed
                // Not in a hidden window: a running animation keeps Qt's animation timer ticking.
                running: visible && Window.window !== null && Window.window.visible
                palette.dark: OrlimoTheme.accent
                Accessible.name: "Starting the VPN service"
            }

            // The error view and the ready view (with the tabs under it) are loaded by URL when
            // they are needed: their types are read then, not before the first frame.
            Loader {
                id: errorLoader
                objectName: "startupErrorLoader"
                anchors.fill: parent
                active: page.failed
                onActiveChanged: page.loadWhenActive(errorLoader, "StartupErrorView.qml", { objectName: "startupErrorView" })
                Component.onCompleted: page.loadWhenActive(errorLoader, "StartupErrorView.qml", { objectName: "startupErrorView" })
                Binding { target: errorLoader.item; property: "errorText"; value: page.startup ? page.startup.initError : ""; when: errorLoader.item !== null }
                Binding { target: errorLoader.item; property: "showRepair"; value: page.startup !== null && page.startup.showRepairPairing; when: errorLoader.item !== null }
                Connections {
                    target: errorLoader.item
                    ignoreUnknownSignals: true
                    function onRetryRequested() { page.startup.requestRetry(); }
                    function onRepairRequested() { page.startup.requestRepair(); }
                }
            }

            Loader {
                id: readyLoader
                objectName: "readyViewLoader"
                anchors.fill: parent
                active: page.ready
                onActiveChanged: page.loadWhenActive(readyLoader, "ReadyView.qml", { objectName: "readyView", controller: page.controller })
                Component.onCompleted: page.loadWhenActive(readyLoader, "ReadyView.qml", { objectName: "readyView", controller: page.controller })
                Binding { target: readyLoader.item; property: "controller"; value: page.controller; when: readyLoader.item !== null }
                Connections {
                    target: readyLoader.item
                    ignoreUnknownSignals: true
                    function onTabSwiped(index) { page.selectTab(index); }
                    function onMessage(text, duration) { snackBars.show(text, duration); }
                }
            }
        }
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Connections {
        target: page.controller
        function onSnackBar(text, milliseconds) { snackBars.show(text, milliseconds); }
    }
}
