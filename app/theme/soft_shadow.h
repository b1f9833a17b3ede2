#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The blurred shadow (or glow) of a rounded rectangle, as a box shadow with a blur radius and a
// spread. Place it behind the item it belongs to, grown by `blur` on every side (the blur needs
// that room) and moved by the shadow's offset. The blurred mask is computed once per size and
// reused, so it costs nothing per frame and draws on every scene graph backend.
class SoftShadow : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal blur MEMBER blur_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal spread MEMBER spread_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY shapeChanged)

 public:
  explicit SoftShadow(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();
  void shapeChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QImage blurredMask(QSize size) const;

  QColor color_{0, 0, 0, 0x40};
  qreal blur_ = 0;
  qreal spread_ = 0;
  qreal radius_ = 0;
  QImage cache_;
};
