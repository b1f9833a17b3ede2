import QtQuick
import QtQuick.Shapes

// A circular progress spinner, 12 pixels, stroke 2, white at 60 % unless told otherwise: a check
// or a change under way.
Item {
    id: spinner

    property color color: "#99FFFFFF"
    property real strokeWidth: 2

    implicitWidth: 12
    implicitHeight: 12

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (spinner.width - spinner.strokeWidth) / 2
                radiusY: (spinner.height - spinner.strokeWidth) / 2
                startAngle: 0
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible && spinner.Window.window !== null && spinner.Window.window.visible  // idle in the tray
        }
    }
}
