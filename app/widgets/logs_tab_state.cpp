/*
 * Keeps a filtered view over a log model. folded_ caches each log row's folded text and markers,
 * and shown_ lists the passing log rows in ascending order; data() maps a shown row back to the
 * log through shown_. Filter changes rebuild shown_ under a full model reset, starting from every
 * row, or from the rows already shown when the change can only narrow. Rows inserted into or
 * removed from the log are patched into both vectors with matching row notifications, and every
 * other change reloads everything.
 */
#include "widgets/logs_tab_state.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>

#include "desktop/qt_clipboard.h"
#include "pages/logs/combined_log_model.h"
#include "widgets/log_line_style.h"

namespace {

using log_line_style::kDebugMarker;
using log_line_style::kErrorMarker;
using log_line_style::kInfoMarker;
using log_line_style::kWarnMarker;

}  // namespace

// ownClipboard_ is declared before clipboard_, so the clipboard already exists when the reference
// is bound to it.
LogsTabState::LogsTabState(QObject* parent)
    : QAbstractListModel(parent), ownClipboard_(std::make_unique<QtClipboard>()), clipboard_(*ownClipboard_) {}

LogsTabState::LogsTabState(Clipboard& clipboard, Timings timings, QObject* parent)
    : QAbstractListModel(parent), clipboard_(clipboard), timings_(timings) {}

// Cuts the log's connections before the base-class destructors run, so no row signal reaches a tab
// that is partly destroyed.
LogsTabState::~LogsTabState() {
  for (const auto& connection : logConnections_) disconnect(connection);
}

int LogsTabState::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownCount();
}

// Rows past shown_ give an empty variant. The styled text is built anew on each request; only the
// colour comes from the cache.
QVariant LogsTabState::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shownCount()) return {};
  const int row = shown_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case LineRole:
      return logLine(row);
    case StyledTextRole:
      return log_line_style::richText(log_line_style::runs(logLine(row)));
    case ColorRole:
      return log_line_style::baseColor(folded_[static_cast<size_t>(row)].markers);
    default:
      return {};
  }
}

QHash<int, QByteArray> LogsTabState::roleNames() const {
  return {{Qt::DisplayRole, QByteArrayLiteral("display")},
          {LineRole, QByteArrayLiteral("line")},
          {StyledTextRole, QByteArrayLiteral("styledText")},
          {ColorRole, QByteArrayLiteral("levelColor")}};
}

// The old log's connections go before the new ones are made. reloadAll runs even for nullptr, so
// folded_ and shown_ never keep the old log's rows.
void LogsTabState::setLogs(QAbstractItemModel* logs) {
  if (logs_ == logs) return;
  for (const auto& connection : logConnections_) disconnect(connection);
  logConnections_.clear();
  logs_ = logs;
  if (logs) {
    using M = QAbstractItemModel;
    logConnections_ = {
        connect(logs, &M::rowsInserted, this, [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); }),
        connect(logs, &M::rowsRemoved, this, [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); }),
        connect(logs, &M::modelReset, this, &LogsTabState::reloadAll),
        connect(logs, &M::layoutChanged, this, &LogsTabState::reloadAll),
        connect(logs, &M::rowsMoved, this, &LogsTabState::reloadAll),
        connect(logs, &M::dataChanged, this, &LogsTabState::reloadAll),
        connect(logs, &QObject::destroyed, this, [this] { setLogs(nullptr); }),
    };
  }
  reloadAll();
  emit logsChanged();
}

void LogsTabState::setSearchQuery(const QString& query) {
  if (query == searchQuery_) return;
  const QString folded = query.toCaseFolded();
  // A longer query that holds the old one can only narrow what is shown.
  const bool narrowing = folded.contains(foldedQuery_);
  searchQuery_ = query;
  foldedQuery_ = folded;
  query_ = FoldedQuery(folded);
  refilter(narrowing);
  emit filterChanged();
}

void LogsTabState::setSelectedLevel(LogLevel level) {
  if (level == selectedLevel_) return;
  // Every line passes under Debug, and error lines are a part of warn lines; Info admits no line
  // holding the debug marker, which Warn and Error may show.
  const bool narrowing = selectedLevel_ == LogLevel::Debug || (selectedLevel_ == LogLevel::Warn && level == LogLevel::Error);
  selectedLevel_ = level;
  refilter(narrowing);
  emit filterChanged();
}

QString LogsTabState::levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return QStringLiteral("Debug");
    case LogLevel::Info: return QStringLiteral("Info");
    case LogLevel::Warn: return QStringLiteral("Warn");
    case LogLevel::Error: return QStringLiteral("Error");
  }
  return {};
}

QString LogsTabState::countText() const {
  // Debug with no search shows every line, so only the total is given. Otherwise, 40 of 120 lines
  // shown reads "40 / 120 lines".
  const bool filtered = !searchQuery_.isEmpty() || selectedLevel_ != LogLevel::Debug;
  if (filtered) return QStringLiteral("%1 / %2 lines").arg(shownCount()).arg(totalCount());
  return QStringLiteral("%1 lines").arg(totalCount());
}

bool LogsTabState::passesLevel(std::uint8_t markers, LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return true;
    // An unmarked line passes only under Debug.
    case LogLevel::Info: return (markers & (kInfoMarker | kWarnMarker | kErrorMarker)) && !(markers & kDebugMarker);
    case LogLevel::Warn: return markers & (kWarnMarker | kErrorMarker);
    case LogLevel::Error: return markers & kErrorMarker;
  }
  return false;
}

bool LogsTabState::passes(const Cached& line) const {
  return passesLevel(line.markers, selectedLevel_) && query_.isFoundIn(line.folded);
}

QString LogsTabState::logLine(int logRow) const {
  if (!logs_) return {};
  return logs_->data(logs_->index(logRow, 0), Qt::DisplayRole).toString();
}

LogsTabState::Cached LogsTabState::cachedLine(int logRow) const {
  // The merged log folds each line once as it arrives: the tab shares that copy.
  if (const auto* merged = qobject_cast<const CombinedLogModel*>(logs_.data()))
    return {merged->foldedLine(logRow), merged->levelMarkers(logRow)};
  const QString folded = logLine(logRow).toCaseFolded();
  return {FoldedText(folded), log_line_style::markersOfFolded(folded)};
}

void LogsTabState::copyAllLogs() {
  const int ms = static_cast<int>(timings_.copyMessage.count());
  // Checked against the cache, but the text is read from the log itself, in log order.
  if (folded_.empty()) {
    emit snackBar(QStringLiteral("No logs to copy"), ms);
    return;
  }
  QStringList lines;
  lines.reserve(totalCount());
  for (int row = 0; row < totalCount(); ++row) lines.append(logLine(row));
  clipboard_.setText(lines.join(u'\n'));
  emit snackBar(QStringLiteral("Copied %1 log lines to clipboard").arg(lines.size()), ms);
}

void LogsTabState::reloadAll() {
  folded_.clear();
  if (logs_) {
    const int rows = logs_->rowCount();
    folded_.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) folded_.push_back(cachedLine(row));
  }
  // A full rebuild, since the old indices in shown_ may no longer match the log.
  refilter(false);
}

std::vector<int> LogsTabState::passingRows(const std::vector<int>& rows) const {
  // A search over a long log is split over the cores, in spans long enough to be worth a thread:
  // the window waits for the scan before it draws the next frame.
  constexpr size_t kRowsPerSpan = 8'192;
  const auto passesRow = [this](int row) { return passes(folded_[static_cast<size_t>(row)]); };
  // With an empty query only the cheap level test remains. For example, 20,000 rows give spans
  // starting at 0, 8192 and 16384, and each span is scanned by one task.
  if (foldedQuery_.isEmpty() || rows.size() <= kRowsPerSpan) {
    std::vector<int> out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), passesRow);
    return out;
  }
  // char rather than bool, so tasks that write neighbouring entries touch separate bytes.
  std::vector<char> passed(rows.size());
  std::vector<size_t> spans;
  for (size_t start = 0; start < rows.size(); start += kRowsPerSpan) spans.push_back(start);
  const auto test = [&](size_t start) {
    const size_t end = std::min(rows.size(), start + kRowsPerSpan);
    for (size_t i = start; i < end; ++i) passed[i] = passesRow(rows[i]);
  };
  QtConcurrent::blockingMap(spans, test);
  std::vector<int> out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (passed[i]) out.push_back(rows[i]);
  return out;
}

void LogsTabState::refilter(bool onlyNarrowing) {
  std::vector<int> candidates;
  if (onlyNarrowing) {
    // The candidates are ascending, so the refilled shown_ stays ascending.
    candidates = std::move(shown_);
  } else {
    candidates.resize(folded_.size());
    std::iota(candidates.begin(), candidates.end(), 0);
  }
  beginResetModel();
  shown_ = passingRows(candidates);
  endResetModel();
  emit countsChanged();
}

void LogsTabState::onRowsInserted(int first, int last) {
  const int count = last - first + 1;
  std::vector<Cached> added;
  added.reserve(static_cast<size_t>(count));
  for (int row = first; row <= last; ++row) added.push_back(cachedLine(row));
  folded_.insert(folded_.begin() + first, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));

  const auto at = std::lower_bound(shown_.begin(), shown_.end(), first);
  const int shownAt = static_cast<int>(at - shown_.begin());
  std::for_each(at, shown_.end(), [count](int& row) { row += count; });
  std::vector<int> matching;
  for (int row = first; row <= last; ++row)
    if (passes(folded_[static_cast<size_t>(row)])) matching.push_back(row);
  if (!matching.empty()) {
    beginInsertRows({}, shownAt, shownAt + static_cast<int>(matching.size()) - 1);
    shown_.insert(shown_.begin() + shownAt, matching.begin(), matching.end());
    endInsertRows();
  }
  emit countsChanged();
}

// Drops the shown entries inside the removed span and shifts later entries up by count. For
// example, with shown_ {2,5,8} and rows 4..6 removed, 5 goes and 8 becomes 5, giving {2,5}. The
// remove notification wraps this only when some shown row goes.
void LogsTabState::onRowsRemoved(int first, int last) {
  const int count = last - first + 1;
  folded_.erase(folded_.begin() + first, folded_.begin() + last + 1);
  const auto from = std::lower_bound(shown_.begin(), shown_.end(), first);
  const auto to = std::lower_bound(from, shown_.end(), last + 1);
  const int fromRow = static_cast<int>(from - shown_.begin());
  const int removed = static_cast<int>(to - from);
  if (removed > 0) beginRemoveRows({}, fromRow, fromRow + removed - 1);
  const auto rest = shown_.erase(from, to);
  std::for_each(rest, shown_.end(), [count](int& row) { row -= count; });
  if (removed > 0) endRemoveRows();
  emit countsChanged();
}
