import QtQuick
import Orlimo

// Text in one of the theme's text styles (OrlimoTheme.bodyMedium unless told otherwise). Plain
// text: what it shows may come from the document, the device list or the service, and Qt would
// otherwise read anything that looks like markup as markup (and fetch its images).
Text {
    property TextStyle textStyle: OrlimoTheme.bodyMedium

    textFormat: Text.PlainText
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    color: textStyle.color
    wrapMode: Text.Wrap
}
