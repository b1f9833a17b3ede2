pragma Singleton
import QtQuick

// The one dark look of the app: colours, decorations and text styles. Colours written as
// #AARRGGBB; "white at 60 %" is white with that opacity.
QtObject {
    // Colours
    readonly property color accent: "#FFFF64C8"
    readonly property color accent2: "#FFC864FF"
    readonly property color background: "#FF000000"
    readonly property color textOnAccent: "#FFFFFFFF"
    readonly property color error: "#FFCF6679"
    readonly property color warning: "#FFFFC107"
    readonly property color glassFill: "#14FFFFFF"
    readonly property color glassStart: "#1FFFFFFF"
    readonly property color glassEnd: "#14FFFFFF"
    readonly property color hairline: "#1AFFFFFF"
    readonly property color textPrimary: "#FFFFFFFF"
    readonly property color textSecondary: "#99FFFFFF"
    readonly property color textBody: "#B3FFFFFF"
    readonly property color textTitleMedium: "#E6FFFFFF"

    // Decorations
    readonly property int cardRadius: 24
    readonly property int buttonRadius: 12
    readonly property QtObject cardShadow: QtObject {
        readonly property color color: "#40000000"
        readonly property real offsetY: 25
        readonly property real blur: 50
        readonly property real spread: -12
    }
    readonly property QtObject buttonGlow: QtObject {
        readonly property color color: "#4DFF64C8"
        readonly property real offsetY: 20
        readonly property real blur: 25
        readonly property real spread: -5
    }
    // The page backdrop: a radial glow centred at the middle, 10 % from the top.
    readonly property QtObject backdrop: QtObject {
        readonly property real centerY: 0.1
        readonly property real radiusOfShorterSide: 1.5
        readonly property color inner: "#4DFF64C8"
        readonly property color middle: "#26C878FF"
        readonly property color outer: "#00C878FF"
    }
    readonly property QtObject snackBar: QtObject {
        readonly property color background: "#E625010F"
        readonly property color action: "#FFFF64C8"
        readonly property int textSize: 14
    }
    readonly property QtObject toolTip: QtObject {
        readonly property color background: "#E6000000"
        readonly property color border: "#4DFF64C8"
        readonly property int radius: 8
        readonly property int padX: 12
        readonly property int padY: 8
        readonly property int textSize: 12
        readonly property int textWeight: 500
    }

    // Text styles: size, weight and colour
    readonly property TextStyle displayLarge: TextStyle { size: 32; weight: 700 }
    readonly property TextStyle displayMedium: TextStyle { size: 28; weight: 700 }
    readonly property TextStyle displaySmall: TextStyle { size: 24; weight: 700 }
    readonly property TextStyle headlineMedium: TextStyle { size: 20; weight: 600 }
    readonly property TextStyle headlineSmall: TextStyle { size: 18; weight: 600 }
    readonly property TextStyle titleLarge: TextStyle { size: 16; weight: 600 }
    readonly property TextStyle titleMedium: TextStyle { size: 14; weight: 500; color: "#E6FFFFFF" }
    readonly property TextStyle bodyLarge: TextStyle { size: 16; color: "#B3FFFFFF" }
    readonly property TextStyle bodyMedium: TextStyle { size: 14; color: "#B3FFFFFF" }
    readonly property TextStyle bodySmall: TextStyle { size: 12; color: "#99FFFFFF" }
    readonly property TextStyle labelLarge: TextStyle { size: 14; weight: 500 }

    // The Material icon font, shipped inside the program; icons are named by their ligatures.
    readonly property FontLoader iconFont: FontLoader { source: "qrc:/fonts/MaterialIcons-Regular.ttf" }
    readonly property string iconFamily: iconFont.name
}
