import QtQuick
import QtQuick.Shapes as S
import QtMultimedia
import Orlimo

// The QR scan page, pushed over the home page: the camera picture with an aiming frame, and a
// card telling what to point it at. Its state (QrScanPages.openPage) runs the camera, reads the
// codes and hands the result back; the page only draws and passes on the user's presses.
Item {
    id: page

    // The page's C++ state, made as the page is made and owned by it.
    property QtObject scan: null
    // The page wants to leave the screen (a code was read, or the user went back).
    signal closed()

    readonly property int margin: 16

    Component.onCompleted: {
        scan = QrScanPages.openPage(page);
        scan.attachPreview(preview);
    }

    Connections {
        target: page.scan
        function onCloseRequested() { page.closed(); }
    }

    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        enabled: page.visible
        onActivated: page.scan.goBack()
    }

    PageBackdrop {
        id: backdrop
        anchors.fill: parent
    }

    // The title bar of a pushed page.
    Item {
        id: titleBar
        objectName: "qrTitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64

        IconButton {
            id: backButton
            objectName: "qrBackButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            toolTipText: "Back"
            onClicked: page.scan.goBack()
        }

        Row {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Heading
            Accessible.name: "Scan QR Code"

            Text {
                id: titleStart
                objectName: "qrTitleScan"
                text: "Scan "
                color: OrlimoTheme.textPrimary
                font.pixelSize: 20
                font.weight: 600
            }
            GradientText {
                objectName: "qrTitleCode"
                text: "QR Code"
                pixelSize: 20
                weight: 600
                startColor: OrlimoTheme.accent
                endColor: OrlimoTheme.accent2
                y: titleStart.baselineOffset - baselineOffset
            }
        }

        // The camera's controls in a small translucent box.
        Rectangle {
            objectName: "qrCameraControls"
            anchors.right: parent.right
            anchors.rightMargin: page.margin
            anchors.verticalCenter: parent.verticalCenter
            width: controls.width + 8
            height: controls.height + 8
            radius: OrlimoTheme.buttonRadius
            color: OrlimoTheme.glassFill
            border.width: 1
            border.color: OrlimoTheme.hairline

            Row {
                id: controls
                anchors.centerIn: parent
                IconButton {
                    objectName: "qrTorchButton"
                    iconName: "flash_on"
                    toolTipText: "Toggle Flash"
                    onClicked: page.scan.toggleTorch()
                }
                IconButton {
                    objectName: "qrSwitchCameraButton"
                    iconName: "switch_camera"
                    toolTipText: "Switch Camera"
                    onClicked: page.scan.switchCamera()
                }
            }
        }
    }

    // Three quarters of the free height for the camera, the rest for the card.
    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: page.margin
        anchors.topMargin: 0

        Item {
            id: cameraArea
            objectName: "qrCameraArea"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: (body.height - page.margin) * 3 / 4
            Accessible.role: Accessible.Graphic
            Accessible.name: page.scan && page.scan.cameraError.length > 0 ? page.scan.cameraError : "Camera picture"

            Rectangle {
                anchors.fill: parent
                radius: 24
                color: "#FF101010"
            }

            VideoOutput {
                id: preview
                objectName: "qrPreview"
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
                clip: true
            }

            // Rounds the picture's corners: the four corner pieces outside the radius are painted
            // as the page's backdrop is (black, then its glow), so they match it on every renderer.
            S.Shape {
                anchors.fill: parent
                CornerPieces {
                    w: cameraArea.width
                    h: cameraArea.height
                    fillColor: OrlimoTheme.background
                }
                CornerPieces {
                    w: cameraArea.width
                    h: cameraArea.height
                    fillGradient: S.RadialGradient {
                        // The backdrop's centre and radius, in the camera area's coordinates.
                        centerX: backdrop.width / 2 - body.x - cameraArea.x
                        centerY: backdrop.height * OrlimoTheme.backdrop.centerY - body.y - cameraArea.y
                        focalX: centerX
                        focalY: centerY
                        centerRadius: Math.min(backdrop.width, backdrop.height) * OrlimoTheme.backdrop.radiusOfShorterSide
                        focalRadius: 0
                        GradientStop { position: 0.0; color: OrlimoTheme.backdrop.inner }
                        GradientStop { position: 0.3; color: OrlimoTheme.backdrop.middle }
                        GradientStop { position: 0.6; color: OrlimoTheme.backdrop.outer }
                        GradientStop { position: 1.0; color: OrlimoTheme.backdrop.outer }
                    }
                }
            }

            // The aiming frame.
            Rectangle {
                objectName: "qrAimingFrame"
                anchors.fill: parent
                anchors.margins: 40
                radius: 20
                color: "transparent"
                border.width: 2
                border.color: OrlimoTheme.accent
            }

            // Why there is no picture.
            Column {
                objectName: "qrCameraError"
                visible: page.scan !== null && page.scan.cameraError.length > 0
                anchors.centerIn: parent
                width: parent.width - 2 * 56
                spacing: 12

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "videocam_off"
                    size: 48
                    color: OrlimoTheme.error
                }
                StyledText {
                    objectName: "qrCameraErrorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: OrlimoTheme.bodyMedium
                    color: OrlimoTheme.textPrimary
                    text: page.scan ? page.scan.cameraError : ""
                }
            }
        }

        GlassCard {
            objectName: "qrInstructionCard"
            anchors.top: cameraArea.bottom
            anchors.topMargin: page.margin
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            padding: 16

            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                StyledText {
                    objectName: "qrInstructionTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: OrlimoTheme.titleLarge
                    text: "Scan QR Code"
                }
                StyledText {
                    objectName: "qrInstructionText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: OrlimoTheme.bodyMedium
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    text: "Point the camera at a VPN configuration QR code to import your settings"
                }
            }
        }
    }

    // The camera area minus its rounded rectangle: what lies outside the frame's corners.
    component CornerPieces: S.ShapePath {
        id: piece
        required property real w
        required property real h
        readonly property real r: 24
        strokeWidth: -1
        fillRule: S.ShapePath.OddEvenFill
        startX: 0; startY: 0
        PathLine { x: piece.w; y: 0 }
        PathLine { x: piece.w; y: piece.h }
        PathLine { x: 0; y: piece.h }
        PathLine { x: 0; y: 0 }
        PathMove { x: piece.r; y: 0 }
        PathLine { x: piece.w - piece.r; y: 0 }
        PathArc { x: piece.w; y: piece.r; radiusX: piece.r; radiusY: piece.r }
        PathLine { x: piece.w; y: piece.h - piece.r }
        PathArc { x: piece.w - piece.r; y: piece.h; radiusX: piece.r; radiusY: piece.r }
        PathLine { x: piece.r; y: piece.h }
        PathArc { x: 0; y: piece.h - piece.r; radiusX: piece.r; radiusY: piece.r }
        PathLine { x: 0; y: piece.r }
        PathArc { x: piece.r; y: 0; radiusX: piece.r; radiusY: piece.r }
    }
}
