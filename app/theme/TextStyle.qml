import QtQuick

// One text style of the theme: size in pixels, weight and colour.
QtObject {
    property int size: 14
    property int weight: Font.Normal
    property color color: "#FFFFFFFF"
}
