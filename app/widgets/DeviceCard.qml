import QtQuick
import QtQuick.Layouts
import Orlimo

// One device of the list: avatar, name with its reachability dot, address and user, public host
// name, the tunnel's chip and resolved address, role badges, and the Allow/Block switch. A tap
// copies the ip (cards without one do not react).
GlassCard {
    id: card

    required property int index
    required property string name
    required property bool hasName
    required property string ip
    required property string address
    required property string user
    required property string publicHostname
    required property bool isLighthouse
    required property bool isRelay
    required property bool isExitNode
    required property bool hasTunnel
    required property string tunnelChipText
    required property color tunnelChipColor
    required property string resolvedAddress
    required property string pingStatus
    required property string pingTooltip
    required property bool allowed
    required property bool switchShown
    required property bool switchEnabled
    required property string switchLabel

    signal allowedToggled(bool value)

    objectName: "deviceCard" + index
    padding: 16
    tappable: ip.length > 0
    implicitHeight: body.implicitHeight + 2 * padding
    Accessible.name: name + (address.length > 0 ? ", " + address : "")

    readonly property color green: "#FF4CAF50"
    readonly property color red: "#FFF44336"

    RowLayout {
        id: body
        width: parent.width
        spacing: 12

        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 40
            implicitHeight: 40
            GradientBox {
                anchors.fill: parent
                radius: 20
                diagonal: true
            }
            Icon {
                anchors.centerIn: parent
                name: "devices"
                size: 20
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                Text {
                    objectName: "deviceName"
                    Layout.fillWidth: false
                    Layout.maximumWidth: body.width - 150
                    text: card.name
                    textFormat: Text.PlainText
                    color: OrlimoTheme.textPrimary
                    font.pixelSize: 15
                    font.weight: 600
                    elide: Text.ElideRight
                }
                Item {
                    objectName: "pingIndicator"
                    visible: card.pingStatus === "pinging" || card.pingStatus === "success" || card.pingStatus === "failed"
                    Layout.leftMargin: visible ? 8 : 0
                    implicitWidth: visible ? (card.pingStatus === "pinging" ? 12 : 8) : 0
                    implicitHeight: implicitWidth
                    SmallSpinner { anchors.fill: parent; visible: card.pingStatus === "pinging" }
                    StatusDot {
                        anchors.fill: parent
                        visible: card.pingStatus !== "pinging"
                        color: card.pingStatus === "success" ? card.green : card.red
                    }
                    HoverHandler { id: dotHover }
                    OrlimoToolTip {
                        text: card.pingTooltip
                        visible: dotHover.hovered && text.length > 0
                    }
                    Accessible.role: Accessible.Indicator
                    Accessible.name: card.pingTooltip
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                visible: card.ip.length > 0
                spacing: 4
                Icon { name: "router"; size: 14; color: OrlimoTheme.textSecondary }
                Text {
                    objectName: "deviceAddress"
                    text: card.address
                    textFormat: Text.PlainText
                    color: OrlimoTheme.textBody
                    font.pixelSize: 12
                }
                Icon {
                    Layout.leftMargin: 8
                    visible: card.user.length > 0
                    name: "person"
                    size: 14
                    color: OrlimoTheme.textSecondary
                }
                Text {
                    objectName: "deviceUser"
                    visible: card.user.length > 0
                    Layout.fillWidth: true
                    text: card.user
                    textFormat: Text.PlainText
                    color: OrlimoTheme.textBody
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }

            RowLayout {
                visible: card.publicHostname.length > 0
                spacing: 4
                Icon { name: "public"; size: 14; color: OrlimoTheme.textSecondary }
                Text {
                    objectName: "devicePublicHostname"
                    Layout.fillWidth: true
                    text: card.publicHostname
                    textFormat: Text.PlainText
                    color: OrlimoTheme.textBody
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }

            StatusChip {
                objectName: "tunnelChip"
                visible: card.hasTunnel
                Layout.maximumWidth: body.width - 120
                text: card.tunnelChipText
                tint: card.tunnelChipColor
            }

            RowLayout {
                visible: card.resolvedAddress.length > 0
                spacing: 4
                Layout.fillWidth: true
                Icon { name: "dns"; size: 14; color: OrlimoTheme.textSecondary }
                Text {
                    objectName: "resolvedAddress"
                    Layout.fillWidth: true
                    text: card.resolvedAddress
                    textFormat: Text.PlainText
                    color: OrlimoTheme.textSecondary
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }

            Flow {
                visible: card.isLighthouse || card.isRelay || card.isExitNode
                Layout.fillWidth: true
                spacing: 6
                StatusChip { visible: card.isLighthouse; text: "Lighthouse"; tint: "#FF64B5F6" }
                StatusChip { visible: card.isRelay; text: "Relay"; tint: "#FFBA68C8" }
                StatusChip { visible: card.isExitNode; text: "Exit Node"; tint: "#FFFFB74D" }
            }
        }

        ColumnLayout {
            visible: card.switchShown
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            AllowSwitch {
                objectName: "allowSwitch"
                Layout.alignment: Qt.AlignHCenter
                checked: card.allowed
                enabled: card.switchEnabled
                onToggled: {
                    card.allowedToggled(checked);
                    // The stored choice is what the switch shows.
                    checked = Qt.binding(() => card.allowed);
                }
                Accessible.name: (card.allowed ? "Allow " : "Block ") + card.name
            }
            Text {
                objectName: "allowLabel"
                Layout.alignment: Qt.AlignHCenter
                text: card.switchLabel
                color: card.allowed ? card.green : card.red
                font.pixelSize: 11
                font.weight: 600
            }
        }
    }
}
