// The document manager: owns the root item, loads XML text into it and saves it as XML text.
//
// Threads. Any number of threads may call reading operations on one tree at the same time. An operation
// that changes a tree, or a load into its manager, needs the caller to keep every other call on that tree
// out while it runs. Reading operations are those that change no item, record or map that a host can see:
// properties(), childItems(), childeren(), items(), the lookups, the attribute readers,
// multiPropertyEnteries(), rootItem() and xml(), and their C and Python forms. Using a reference or map
// that a reader returned (childeren(), attributes(), a handed-out property map) counts as a read for as
// long as it is used. Besides that, a record's name and value, an item's name, type and parent and the
// manager's root may each be read while another thread replaces them.
#pragma once

#include <orvane/document.h>
#include <orvane/load_report.h>
#include <orvane/save_report.h>

#include <functional>

namespace orvane {

/// The host's handle on one document. Movable, not copyable. Readers: rootItem, rootDelegate and both forms of xml.
class ORVANE_API OrvaneDocumentManager {
public:
    /// Receives the one message of a load that ended in an error.
    using DiagnosticLog = std::function<void(const std::string&)>;

    /// A manager whose root is a new plain item with the unique-name holder.
    static OrvaneDocumentManager init();
    /// A manager whose root is a new plain item; repeated chooses the repeated-entry holder for the whole tree.
    static OrvaneDocumentManager initForMultiProperties(bool repeated);
    /// A manager whose root is the given item itself (null leaves it without a root).
    static OrvaneDocumentManager initWithItem(std::shared_ptr<OrvaneDocument> item);

    /// Takes other's root and diagnostic log; other is left without a root, with the default log.
    OrvaneDocumentManager(OrvaneDocumentManager&& other) noexcept;
    /// Lets go of its own root, then takes other's root and diagnostic log as the move constructor does.
    OrvaneDocumentManager& operator=(OrvaneDocumentManager&& other) noexcept;
    OrvaneDocumentManager(const OrvaneDocumentManager&) = delete;
    OrvaneDocumentManager& operator=(const OrvaneDocumentManager&) = delete;
    ~OrvaneDocumentManager();

    /// The root item, or null when the manager has none; never makes one.
    std::shared_ptr<OrvaneDocument> rootItem() const;
    /// The same item as rootItem (safe to read while another thread calls setRootDelegate).
    std::shared_ptr<OrvaneDocument> rootDelegate() const;
    /// Makes item the root (null allowed); the old root is not changed.
    void setRootDelegate(std::shared_ptr<OrvaneDocument> item);
    /// Makes a root with the unique-name holder when there is none, then sets its type and name.
    void ensureRootItemName(const Text& type, const Text& name);

    /// Loads UTF-8 XML text into the root. False when no document could be made (nothing changed, nothing
    /// logged) or when the load ended in an error (one message to the diagnostic log; what was read stays).
    /// Throws InvalidArgument, changing nothing, when called from this manager's own diagnostic log.
    bool loadXmlString(std::string_view text);
    /// As loadXmlString(text), and replaces report's contents with every finding of this load, in the order of
    /// the text; the report holds an Error finding exactly when the result is false. Empty when it throws.
    bool loadXmlString(std::string_view text, LoadReport& report);
    /// The whole tree as XML text in the library's one text form; throws InvalidArgument when an item contains itself.
    std::string xml() const;
    /// As xml(), and replaces report's contents with one finding per place where the text does not carry the
    /// tree as it is (what is left out, what loads back changed), in the order of the text. Empty when it throws.
    std::string xml(SaveReport& report) const;

    /// Replaces the diagnostic log of this manager; an empty function restores the default (standard error).
    void setDiagnosticLog(DiagnosticLog log);

private:
    struct State;  // the root and the log, defined inside the library
    explicit OrvaneDocumentManager(std::shared_ptr<OrvaneDocument> root);
    void log(const std::string& message) const;

    State* loadedState() const noexcept;
    State& ownState();

    State* state_ = nullptr;  // owned; null once moved from (no root, the default log) until given either
};

}  // namespace orvane
