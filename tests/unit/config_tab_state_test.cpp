// The Config tab's state without a lighthouse to ask: the document as the card shows it, its
// line count, the exit nodes on offer, the clearing of a stale selection, the version line, and
// when the device-list fetch starts.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "document/document.h"
#include "support/console_capture.h"
#include "support/event_wait.h"
#include "support/qt_printing.h"
#include "support/temp_settings.h"
#include "widgets/config_tab_state.h"

using namespace std::chrono_literals;

namespace {

// A document with no lighthouse: a fetch it starts fails at once, without the network.
QString documentWith(const Document& exitNodes) {
  // The exit_nodes key is written only when the argument is not discarded, so a discarded value
  // leaves the key out. This is not the same as documentWith(nullptr), which writes the key with a
  // null value.
  Document doc = {{"pki", {{"ca", "ca-text"}}}, {"tsrn_api_key", "key"}, {"tsrn_device_name", "me"}};
  if (!exitNodes.is_discarded()) doc["exit_nodes"] = exitNodes;
  // Compact JSON has no line feeds, so the line-count case expects "1 lines" for these documents.
  return QString::fromStdString(document::toCompactJson(doc));
}

QString documentWithout() {
  // A discarded Document is the marker for "no exit_nodes key" in documentWith.
  return documentWith(Document(Document::value_t::discarded));
}

QStringList entryTexts(const ConfigTabState& state) {
  QStringList texts;
  // Each entry is a QVariant map. Only its "text" field is taken here; other fields such as
  // "offered" are checked directly where they matter.
  for (const QVariant& entry : state.exitNodeEntries()) texts.append(entry.toMap().value("text").toString());
  return texts;
}

// Every document is read on a worker.
ConfigTabOptions formattedOnAWorker() {
  ConfigTabOptions options;
  // Sixteen bytes is below the size of any document these tests build, so every state made with
  // these options reads its document on a worker. Tests then wait for isFormatting() to turn false
  // before looking at the result.
  options.formatInPlaceBytes = 16;
  return options;
}

QStringList matching(const QStringList& lines, const QString& start) {
  QStringList found;
  for (const QString& line : lines) {
    // Matching on a prefix lets tests count only their own console lines, such as those starting
    // with "[ConfigTab]".
    if (line.startsWith(start)) found.append(line);
  }
  return found;
}

class ConfigTabStateTest : public testing::Test {
 protected:
  std::unique_ptr<ConfigTabState> make(std::optional<QString> configJson, std::optional<QString> selected = {},
                                       ConfigTabOptions options = {}) {
    // Unless a test gives its own directory, the fixture's empty temporary directory is used. So
    // by default there is no version.txt, and the version shows as zeros.
    if (options.assetsDirectory.isEmpty()) options.assetsDirectory = assets.path();
    return std::make_unique<ConfigTabState>(ConfigTabServices{settings.store, [] { return nullptr; }},
                                            std::move(configJson), std::move(selected), options);
  }

  // Each test gets a fresh settings store and assets directory from the fixture, so one test's
  // files do not reach another.
  TempSettings settings;
  QTemporaryDir assets;
};

}  // namespace

TEST_F(ConfigTabStateTest, WithoutADocumentNothingIsFetchedAndTheCardIsEmpty) {
  ConsoleCapture console;
  // A selection is handed in but no document, so no stored exit-node list exists to compare it
  // with.
  auto state = make(std::nullopt, QStringLiteral("10.42.0.5"));
  QSignalSpy requests(state.get(), &ConfigTabState::exitNodeChangeRequested);
  // A frame is drawn because that is when a stale selection is cleared (see
  // AStaleSelectionIsClearedOnceTheTabIsDrawn).
  state->frameDrawn();

  EXPECT_FALSE(state->hasConfig());
  EXPECT_EQ(state->lineCountText(), "");
  EXPECT_TRUE(state->formattedBlocks().isEmpty());
  EXPECT_FALSE(state->isFetchingDevices());
  EXPECT_EQ(requests.count(), 0);  // no VPN settings on screen, nothing to clear
  // Not even a "Fetching" line is printed, because no fetch starts without a document.
  EXPECT_TRUE(matching(console.lines(), "[ConfigTab]").isEmpty());
}

TEST_F(ConfigTabStateTest, TheVersionLineShowsTheShippedVersionOrZeros) {
  auto unknown = make(std::nullopt);
  // The version appears only after a wait, so it is polled rather than read at once. With no
  // version.txt in assets it reads 0.0.0.
  EXPECT_TRUE(waitUntil([&] { return unknown->versionText() == "Orlimo Doduz v0.0.0"; }));

  QFile version(assets.filePath("version.txt"));
  ASSERT_TRUE(version.open(QIODevice::WriteOnly));
  // The surrounding space and line feed are there to show that the file's text is trimmed before
  // it is shown.
  version.write(" 1.4.2\n");
  version.close();
  // A new state is made because the existing one has already taken its version text.
  auto known = make(std::nullopt);
  EXPECT_TRUE(waitUntil([&] { return known->versionText() == "Orlimo Doduz v1.4.2"; }));
}

TEST_F(ConfigTabStateTest, TheLineCountIsTakenOnTheStoredText) {
  const struct {
    QString text;
    QString shown;
  } cases[] = {
      {documentWithout(), "1 lines"},  // compact JSON, as stored
      {"{\n  \"a\": 1\n}", "3 lines"},
      {"{\"a\": 1}\n", "2 lines"},  // a trailing line feed starts an empty line
      {"not json", "1 lines"},
  };
  for (const auto& c : cases) {
    // The count is one plus the number of line feeds in the text as given. It needs no valid JSON:
    // "not json" counts as one line.
    auto state = make(c.text);
    EXPECT_EQ(state->lineCountText(), c.shown) << c.text.toStdString();
  }
}

TEST_F(ConfigTabStateTest, TheDocumentIsIndentedByTwoSpacesInItsOwnOrder) {
  // Keys keep their input order (b before a), and empty containers stay on one line as {} and [].
  EXPECT_EQ(ConfigTabState::formatJsonConfig(R"({"b":1,"a":[true,"x"],"c":{},"d":[],"e":{"f":null}})"),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": [\n"
            "    true,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": [],\n"
            "  \"e\": {\n"
            "    \"f\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(ConfigTabState::formatJsonConfig(R"({"name":"Zoë ✓"})"), "{\n  \"name\": \"Zoë ✓\"\n}");
  // Not JSON: shown as it is.
  EXPECT_EQ(ConfigTabState::formatJsonConfig("pki:\n  ca: x\n"), "pki:\n  ca: x\n");
}

TEST_F(ConfigTabStateTest, ALongDocumentComesInBlocksThatMakeUpTheWholeText) {
  Document list = Document::array();
  // 1200 exit nodes are enough to need several blocks.
  for (int i = 0; i < 1200; ++i) list.push_back("10.42.0." + std::to_string(i));
  auto state = make(documentWith(list));
  const QStringList blocks = state->formattedBlocks();
  const QString whole = state->formattedConfig();
  // Besides the 1200 entries there are nine lines. They are the opening brace, "pki": {, "ca", its
  // closing brace, the api key, the device name, "exit_nodes": [, the closing ], and the final
  // brace.
  EXPECT_EQ(whole.count('\n') + 1, 1200 + 9);
  // 1209 lines in 7 blocks, with the first block full. This holds for any kLinesPerBlock from 173
  // to 201.
  ASSERT_EQ(blocks.size(), 7);
  EXPECT_EQ(blocks[0].count('\n') + 1, ConfigTabState::kLinesPerBlock);
  // Joining the blocks with a line feed rebuilds the text, so no block keeps the line feed at its
  // end.
  EXPECT_EQ(blocks.join('\n'), whole);
  // Splitting into blocks does not change the text: the whole equals what the static formatter
  // gives.
  EXPECT_EQ(whole, ConfigTabState::formatJsonConfig(documentWith(list)));
}

TEST_F(ConfigTabStateTest, TheDropDownOffersNoneAndTheDocumentsExitNodesInOrder) {
  const struct {
    QString name;
    QString document;
    QStringList entries;
    bool errorLine;
  } cases[] = {
      {"two exit nodes", documentWith({"10.42.0.7", "10.42.0.3"}), {"None", "10.42.0.7", "10.42.0.3"}, false},
      {"numbers in their text form", documentWith({7, "10.42.0.3"}), {"None", "7", "10.42.0.3"}, false},
      {"an empty list", documentWith(Document::array()), {"None"}, false},
      {"no key", documentWithout(), {"None"}, false},
      {"a null key", documentWith(nullptr), {"None"}, false},
      {"a key that is not a list", documentWith("10.42.0.7"), {"None"}, true},
      {"a document that is not JSON", "exit_nodes: [10.42.0.7]", {"None"}, true},
      {"a document that is a list", "[1,2]", {"None"}, true},
  };
  // Each case gets its own console capture, so error lines are counted per document.
  for (const auto& c : cases) {
    ConsoleCapture console;
    auto state = make(c.document);
    EXPECT_EQ(entryTexts(*state), c.entries) << c.name.toStdString();
    // With no selection handed in, index 0, None, is selected.
    EXPECT_EQ(state->exitNodeIndex(), 0) << c.name.toStdString();
    // A missing key, a null key or an empty list is not an error. A non-list value, non-JSON text
    // or a top-level array each print exactly one error line.
    const QStringList errors = matching(console.lines(), "[ConfigTab] Error extracting exit nodes: ");
    EXPECT_EQ(errors.size(), c.errorLine ? 1 : 0) << c.name.toStdString() << testing::PrintToString(errors);
  }
}

TEST_F(ConfigTabStateTest, ChoosingAnEntryAsksForItsValue) {
  auto state = make(documentWith({"10.42.0.7", "10.42.0.3"}), QStringLiteral("10.42.0.3"));
  QSignalSpy requests(state.get(), &ConfigTabState::exitNodeChangeRequested);
  EXPECT_EQ(state->exitNodeIndex(), 2);
  state->chooseExitNode(1);
  state->chooseExitNode(0);
  state->chooseExitNode(3);  // no such entry
  // Only the two in-range choices emit a request, and each request carries the entry's value
  // rather than its index.
  ASSERT_EQ(requests.count(), 2);
  EXPECT_EQ(requests[0][0].toString(), "10.42.0.7");
  EXPECT_EQ(requests[1][0].toString(), "");  // None
}

TEST_F(ConfigTabStateTest, AStaleSelectionIsClearedOnceTheTabIsDrawn) {
  auto state = make(documentWithout(), QStringLiteral("10.42.0.5"));
  QSignalSpy requests(state.get(), &ConfigTabState::exitNodeChangeRequested);
  EXPECT_EQ(requests.count(), 0);  // not before a frame is drawn
  state->frameDrawn();
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests[0][0].toString(), "");
  state->frameDrawn();  // asked for once; the controller's answer comes as a new selection
  EXPECT_EQ(requests.count(), 1);

  // Another stale selection is handed in: the screen is asked for a frame, then it is cleared.
  QSignalSpy frameWanted(state.get(), &ConfigTabState::frameWanted);
  // A new stale selection makes the state ask for a frame. The clearing waits for the next
  // frameDrawn.
  state->setSelectedExitNode(QStringLiteral("10.42.0.6"));
  EXPECT_EQ(frameWanted.count(), 1);
  state->frameDrawn();
  EXPECT_EQ(requests.count(), 2);
  // A null selection has nothing to clear, so the next frame adds no request.
  state->setSelectedExitNode(std::nullopt);
  state->frameDrawn();
  EXPECT_EQ(requests.count(), 2);
}

TEST_F(ConfigTabStateTest, ASelectionNotOfferedByTheMeshIsShownMarkedAndKept) {
  auto state = make(documentWith({"10.42.0.7", "10.42.0.3"}), QStringLiteral("10.42.0.9"));
  QSignalSpy requests(state.get(), &ConfigTabState::exitNodeChangeRequested);
  // The stored value is not among the offered ones. It is appended last with a "(not offered)"
  // suffix and selected.
  EXPECT_EQ(entryTexts(*state), QStringList({"None", "10.42.0.7", "10.42.0.3", "10.42.0.9 (not offered)"}));
  EXPECT_EQ(state->exitNodeIndex(), 3);
  // The entry's "offered" flag is false, which lets the card mark it apart from offered entries.
  EXPECT_FALSE(state->exitNodeEntries()[3].toMap().value("offered").toBool());
  // Here the document does list exit nodes, and the drawn frame clears nothing: the unoffered
  // selection stays.
  state->frameDrawn();
  state->chooseExitNode(3);  // it is the stored one already
  EXPECT_EQ(requests.count(), 0);
}

TEST_F(ConfigTabStateTest, ALargeDocumentIsReadOnAWorkerAndOnlyThenCanASelectionBeStale) {
  // Large enough that its reading is still under way when the state has been made.
  Document doc = document::parseJson(documentWith(Document::array()));
  doc["routes"] = Document::array();
  // 50,000 routes make the text far larger than the 16-byte threshold, so reading it takes a
  // noticeable time on the worker.
  for (int i = 0; i < 50'000; ++i) doc["routes"].push_back("route-" + std::to_string(i));
  const QString text = QString::fromStdString(document::toCompactJson(doc));
  auto state = make(text, QStringLiteral("10.42.0.5"), formattedOnAWorker());
  QSignalSpy requests(state.get(), &ConfigTabState::exitNodeChangeRequested);
  // On a fast machine the reading may already be done; the test is then skipped rather than
  // failed.
  if (!state->isFormatting()) GTEST_SKIP() << "the worker was done before the test could look";
  // Until the reading ends, the exit nodes are unknown, so the selection cannot be judged stale.
  EXPECT_FALSE(state->exitNodesKnown());
  state->frameDrawn();
  EXPECT_EQ(requests.count(), 0);  // its exit nodes are not known yet

  // The generous 30-second limit allows for slow builds.
  ASSERT_TRUE(waitUntil([&] { return !state->isFormatting(); }, 30s));
  EXPECT_EQ(state->formattedConfig(), ConfigTabState::formatJsonConfig(text));
  // The frame drawn during the reading did not count. Clearing needs a frame after the exit nodes
  // are known.
  state->frameDrawn();
  EXPECT_EQ(requests.count(), 1);
}

TEST_F(ConfigTabStateTest, AReadingOfAReplacedDocumentIsDropped) {
  // Both documents are read on a worker, and the second replaces the first while its reading may
  // still be under way.
  auto state = make(documentWith({"10.42.0.1"}), std::nullopt, formattedOnAWorker());
  state->setConfigJson(documentWith({"10.42.0.2"}));
  ASSERT_TRUE(waitUntil([&] { return !state->isFormatting(); }, 30s));
  spinFor(50ms);  // the first reading, if it were not dropped, would land now
  // Only the second document's exit node is offered, so the first reading's result was not
  // applied.
  EXPECT_EQ(entryTexts(*state), QStringList({"None", "10.42.0.2"}));
}

TEST_F(ConfigTabStateTest, TheFetchStartsOnCreationAndWhenADocumentAppearsOnly) {
  {
    ConsoleCapture console;
    // Made with a document, the state starts one fetch at once. It fails because the document
    // names no lighthouse.
    auto state = make(documentWithout());
    // One document replacing another is not an appearance, so only one "Fetching" line follows.
    state->setConfigJson(documentWith({"10.42.0.7"}));  // another document: no new fetch
    ASSERT_TRUE(waitUntil([&] { return !state->isFetchingDevices(); }));
    EXPECT_EQ(matching(console.lines(), "[ConfigTab]"),
              QStringList({"[ConfigTab] Fetching public devices...",
                           "[ConfigTab] Error fetching public devices: Exception: No lighthouse IP found in config"}));
    EXPECT_FALSE(state->isFetchingDevices());
  }
  ConsoleCapture console;
  // Made without a document, no fetch starts on creation.
  auto state = make(std::nullopt);
  state->setConfigJson(documentWithout());  // imported
  ASSERT_TRUE(waitUntil([&] { return !state->isFetchingDevices(); }));
  // Clearing makes the next document count as appearing again.
  state->setConfigJson(std::nullopt);  // cleared
  state->setConfigJson(documentWithout());  // imported again
  ASSERT_TRUE(waitUntil([&] { return !state->isFetchingDevices(); }));
  const QStringList lines = console.lines();
  // Two fetches, one per appearance: none on creation without a document and none on clearing.
  EXPECT_EQ(matching(lines, "[ConfigTab] Fetching").size(), 2);
  EXPECT_EQ(matching(lines, "[ConfigTab] Error fetching public devices: ").size(), 2);
}
