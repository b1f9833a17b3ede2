/*
 * Paints a rounded rectangle with a two-stop linear gradient and, when borderWidth is positive, a
 * border; every property change triggers a repaint.
 */
#include "theme/gradient_box.h"

#include <QLinearGradient>
#include <QPainter>

GradientBox::GradientBox(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &GradientBox::appearanceChanged, this, [this] { update(); });
}

void GradientBox::paint(QPainter* painter) {
  const QRectF bounds = boundingRect();
  QLinearGradient gradient(bounds.topLeft(), diagonal_ ? bounds.bottomRight() : bounds.topRight());
  gradient.setColorAt(0, startColor_);
  gradient.setColorAt(1, endColor_);
  painter->setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the outline, so the shape is inset by half the border width to keep the
  // stroke inside the item.
  const qreal inset = borderWidth_ / 2;
  const QRectF shape = bounds.adjusted(inset, inset, -inset, -inset);
  painter->setBrush(gradient);
  painter->setPen(borderWidth_ > 0 ? QPen(borderColor_, borderWidth_) : Qt::NoPen);
  painter->drawRoundedRect(shape, radius_, radius_);
}
