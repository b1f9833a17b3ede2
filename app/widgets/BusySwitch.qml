import QtQuick
import Orlimo

// A switch that shows a value held elsewhere and asks for its change; while the change (or the
// loading) is under way, a small accent spinner stands in its place and nothing can be toggled.
Item {
    id: control

    property bool checked: false
    property bool busy: false
    property string accessibleName
    signal toggleRequested(bool value)

    implicitWidth: toggle.implicitWidth
    implicitHeight: toggle.implicitHeight

    OrlimoSwitch {
        id: toggle
        objectName: control.objectName + "Toggle"
        anchors.fill: parent
        visible: !control.busy
        enabled: !control.busy
        checked: control.checked
        Accessible.name: control.accessibleName
        onToggled: {
            const wanted = checked;
            // The value stays the one held elsewhere until that one changes.
            checked = Qt.binding(() => control.checked);
            control.toggleRequested(wanted);
        }
    }

    SmallSpinner {
        objectName: control.objectName + "Spinner"
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: control.busy
        color: OrlimoTheme.accent
        strokeWidth: 2
        Accessible.role: Accessible.Indicator
        Accessible.name: control.accessibleName + " is being changed"
    }
}
