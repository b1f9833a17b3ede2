/*
 * Serves a QStringList to views and changes it only by appending, trimming the front or replacing
 * it whole, each change wrapped in the matching begin/end calls of QAbstractListModel.
 */
#include "pages/logs/line_list_model.h"

int LineListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  if (role == Qt::DisplayRole || role == LineRole) return lines_.at(index.row());
  return {};
}

QHash<int, QByteArray> LineListModel::roleNames() const {
  return {{Qt::DisplayRole, QByteArrayLiteral("display")}, {LineRole, QByteArrayLiteral("line")}};
}

void LineListModel::append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  const int first = static_cast<int>(lines_.size());
  beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
  lines_.append(lines);
  endInsertRows();
  emit countChanged();
}

void LineListModel::trimFront(qsizetype count) {
  // Trimming 5 from 3 rows removes 3; a count of zero or less removes nothing and emits nothing.
  count = std::min(count, lines_.size());
  if (count <= 0) return;
  beginRemoveRows({}, 0, static_cast<int>(count) - 1);
  lines_.remove(0, count);
  endRemoveRows();
  emit countChanged();
}

void LineListModel::reset(const QStringList& lines) {
  // Measured before the swap, so countChanged is emitted only when the number of rows differs.
  const bool countChanges = lines.size() != lines_.size();
  beginResetModel();
  lines_ = lines;
  endResetModel();
  if (countChanges) emit countChanged();
}
