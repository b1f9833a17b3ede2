/*
 * Paints one line of text through a diagonal gradient. Setters return early on unchanged values.
 * Text and font setters recompute the implicit size from the font metrics before signalling.
 * Colour setters only repaint.
 */
#include "theme/gradient_text.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

GradientText::GradientText(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  font_.setPixelSize(14);
  updateImplicitSize();
}

void GradientText::paint(QPainter* painter) {
  const QFontMetricsF metrics(font_);
  // The gradient spans the text's own advance and line height, not the item's bounds, so a wider
  // item does not stretch the colours.
  const QRectF bounds(0, 0, metrics.horizontalAdvance(text_), metrics.height());
  QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
  gradient.setColorAt(0, startColor_);
  gradient.setColorAt(1, endColor_);
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->setFont(font_);
  // The pen's brush is the gradient, so each glyph takes the gradient's colour at its position.
  painter->setPen(QPen(QBrush(gradient), 0));
  painter->drawText(QPointF(0, metrics.ascent()), text_);
}

void GradientText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateImplicitSize();
  emit textChanged();
}

void GradientText::setPixelSize(int size) {
  // Sizes of zero or below are ignored, since QFont takes only positive pixel sizes.
  if (size == font_.pixelSize() || size <= 0) return;
  font_.setPixelSize(size);
  updateImplicitSize();
  emit fontChanged();
}

void GradientText::setWeight(int weight) {
  if (weight == font_.weight()) return;
  font_.setWeight(static_cast<QFont::Weight>(weight));
  updateImplicitSize();
  emit fontChanged();
}

void GradientText::setStartColor(const QColor& color) {
  if (color == startColor_) return;
  startColor_ = color;
  update();
  emit colorsChanged();
}

void GradientText::setEndColor(const QColor& color) {
  if (color == endColor_) return;
  endColor_ = color;
  update();
  emit colorsChanged();
}

qreal GradientText::textBaseline() const {
  return QFontMetricsF(font_).ascent();
}

void GradientText::updateImplicitSize() {
  const QFontMetricsF metrics(font_);
  // Rounded up so that a fractional advance such as 40.3 reserves 41 pixels and is not clipped.
  setImplicitSize(std::ceil(metrics.horizontalAdvance(text_)), std::ceil(metrics.height()));
  update();
}
