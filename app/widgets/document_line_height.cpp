/*
 * Sets a fixed line height on every paragraph of a TextEdit's document, which it reaches through
 * the item's textDocument and font properties. The height is the font size times the factor, and
 * it is applied again on each textChanged and each new factor.
 */
#include "widgets/document_line_height.h"

#include <QFont>
#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

DocumentLineHeight::DocumentLineHeight(QObject* textEdit) : QObject(textEdit), textEdit_(textEdit) {
  // Setting the text replaces the paragraphs and their formats.
  connect(textEdit, SIGNAL(textChanged()), this, SLOT(apply()));  // NOLINT: TextEdit's signal, by name
}

void DocumentLineHeight::setFactor(qreal factor) {
  if (qFuzzyCompare(factor, factor_)) return;
  factor_ = factor;
  emit factorChanged();
  apply();
}

void DocumentLineHeight::apply() {
  if (applying_ || factor_ <= 0) return;
  auto* quickDocument = textEdit_->property("textDocument").value<QQuickTextDocument*>();
  if (!quickDocument || !quickDocument->textDocument()) return;
  const QFont font = textEdit_->property("font").value<QFont>();
  // pixelSize() is not positive when the font was given in points, so the point size becomes the
  // unit instead; for example, 12 pt with factor 1.4 gives a height of 16.8.
  const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
  // The applying_ flag keeps apply from being entered again while the block formats are merged.
  applying_ = true;
  QTextCursor cursor(quickDocument->textDocument());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setLineHeight(size * factor_, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(format);
  applying_ = false;
}
