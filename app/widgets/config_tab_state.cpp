// The Config tab: the document as the card shows it, the exit nodes of the drop-down, and the
// device-list fetch that keeps them current.
#include "widgets/config_tab_state.h"

#include <QPointer>
#include <QVariantMap>
#include <stdexcept>
#include <utility>
#include <vector>

#include "async/off_thread.h"
#include "config_manip/public_devices_config.h"
#include "console.h"
#include "document/text_form.h"
#include "error_text.h"
#include "platform/app_paths.h"
#include "services/config_service.h"
#include "services/version_service.h"
#include "text/printable.h"

namespace {

void printConfigTabLine(const QString& message) {
  console::printLine(QStringLiteral("[ConfigTab] ") + message);
}

// The elements of the document's exit_nodes in their text form; none when the key is absent.
// Throws std::runtime_error for a document that cannot have the key, or a key that is no list.
std::optional<QStringList> exitNodesOf(const Document& doc) {
  if (!doc.is_object()) throw std::runtime_error("The configuration is not a JSON object");
  const auto found = doc.find("exit_nodes");
  if (found == doc.end() || found->is_null()) return std::nullopt;
  if (!found->is_array()) throw std::runtime_error("exit_nodes is not a list");
  QStringList nodes;
  nodes.reserve(static_cast<qsizetype>(found->size()));
  for (const Document& node : *found) nodes.append(document::textForm(node));
  return nodes;
}

// The document folded with a fetched device list, the exit nodes of the result (or why they
// could not be read), and the lines the fold reported.
struct FoldedDocument {
  QString json;
  std::optional<QStringList> exitNodes;
  std::optional<QString> exitNodesError;
  QStringList foldLines;
};

// What the device-list fetch reads of a document (the lighthouses and the device's credentials),
// so that a large document is not parsed again on the event loop. A text that is no JSON object
// is passed on whole: the fetch reports what is wrong with it.
QString fetchedPartOf(const QString& configJson) {
  Document doc;
  try {
    doc = document::parseJson(configJson);
  } catch (const std::exception&) {
    return configJson;
  }
  if (!doc.is_object()) return configJson;
  Document part = Document::object();
  for (const char* key : {"lighthouse", "tsrn_api_key", "tsrn_device_name"}) {
    if (const auto found = doc.find(key); found != doc.end()) part[key] = *found;
  }
  return QString::fromStdString(document::toCompactJson(part));
}

FoldedDocument foldDevices(const QString& configJson, const PublicDevices& devices) {
  FoldedDocument folded;
  folded.json = config_manip::applyPublicDevicesConfig(configJson, devices,
                                                       [&](const QString& line) { folded.foldLines.append(line); });
  try {
    folded.exitNodes = exitNodesOf(document::parseJson(folded.json));
  } catch (const std::exception& error) {
    folded.exitNodesError = errorText(error);
  }
  return folded;
}

}  // namespace

// What the card and the drop-down take from one handed-in document.
struct ConfigTabState::DocumentView {
  QStringList formatted;  // in blocks
  QStringList exitNodes;
  std::optional<QString> exitNodesError;

  static DocumentView of(const QString& text) {
    DocumentView view;
    Document doc;
    try {
      doc = document::parseJson(text);
    } catch (const std::exception& error) {
      view.formatted = inBlocks(text);
      view.exitNodesError = errorText(error);
      return view;
    }
    view.formatted = inBlocks(QString::fromStdString(doc.dump(2, ' ', false, Document::error_handler_t::replace)));
    try {
      view.exitNodes = exitNodesOf(doc).value_or(QStringList());
    } catch (const std::exception& error) {
      view.exitNodesError = errorText(error);
    }
    return view;
  }

  static QStringList inBlocks(const QString& text) {
    QStringList blocks;
    qsizetype start = 0;
    while (true) {
      qsizetype end = start;
      int lines = 0;
      while ((end = text.indexOf(QLatin1Char('\n'), end)) >= 0 && ++lines < kLinesPerBlock) ++end;
      if (end < 0) {
        blocks.append(text.mid(start));
        return blocks;
      }
      blocks.append(text.mid(start, end - start));
      start = end + 1;
    }
  }
};

ConfigTabState::ConfigTabState(ConfigTabServices services, std::optional<QString> configJson,
                               std::optional<QString> selectedExitNode, ConfigTabOptions options, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      options_(std::move(options)),
      configJson_(std::move(configJson)),
      selectedExitNode_(std::move(selectedExitNode)) {
  readDocument();
  readVersion(options_.assetsDirectory.isEmpty() ? app_paths::assetsDirectory() : options_.assetsDirectory);
  if (configJson_) fetchAndApplyPublicDevices();
}

ConfigTabState::~ConfigTabState() = default;

void ConfigTabState::setConfigJson(std::optional<QString> configJson) {
  if (configJson == configJson_) return;
  const bool appeared = !configJson_ && configJson;
  configJson_ = std::move(configJson);
  emit configJsonChanged();
  readDocument();
  if (appeared) fetchAndApplyPublicDevices();
}

void ConfigTabState::setConfigJsonText(const QString& configJson) {
  setConfigJson(configJson.isEmpty() ? std::nullopt : std::optional<QString>(configJson));
}

void ConfigTabState::setSelectedExitNode(std::optional<QString> exitNode) {
  if (exitNode == selectedExitNode_) return;
  selectedExitNode_ = std::move(exitNode);
  emit exitNodesChanged();
  checkStaleSelection();
}

void ConfigTabState::setSelectedExitNodeText(const QString& exitNode) {
  setSelectedExitNode(exitNode.isEmpty() ? std::nullopt : std::optional<QString>(exitNode));
}

QString ConfigTabState::lineCountText() const {
  if (!configJson_) return {};
  return QString::number(lineCount(*configJson_)) + QStringLiteral(" lines");
}

QStringList ConfigTabState::exitNodes() const {
  if (cachedExitNodes_) return *cachedExitNodes_;
  return documentExitNodes_.value_or(QStringList());
}

QVariantList ConfigTabState::exitNodeEntries() const {
  const auto entry = [](const QString& text, const QString& value, bool offered) {
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}, {QStringLiteral("offered"), offered}};
  };
  QVariantList entries{entry(kNoExitNodeText, QString(), true)};
  const QStringList nodes = exitNodes();
  // Names from the device list show their controls instead of obeying them.
  for (const QString& node : nodes) entries.append(entry(text::shownLine(node), node, true));
  if (selectedExitNode_ && !nodes.contains(*selectedExitNode_)) {
    entries.append(entry(text::shownLine(*selectedExitNode_) + kNotOfferedSuffix, *selectedExitNode_, false));
  }
  return entries;
}

int ConfigTabState::exitNodeIndex() const {
  if (!selectedExitNode_) return 0;
  const QStringList nodes = exitNodes();
  const qsizetype offered = nodes.indexOf(*selectedExitNode_);
  // Not offered: the marked entry after the offered ones.
  return 1 + static_cast<int>(offered >= 0 ? offered : nodes.size());
}

QString ConfigTabState::versionText() const {
  return QStringLiteral("Orlimo Doduz v") + version_.value_or(QStringLiteral("0.0.0"));
}

void ConfigTabState::chooseExitNode(int index) {
  const QVariantList entries = exitNodeEntries();
  if (index < 0 || index >= entries.size()) return;
  const QVariantMap chosen = entries[index].toMap();
  // The marked entry is the stored selection itself: choosing it changes nothing.
  if (!chosen.value(QStringLiteral("offered")).toBool()) return;
  emit exitNodeChangeRequested(chosen.value(QStringLiteral("value")).toString());
}

void ConfigTabState::frameDrawn() {
  if (!selectionIsStale() || clearingRequestedFor_ == selectedExitNode_) return;
  clearingRequestedFor_ = selectedExitNode_;
  emit exitNodeChangeRequested(QString());
}

QString ConfigTabState::formatJsonConfig(const QString& text) {
  return DocumentView::of(text).formatted.join(QLatin1Char('\n'));
}

int ConfigTabState::lineCount(const QString& text) {
  return static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
}

bool ConfigTabState::selectionIsStale() const {
  // Only with the VPN settings on screen, and once the document has been read: a document
  // still being read has exit nodes that are not known yet.
  return configJson_ && selectedExitNode_ && exitNodesKnown() && exitNodes().isEmpty();
}

void ConfigTabState::checkStaleSelection() {
  if (selectionIsStale() && clearingRequestedFor_ != selectedExitNode_) emit frameWanted();
}

void ConfigTabState::readDocument() {
  const quint64 round = ++documentRound_;
  documentExitNodes_.reset();
  if (!configJson_) {
    isFormatting_ = false;
    formattedBlocks_.clear();
    emit formattedConfigChanged();
    emit exitNodesChanged();
    return;
  }
  if (configJson_->size() <= options_.formatInPlaceBytes) {
    applyDocumentView(DocumentView::of(*configJson_));
    return;
  }
  isFormatting_ = true;
  formattedBlocks_.clear();
  emit formattedConfigChanged();
  emit exitNodesChanged();
  readLargeDocument(*configJson_, round);
}

QCoro::Task<void> ConfigTabState::readLargeDocument(QString text, quint64 round) {
  const QPointer<ConfigTabState> self(this);
  // Tasks are named before they are awaited: g++ 12 mishandles temporaries inside a co_await.
  auto work = [text = std::move(text)] { return DocumentView::of(text); };
  QCoro::Task<DocumentView> reading = async::runOffThread(std::move(work));
  DocumentView view = co_await std::move(reading);
  if (!self || round != documentRound_) co_return;  // the tab went, or holds another document
  applyDocumentView(std::move(view));
}

void ConfigTabState::applyDocumentView(DocumentView view) {
  if (view.exitNodesError) printConfigTabLine(QStringLiteral("Error extracting exit nodes: ") + *view.exitNodesError);
  isFormatting_ = false;
  formattedBlocks_ = std::move(view.formatted);
  documentExitNodes_ = std::move(view.exitNodes);
  emit formattedConfigChanged();
  emit exitNodesChanged();
  checkStaleSelection();
}

QCoro::Task<void> ConfigTabState::readVersion(QString assetsDirectory) {
  const QPointer<ConfigTabState> self(this);
  QCoro::Task<QString> reading = VersionService::getCurrentVersion(std::move(assetsDirectory));
  QString version = co_await std::move(reading);
  if (!self) co_return;
  version_ = std::move(version);
  emit versionChanged();
}

QCoro::Task<void> ConfigTabState::fetchAndApplyPublicDevices() {
  if (!configJson_ || isFetchingDevices_) co_return;
  isFetchingDevices_ = true;
  emit fetchingChanged();

  const QPointer<ConfigTabState> self(this);
  // What the fetch needs once this tab may be gone.
  SettingsStore& store = services_.store;
  QString configJson = *configJson_;
  std::optional<FoldedDocument> folded;
  try {
    printConfigTabLine(QStringLiteral("Fetching public devices..."));
    const NatsClientFactory natsClients = services_.natsClients;
    const TessarineService::FetchOptions fetchOptions = options_.fetch;
    auto readFetchedPart = [configJson] { return fetchedPartOf(configJson); };
    QCoro::Task<QString> reading = async::runOffThread(std::move(readFetchedPart));
    const QString fetchedPart = co_await std::move(reading);
    QCoro::Task<PublicDevices> fetching =
        TessarineService::fetchPublicDevices(LogCallback(printConfigTabLine), fetchedPart, store, natsClients, fetchOptions);
    const PublicDevices devices = co_await std::move(fetching);
    printConfigTabLine(QStringLiteral("Fetched %1 devices").arg(devices.size()));

    // Folded into the document the tab holds now (a newer one may have been handed in).
    if (self) {
      if (!configJson_) throw std::runtime_error("The configuration was removed meanwhile");
      configJson = *configJson_;
    }
    auto fold = [configJson, devices] { return foldDevices(configJson, devices); };
    QCoro::Task<FoldedDocument> folding = async::runOffThread(std::move(fold));
    folded = co_await std::move(folding);
    for (const QString& line : folded->foldLines) printConfigTabLine(line);
    // A document removed meanwhile stays removed.
    if (!ConfigService::loadSavedConfig(store)) throw std::runtime_error("The configuration was removed meanwhile");
    ConfigService::updateConfigDirectly(store, folded->json);
    printConfigTabLine(QStringLiteral("Configuration updated successfully"));
  } catch (const std::exception& error) {
    printConfigTabLine(QStringLiteral("Error fetching public devices: ") + errorText(error));
    folded.reset();
  }

  if (folded) {
    if (folded->exitNodesError) {
      printConfigTabLine(QStringLiteral("Error parsing exit nodes: ") + *folded->exitNodesError);
    } else {
      if (self) {
        cachedExitNodes_ = folded->exitNodes.value_or(QStringList());
        emit exitNodesChanged();
      }
      printConfigTabLine(QStringLiteral("Cached %1 exit nodes").arg(folded->exitNodes ? folded->exitNodes->size() : 0));
    }
  }
  if (!self) co_return;
  isFetchingDevices_ = false;
  emit fetchingChanged();
  checkStaleSelection();
}
