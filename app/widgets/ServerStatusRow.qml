import QtQuick
import Orlimo

// "Orlimo Server" and the outcome of the last check of it: nothing, a spinner with
// "Checking...", a green dot with the latency, or a red dot with "Unreachable".
Row {
    id: row

    // VpnTabState.ServerPingStatus: 0 idle, 1 pinging, 2 success, 3 failed
    property int status: 0
    property string statusText

    readonly property color green: "#FF4CAF50"
    readonly property color red: "#FFF44336"

    spacing: 8

    Icon {
        name: "dns"
        size: 16
        color: OrlimoTheme.textSecondary
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        text: "Orlimo Server"
        color: OrlimoTheme.textSecondary
        font.pixelSize: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    SmallSpinner {
        objectName: "serverCheckSpinner"
        visible: row.status === 1
        anchors.verticalCenter: parent.verticalCenter
    }
    StatusDot {
        objectName: "serverStatusDot"
        visible: row.status === 2 || row.status === 3
        color: row.status === 2 ? row.green : row.red
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        objectName: "serverStatusText"
        visible: row.status !== 0
        text: row.statusText
        textFormat: Text.PlainText
        color: row.status === 2 ? row.green : row.status === 3 ? row.red : "#99FFFFFF"
        font.pixelSize: 12
        font.weight: 600
        anchors.verticalCenter: parent.verticalCenter
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: "Orlimo Server " + row.statusText
}
