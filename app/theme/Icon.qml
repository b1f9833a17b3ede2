import QtQuick
import Orlimo

// A Material icon, named by its ligature ("vpn_lock", "devices", "delete", ...).
Text {
    property string name
    property int size: 24

    text: name
    textFormat: Text.PlainText
    font.family: OrlimoTheme.iconFamily
    font.pixelSize: size
    color: OrlimoTheme.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
