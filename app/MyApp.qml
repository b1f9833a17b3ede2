import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// The root of the UI: the app's one window, in the dark theme, showing the home page. The app
// entry gives it the home controller, sizes it and shows it (or keeps it hidden). The QR scan page
// is pushed over the home page when the controller scans a code (QrScanPages).
T.ApplicationWindow {
    id: window
    objectName: "mainWindow"

    property QtObject controller

    visible: false
    title: "Orlimo Doduz"
    width: 450
    height: 700
    minimumWidth: 400
    minimumHeight: 400
    // The page paints every pixel; the window itself stays opaque black.
    color: OrlimoTheme.background
    palette.window: OrlimoTheme.background
    palette.windowText: OrlimoTheme.textPrimary
    palette.text: OrlimoTheme.textPrimary
    palette.buttonText: OrlimoTheme.textPrimary
    palette.highlight: OrlimoTheme.accent
    palette.toolTipBase: OrlimoTheme.toolTip.background
    palette.toolTipText: OrlimoTheme.textPrimary

    // Pages: the home page, and the QR scan page pushed over it while a code is scanned.
    T.StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: VpnHomePage {
            id: homePage
            objectName: "homePage"
            controller: window.controller
        }
    }

    // Ctrl+1 ... Ctrl+4 select the home page's tabs, only while the home page is the current page:
    // a page pushed over it (the QR scan page) takes the keyboard.
    Repeater {
        model: 4
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                enabled: pages.currentItem === homePage
                onActivated: homePage.selectTab(index)
            }
        }
    }

    // The page is made from its file only when a scan asks for it: its camera preview's module
    // (Qt Multimedia) loads then, not with the window.
    Connections {
        target: QrScanPages
        function onPageRequested() {
            const file = Qt.createComponent("pages/QRScanPage.qml");
            if (file.status !== Component.Ready) {
                console.warn("The QR scan page could not be made:", file.errorString());
                return;
            }
            const page = pages.push(file, { objectName: "qrScanPage" });
            page.closed.connect(() => pages.pop());
        }
    }
}
