import QtQuick
import Orlimo

// Transient messages at the bottom of the page, one after another, each for its own duration
// (4 s unless told otherwise).
Item {
    id: host

    readonly property int defaultDuration: 4000
    property var queue: []
    property string currentText
    // How long the message on show stays.
    readonly property int currentDuration: timer.interval
    readonly property bool showing: bar.opacity > 0 || currentText.length > 0

    function show(text, duration) {
        queue.push({ text: text, duration: duration > 0 ? duration : defaultDuration });
        if (currentText.length === 0) next();
    }
    function next() {
        if (queue.length === 0) {
            currentText = "";
            return;
        }
        const message = queue.shift();
        currentText = message.text;
        timer.interval = message.duration;
        timer.restart();
    }

    height: bar.height

    Timer {
        id: timer
        onTriggered: host.next()
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        width: parent.width
        height: label.implicitHeight + 28
        color: OrlimoTheme.snackBar.background
        opacity: host.currentText.length > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            objectName: "snackBarText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: host.currentText
            textFormat: Text.PlainText
            color: OrlimoTheme.textPrimary
            font.pixelSize: OrlimoTheme.snackBar.textSize
            wrapMode: Text.Wrap
        }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: host.currentText
    }
}
