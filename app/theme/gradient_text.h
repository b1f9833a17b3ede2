#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Text painted through a linear gradient across its own bounds (top-left colour to bottom-right
// colour). Drawn with QPainter, so it looks the same on every scene graph backend, the software
// renderer included.
class GradientText : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY fontChanged)
  Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY fontChanged)
  Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorsChanged)
  Q_PROPERTY(qreal baselineOffset READ textBaseline NOTIFY fontChanged)

 public:
  explicit GradientText(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

  QString text() const { return text_; }
  void setText(const QString& text);
  int pixelSize() const { return font_.pixelSize(); }
  void setPixelSize(int size);
  int weight() const { return font_.weight(); }
  void setWeight(int weight);
  QColor startColor() const { return startColor_; }
  void setStartColor(const QColor& color);
  QColor endColor() const { return endColor_; }
  void setEndColor(const QColor& color);
  // Distance from the top to the text's baseline, for aligning it with neighbouring text.
  qreal textBaseline() const;

 signals:
  void textChanged();
  void fontChanged();
  void colorsChanged();

 private:
  void updateImplicitSize();

  QString text_;
  QFont font_;
  QColor startColor_{0xFF, 0x64, 0xC8};
  QColor endColor_{0xC8, 0x64, 0xFF};
};
