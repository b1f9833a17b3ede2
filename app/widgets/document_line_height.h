#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The line height of a TextEdit, as a multiple of its font's pixel size (TextEdit has no
// lineHeight of its own, unlike Text):
//   TextEdit { font.pixelSize: 12; DocumentLineHeight.factor: 1.4 }
// Applied to every paragraph, again whenever the text changes.
class DocumentLineHeight : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("an attached property of TextEdit")
  QML_ATTACHED(DocumentLineHeight)
  Q_PROPERTY(qreal factor READ factor WRITE setFactor NOTIFY factorChanged)

 public:
  explicit DocumentLineHeight(QObject* textEdit);
  static DocumentLineHeight* qmlAttachedProperties(QObject* textEdit) { return new DocumentLineHeight(textEdit); }

  qreal factor() const { return factor_; }
  void setFactor(qreal factor);

 signals:
  void factorChanged();

 private slots:
  void apply();

 private:
  QObject* textEdit_;
  qreal factor_ = 0;  // none: the font's own
  bool applying_ = false;
};
