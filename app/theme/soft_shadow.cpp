/*
 * Paints a blurred rounded-rectangle shadow from a cached image. blurredMask draws the shape into
 * a quarter-size alpha mask, blurs it with three pairs of box passes and tints it with the colour.
 * paint rebuilds the cache when it is empty or was made for another colour. Changes of size, blur,
 * spread or radius clear it.
 */
#include "theme/soft_shadow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The shadow is smooth, so it is blurred at a quarter of its size and scaled up when drawn.
constexpr qreal kMaskScale = 0.25;

// One horizontal pass of a box blur of half-width r over an 8-bit mask, written transposed so that
// running it twice blurs both directions.
void boxBlurTransposed(const std::vector<int>& in, std::vector<int>& out, int width, int height, int r) {
  const int window = 2 * r + 1;
  for (int y = 0; y < height; ++y) {
    const int* row = &in[static_cast<size_t>(y) * width];
    int sum = 0;
    // The running sum starts over the window centred on x = 0, clamping indices so that edge
    // pixels repeat past the border.
    for (int x = -r; x <= r; ++x) sum += row[std::clamp(x, 0, width - 1)];
    for (int x = 0; x < width; ++x) {
      out[static_cast<size_t>(x) * height + y] = sum / window;
      // Slides the window by one pixel: the pixel at x + r + 1 enters and the one at x − r leaves,
      // both clamped to the row.
      sum += row[std::min(x + r + 1, width - 1)] - row[std::max(x - r, 0)];
    }
  }
}

}  // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &SoftShadow::appearanceChanged, this, [this] { update(); });
  connect(this, &SoftShadow::shapeChanged, this, [this] {
    cache_ = QImage();
    update();
  });
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  if (newGeometry.size() != oldGeometry.size()) cache_ = QImage();
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
}

QImage SoftShadow::blurredMask(QSize size) const {
  // At least one pixel each way: an item 3 wide still gets a 1-pixel mask, since ceil(0.75) = 1.
  const int width = std::max(1, static_cast<int>(std::ceil(size.width() * kMaskScale)));
  const int height = std::max(1, static_cast<int>(std::ceil(size.height() * kMaskScale)));
  QImage shape(width, height, QImage::Format_Alpha8);
  shape.fill(0);
  {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kMaskScale, kMaskScale);
    // The item is grown by blur on each side, so the shape is inset by that much and widened by
    // the spread: blur 8 and spread 2 give an inset of 6.
    const qreal inset = blur_ - spread_;
    const QRectF rect = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
    if (rect.isValid()) {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      const qreal r = std::max<qreal>(0, radius_ + spread_);
      p.drawRoundedRect(rect, r, r);
    }
  }
  // A blur radius b is a Gaussian of sigma b/2; three box passes of width w approximate it.
  const qreal sigma = blur_ * 0.5 * kMaskScale;
  // For example, blur 16 gives sigma 2 in mask pixels, so r = round((sqrt(17) − 1) / 2) =
  // round(1.56) = 2.
  const int r = std::max(0, static_cast<int>(std::round((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  std::vector<int> a(static_cast<size_t>(width) * height), b(a.size());
  for (int y = 0; y < height; ++y) {
    const uchar* line = shape.constScanLine(y);
    for (int x = 0; x < width; ++x) a[static_cast<size_t>(y) * width + x] = line[x];
  }
  if (r > 0) {
    for (int pass = 0; pass < 3; ++pass) {
      boxBlurTransposed(a, b, width, height, r);
      // Dimensions are swapped for the second pass, so after each pair a is back in row order,
      // blurred in both directions.
      boxBlurTransposed(b, a, height, width, r);
    }
  }
  QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int alpha = a[static_cast<size_t>(y) * width + x] * color_.alpha() / 255;
      line[x] = qPremultiply(qRgba(color_.red(), color_.green(), color_.blue(), alpha));
    }
  }
  return mask;
}

void SoftShadow::paint(QPainter* painter) {
  const QSize size = boundingRect().size().toSize();
  if (size.isEmpty()) return;
  // The mask bakes in the colour, which is stored as the image's text so that a colour change
  // alone rebuilds it.
  if (cache_.isNull() || cache_.text(QStringLiteral("color")) != color_.name(QColor::HexArgb)) {
    cache_ = blurredMask(size);
    cache_.setText(QStringLiteral("color"), color_.name(QColor::HexArgb));
  }
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(boundingRect(), cache_);
}
