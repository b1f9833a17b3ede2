import QtQuick
import Orlimo

// A small filled circle with a soft glow of its own colour at half opacity: the reachability dot
// of a device and of the Orlimo Server.
Item {
    id: dot

    property color color: "#FF4CAF50"

    implicitWidth: 8
    implicitHeight: 8

    SoftShadow {
        x: -4
        y: -4
        width: dot.width + 8
        height: dot.height + 8
        blur: 4
        spread: 1
        radius: dot.width / 2
        color: Qt.rgba(dot.color.r, dot.color.g, dot.color.b, 0.5)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.color
    }
}
