import QtQuick
import Orlimo

// Text in one of the theme's text styles (OrlimoTheme.bodyMedium unless told otherwise).
Text {
    property TextStyle textStyle: OrlimoTheme.bodyMedium

    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    color: textStyle.color
    wrapMode: Text.Wrap
}
