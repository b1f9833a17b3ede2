import QtQuick
import Orlimo

// Small bold text in a colour, on a rounded box filled with the colour at 20 % and framed by it:
// the tunnel chip and the role badges of a device card.
Rectangle {
    id: chip

    property alias text: label.text
    property color tint: "white"

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, tint.a * 0.2)
    border.width: 1
    border.color: tint

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        width: Math.min(implicitWidth, chip.width - 16)
        elide: Text.ElideRight
        color: chip.tint
        font.pixelSize: 10
        font.weight: 600
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
}
