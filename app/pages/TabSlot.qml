import QtQuick
import QtQuick.Controls.Basic as T
import Orlimo

// One page of the tab contents. The tab is created when it comes on screen (selected, or
// uncovered by a swipe) and destroyed when it leaves.
Loader {
    id: slot

    property Component component

    readonly property bool onScreen: T.SwipeView.isCurrentItem
        || (T.SwipeView.view !== null && T.SwipeView.view.moving
            && (T.SwipeView.isNextItem || T.SwipeView.isPreviousItem))

    active: onScreen
    sourceComponent: component
}
