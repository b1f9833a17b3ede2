#pragma once

#include <QAbstractListModel>
#include <QStringList>

// A list of text lines for a list view: one row per line, the text as Qt::DisplayRole (and the
// role name "line"). Rows are appended at the end, trimmed at the front, or replaced whole; each
// change is announced as the smallest row insertion or removal, so views keep their place.
class LineListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role { LineRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QStringList& lines() const { return lines_; }

  void append(const QStringList& lines);
  void append(const QString& line) { append(QStringList{line}); }
  // Removes the first `count` rows.
  void trimFront(qsizetype count);
  // Replaces every row.
  void reset(const QStringList& lines);

 signals:
  void countChanged();

 private:
  QStringList lines_;
};
