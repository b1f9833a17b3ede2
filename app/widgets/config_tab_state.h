#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/nats_client.h"
#include "services/tessarine_service.h"

class SettingsStore;

// What the Config tab works with; all must outlive it.
struct ConfigTabServices {
  SettingsStore& store;
  NatsClientFactory natsClients;
};

struct ConfigTabOptions {
  // The limits of the device-list fetch and the lighthouse's NATS port.
  TessarineService::FetchOptions fetch;
  // Where version.txt is; empty: the installed assets.
  QString assetsDirectory;
  // Documents up to this size are formatted at once; larger ones on a worker, so that the
  // window keeps drawing meanwhile.
  qsizetype formatInPlaceBytes = 128 * 1024;
};

// The state of the Config tab while it is on screen: the document as the card shows it
// (pretty-printed, its line count), the exit nodes that the drop-down offers, the clearing of a
// selection that no longer has any exit node to stand for, the app's version, and the fetch of
// the mesh's device list that keeps the exit nodes current. The switches call the home
// controller directly; the drop-down's choice comes out as exitNodeChangeRequested.
//
// The device list is fetched when the tab is made with a document and when a document appears
// (none before); one fetch at a time. It is folded into the stored document, and the exit nodes
// of the result replace those read from the handed-in document for as long as the tab lives.
class ConfigTabState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by TabStates")
  // Empty text: no document.
  Q_PROPERTY(QString configJson READ configJsonText WRITE setConfigJsonText NOTIFY configJsonChanged)
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY configJsonChanged)
  // "<n> lines" for the document as stored; empty without one.
  Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY configJsonChanged)
  // The document indented by two spaces per level, or the text unchanged when it is not JSON, in
  // blocks of up to kLinesPerBlock lines: the card lays out only the blocks in view, so that a
  // document of megabytes opens at once. Empty while a large one is being formatted.
  Q_PROPERTY(QStringList formattedBlocks READ formattedBlocks NOTIFY formattedConfigChanged)
  Q_PROPERTY(bool isFormatting READ isFormatting NOTIFY formattedConfigChanged)
  // Empty text: no exit node.
  Q_PROPERTY(QString selectedExitNode READ selectedExitNodeText WRITE setSelectedExitNodeText NOTIFY exitNodesChanged)
  // The drop-down's entries: {text, value, offered}; "None" first, then the exit nodes in order,
  // then, when the stored selection is none of them, that selection marked as not offered.
  Q_PROPERTY(QVariantList exitNodeEntries READ exitNodeEntries NOTIFY exitNodesChanged)
  Q_PROPERTY(int exitNodeIndex READ exitNodeIndex NOTIFY exitNodesChanged)
  Q_PROPERTY(bool isFetchingDevices READ isFetchingDevices NOTIFY fetchingChanged)
  // "Orlimo Doduz v" and the running version ("0.0.0" until it is known).
  Q_PROPERTY(QString versionText READ versionText NOTIFY versionChanged)

 public:
  inline static const QString kNoExitNodeText = QStringLiteral("None");
  inline static const QString kNotOfferedSuffix = QStringLiteral(" (not offered)");
  static constexpr int kLinesPerBlock = 200;

  // Starts at once: reads the version and, with a document, fetches the device list.
  ConfigTabState(ConfigTabServices services, std::optional<QString> configJson, std::optional<QString> selectedExitNode,
                 ConfigTabOptions options = {}, QObject* parent = nullptr);
  ~ConfigTabState() override;

  // ---- inputs, handed in again on every change ----
  const std::optional<QString>& configJson() const { return configJson_; }
  QString configJsonText() const { return configJson_.value_or(QString()); }
  bool hasConfig() const { return configJson_.has_value(); }
  void setConfigJson(std::optional<QString> configJson);
  void setConfigJsonText(const QString& configJson);
  const std::optional<QString>& selectedExitNode() const { return selectedExitNode_; }
  QString selectedExitNodeText() const { return selectedExitNode_.value_or(QString()); }
  void setSelectedExitNode(std::optional<QString> exitNode);
  void setSelectedExitNodeText(const QString& exitNode);

  // ---- what the tab shows ----
  QString lineCountText() const;
  // The whole formatted text, and the same in blocks (joined by line feeds they give the text).
  QString formattedConfig() const { return formattedBlocks_.join(QLatin1Char('\n')); }
  QStringList formattedBlocks() const { return formattedBlocks_; }
  bool isFormatting() const { return isFormatting_; }
  // The exit nodes offered: those of the last successful fetch, else those of the document.
  QStringList exitNodes() const;
  // The exit nodes are known: the document has been read (a large one is read on a worker).
  bool exitNodesKnown() const { return cachedExitNodes_.has_value() || documentExitNodes_.has_value(); }
  QVariantList exitNodeEntries() const;
  int exitNodeIndex() const;
  bool isFetchingDevices() const { return isFetchingDevices_; }
  QString versionText() const;

  // ---- actions of the screen ----
  // An entry of the drop-down was chosen.
  Q_INVOKABLE void chooseExitNode(int index);
  // A frame of the tab was drawn: a stored selection with no exit node to offer is cleared now.
  Q_INVOKABLE void frameDrawn();

  // Indents the document by two spaces per level; the text unchanged when it is not JSON.
  static QString formatJsonConfig(const QString& text);
  // The number of lines of the text as stored: one more than its line feeds.
  static int lineCount(const QString& text);

 signals:
  void configJsonChanged();
  void formattedConfigChanged();
  void exitNodesChanged();
  void fetchingChanged();
  void versionChanged();
  // The stored exit node should become this one; empty text: none.
  void exitNodeChangeRequested(const QString& exitNode);
  // A stale selection waits for the next frame to be cleared: the screen should draw one.
  void frameWanted();

 private:
  struct DocumentView;

  void readDocument();
  void applyDocumentView(DocumentView view);
  QCoro::Task<void> readLargeDocument(QString text, quint64 round);
  QCoro::Task<void> readVersion(QString assetsDirectory);
  QCoro::Task<void> fetchAndApplyPublicDevices();
  bool selectionIsStale() const;
  void checkStaleSelection();

  ConfigTabServices services_;
  ConfigTabOptions options_;
  std::optional<QString> configJson_;
  std::optional<QString> selectedExitNode_;
  std::optional<QString> version_;

  QStringList formattedBlocks_;
  bool isFormatting_ = false;
  // Counts the documents handed in: a reading that saw another value when it began is stale.
  quint64 documentRound_ = 0;
  // The exit nodes of the handed-in document; none until it has been read.
  std::optional<QStringList> documentExitNodes_;
  // The exit nodes of the document as the last successful fetch left it; once set, they win.
  std::optional<QStringList> cachedExitNodes_;
  bool isFetchingDevices_ = false;
  // The stale selection whose clearing was asked for, so that it is asked for once.
  std::optional<QString> clearingRequestedFor_;
};
