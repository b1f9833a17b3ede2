import QtQuick
import QtQuick.Shapes as S
import Orlimo

// The soft radial glow in the accent colours near the top of a page, over black.
Rectangle {
    id: backdrop

    color: OrlimoTheme.background

    S.Shape {
        anchors.fill: parent
        S.ShapePath {
            strokeWidth: -1
            fillGradient: S.RadialGradient {
                centerX: backdrop.width / 2
                centerY: backdrop.height * OrlimoTheme.backdrop.centerY
                focalX: centerX
                focalY: centerY
                centerRadius: Math.min(backdrop.width, backdrop.height) * OrlimoTheme.backdrop.radiusOfShorterSide
                focalRadius: 0
                GradientStop { position: 0.0; color: OrlimoTheme.backdrop.inner }
                GradientStop { position: 0.3; color: OrlimoTheme.backdrop.middle }
                GradientStop { position: 0.6; color: OrlimoTheme.backdrop.outer }
                GradientStop { position: 1.0; color: OrlimoTheme.backdrop.outer }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
