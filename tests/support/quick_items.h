#pragma once

#include <QQuickItem>
#include <QString>

// The first visible item below `item` (itself included) with that objectName, or null. Tabs and
// views keep hidden copies of their items (a delegate being reused, a page not on screen): only a
// visible one is what the user sees.
inline QQuickItem* findVisibleItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findVisibleItem(child, name)) return found;
  }
  return nullptr;
}
