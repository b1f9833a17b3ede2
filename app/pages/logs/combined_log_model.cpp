/*
 * Merges two log lists, the service's and the app's, into one Qt list model ordered by time. Each
 * line takes the timestamp parsed from it, or else the running time of its own list, which is the
 * epoch until a timed line appears. Entries are keyed by time, then source, then position in their
 * list, and entries_ stays sorted by that key so binary searches find rows. Per source, ListTimes
 * keeps each line's time and whether it was parsed, and counts lines dropped from the front in
 * first, so positions stay stable. Changes use row insert and remove notifications, and only
 * rebuild resets the whole model.
 */
#include "pages/logs/combined_log_model.h"

#include <QTimeZone>
#include <algorithm>

#include "pages/logs/log_line_levels.h"
#include "pages/logs/service_log.h"

namespace {

// The time given to untimed lines that have no timed line before them.
QDateTime epoch() {
  return QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
}

}  // namespace

// day_ is passed to the timestamp parser for every line; only rebuild changes it afterwards.
CombinedLogModel::CombinedLogModel(QObject* parent) : QAbstractListModel(parent), day_(QDate::currentDate()) {
  serviceTimes_.running = epoch();
  appTimes_.running = epoch();
}

int CombinedLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant CombinedLogModel::data(const QModelIndex& index, int role) const {
  // Invalid or out-of-range rows give an empty QVariant.
  if (!index.isValid() || static_cast<size_t>(index.row()) >= entries_.size()) return {};
  if (role == Qt::DisplayRole || role == LineRole) return entries_[static_cast<size_t>(index.row())].line;
  return {};
}

QHash<int, QByteArray> CombinedLogModel::roleNames() const {
  return {{Qt::DisplayRole, QByteArrayLiteral("display")}, {LineRole, QByteArrayLiteral("line")}};
}

QStringList CombinedLogModel::lines() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(entries_.size()));
  for (const Entry& entry : entries_) out.append(entry.line);
  return out;
}

// Equal times are ordered by source, then by position, so two distinct lines never compare equal.
bool CombinedLogModel::before(const Entry& a, const Entry& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.source != b.source) return a.source < b.source;
  return a.position < b.position;
}

// For example, with running at 10:00, an unstamped line gets 10:00 and a following line stamped
// 10:05 gets 10:05. With first=3 and 2 lines held, the next position is 5. The batch is sorted
// because a stamp may be earlier than the running time.
std::vector<CombinedLogModel::Entry> CombinedLogModel::place(Source source, const QStringList& lines) {
  ListTimes& list = times(source);
  std::vector<Entry> placed;
  placed.reserve(static_cast<size_t>(lines.size()));
  for (const QString& line : lines) {
    const std::optional<QDateTime> own = service_log::parseLogTimestamp(line, day_);
    if (own) list.running = *own;
    const qint64 position = list.first + static_cast<qint64>(list.lines.size());
    list.lines.push_back({list.running, own.has_value()});
    // The case-folded copy and its markers are computed once here, as each line is placed.
    const QString folded = line.toCaseFolded();
    placed.push_back({list.running, source, position, line, FoldedText(folded), log_line_levels::markersOfFolded(folded)});
  }
  std::stable_sort(placed.begin(), placed.end(), before);
  return placed;
}

void CombinedLogModel::append(Source source, const QStringList& lines) {
  insertSorted(place(source, lines));
}

void CombinedLogModel::removeOldest(Source source, qsizetype count) {
  ListTimes& list = times(source);
  // count is clamped to the lines held; zero or a negative count changes nothing.
  count = std::min<qsizetype>(count, static_cast<qsizetype>(list.lines.size()));
  if (count <= 0) return;
  dropSpan(source, list.first + count);
  list.lines.erase(list.lines.begin(), list.lines.begin() + count);
  list.first += count;
  // Untimed lines now at the head of the list had the time of a dropped line: a fresh read
  // gives them the epoch.
  for (size_t i = 0; i < list.lines.size() && !list.lines[i].timed; ++i) {
    if (list.lines[i].time == epoch()) continue;
    const qint64 position = list.first + static_cast<qint64>(i);
    Entry entry = takeEntry(source, position, list.lines[i].time);
    list.lines[i].time = epoch();
    entry.time = epoch();
    entry.source = source;
    entry.position = position;
    insertSorted({std::move(entry)});
  }
  const bool anyTimed = std::any_of(list.lines.begin(), list.lines.end(), [](const ListTimes::Line& l) { return l.timed; });
  // With no timed line left, later untimed lines start from the epoch again.
  if (!anyTimed) list.running = epoch();
}

void CombinedLogModel::dropSpan(Source source, qint64 endPosition) {
  const auto dropped = [&](const Entry& entry) { return entry.source == source && entry.position < endPosition; };
  const auto first = std::find_if(entries_.begin(), entries_.end(), dropped);
  if (first == entries_.end()) return;
  const auto last = std::find_if(entries_.rbegin(), entries_.rend(), dropped).base();  // one past
  // The dropped lines go in one removal of the rows from the first to the last of them; lines of
  // the other list among them (the two lists interleave in time) come back in one insertion.
  std::vector<Entry> kept;
  // The span between the first and last dropped row may hold lines of the other source; those are
  // copied out before the erase.
  std::copy_if(first, last, std::back_inserter(kept), [&](const Entry& entry) { return !dropped(entry); });
  const int firstRow = static_cast<int>(first - entries_.begin());
  beginRemoveRows({}, firstRow, static_cast<int>(last - entries_.begin()) - 1);
  entries_.erase(first, last);
  endRemoveRows();
  if (!kept.empty()) {
    beginInsertRows({}, firstRow, firstRow + static_cast<int>(kept.size()) - 1);
    entries_.insert(entries_.begin() + firstRow, std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    endInsertRows();
  }
  emit countChanged();
}

CombinedLogModel::Entry CombinedLogModel::takeEntry(Source source, qint64 position, const QDateTime& time) {
  // Line and folded text are not compared by before, so an empty key finds the exact entry; when
  // none matches, a default Entry is returned.
  const Entry key{time, source, position, {}, {}, 0};
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), key, before);
  if (found == entries_.end() || found->source != source || found->position != position) return {};
  const int row = static_cast<int>(found - entries_.begin());
  Entry taken = std::move(*found);
  beginRemoveRows({}, row, row);
  entries_.erase(found);
  endRemoveRows();
  emit countChanged();
  return taken;
}

void CombinedLogModel::reset(Source source, const QStringList& lines) {
  removeSource(source);
  ListTimes& list = times(source);
  // Positions restart at zero for the new lines.
  list = ListTimes{};
  list.running = epoch();
  append(source, lines);
}

void CombinedLogModel::rebuild(const QStringList& serviceLines, const QStringList& appLines, const QDate& today) {
  beginResetModel();
  entries_.clear();
  day_ = today;
  serviceTimes_ = ListTimes{};
  serviceTimes_.running = epoch();
  appTimes_ = ListTimes{};
  appTimes_.running = epoch();
  std::vector<Entry> service = place(Source::service, serviceLines);
  std::vector<Entry> app = place(Source::app, appLines);
  entries_.reserve(service.size() + app.size());
  // Both vectors are already sorted by place, so a merge gives sorted entries_ without another
  // sort.
  std::merge(std::make_move_iterator(service.begin()), std::make_move_iterator(service.end()),
             std::make_move_iterator(app.begin()), std::make_move_iterator(app.end()), std::back_inserter(entries_),
             before);
  endResetModel();
  emit countChanged();
}

void CombinedLogModel::insertSorted(std::vector<Entry> entries) {
  if (entries.empty()) return;
  // Lines mostly arrive in time order: then the whole batch goes at the end in one insertion.
  if (entries_.empty() || !before(entries.front(), entries_.back())) {
    const int first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    std::move(entries.begin(), entries.end(), std::back_inserter(entries_));
    endInsertRows();
    emit countChanged();
    return;
  }
  for (Entry& entry : entries) {
    // upper_bound puts each entry after any equal key, and each insertion is announced as its own
    // row.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, before);
    const int row = static_cast<int>(at - entries_.begin());
    beginInsertRows({}, row, row);
    entries_.insert(at, std::move(entry));
    endInsertRows();
  }
  emit countChanged();
}

void CombinedLogModel::removeSource(Source source) {
  // Removed as runs of adjacent rows, from the end so that the rows ahead keep their numbers.
  bool removed = false;
  auto end = entries_.end();
  // For example, with rows [S,A,S,S], removing S first takes rows 2–3, then skips A, then takes
  // row 0.
  while (end != entries_.begin()) {
    auto last = end - 1;
    if (last->source != source) {
      end = last;
      continue;
    }
    auto first = last;
    while (first != entries_.begin() && (first - 1)->source == source) --first;
    const int firstRow = static_cast<int>(first - entries_.begin());
    beginRemoveRows({}, firstRow, static_cast<int>(last - entries_.begin()));
    entries_.erase(first, last + 1);
    endRemoveRows();
    removed = true;
    end = entries_.begin() + firstRow;
  }
  if (removed) emit countChanged();
}
