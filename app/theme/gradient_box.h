#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle filled with a linear gradient, with an optional border: the accent fill of
// buttons and of the selected tab, and the glass gradient of quiet buttons. Painted with QPainter
// so that it looks the same on every scene graph backend.
class GradientBox : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor startColor MEMBER startColor_ NOTIFY appearanceChanged)
  Q_PROPERTY(QColor endColor MEMBER endColor_ NOTIFY appearanceChanged)
  // True: from the top-left to the bottom-right corner; false: from the left to the right edge.
  Q_PROPERTY(bool diagonal MEMBER diagonal_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY appearanceChanged)
  Q_PROPERTY(QColor borderColor MEMBER borderColor_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal borderWidth MEMBER borderWidth_ NOTIFY appearanceChanged)

 public:
  explicit GradientBox(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();

 private:
  QColor startColor_{0xFF, 0x64, 0xC8};
  QColor endColor_{0xC8, 0x64, 0xFF};
  bool diagonal_ = true;
  qreal radius_ = 0;
  QColor borderColor_{Qt::transparent};
  qreal borderWidth_ = 0;
};
