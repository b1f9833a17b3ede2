import QtQuick
import Orlimo

// A translucent card: glass fill, hairline border, corner radius 24 and a soft shadow beneath.
// With `tappable` the whole card reacts to a press and reports `tapped`.
Item {
    id: card

    default property alias content: contentArea.data
    property real padding: 24
    property color color: OrlimoTheme.glassFill
    property bool tappable: false
    signal tapped()

    implicitWidth: contentArea.childrenRect.width + 2 * padding
    implicitHeight: contentArea.childrenRect.height + 2 * padding

    SoftShadow {
        x: -blur
        y: -blur + OrlimoTheme.cardShadow.offsetY
        width: card.width + 2 * blur
        height: card.height + 2 * blur
        blur: OrlimoTheme.cardShadow.blur
        spread: OrlimoTheme.cardShadow.spread
        radius: OrlimoTheme.cardRadius
        color: OrlimoTheme.cardShadow.color
    }

    Rectangle {
        anchors.fill: parent
        radius: OrlimoTheme.cardRadius
        color: card.color
        border.width: 1
        border.color: OrlimoTheme.hairline
    }

    // The press feedback stays inside the rounded corners.
    Rectangle {
        anchors.fill: parent
        radius: OrlimoTheme.cardRadius
        color: "white"
        opacity: tapArea.pressed ? 0.08 : (tapArea.containsMouse || card.activeFocus ? 0.04 : 0)
        visible: card.tappable
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    // Under the content, so that controls inside a tappable card get their own presses.
    MouseArea {
        id: tapArea
        anchors.fill: parent
        enabled: card.tappable
        hoverEnabled: card.tappable
        cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.tapped()
    }

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: card.padding
    }

    activeFocusOnTab: tappable
    Keys.onPressed: event => {
        if (tappable && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            card.tapped();
            event.accepted = true;
        }
    }
    Accessible.role: tappable ? Accessible.Button : Accessible.Pane
    Accessible.onPressAction: if (tappable) card.tapped()
}
