// The document manager: owns the root item, loads XML text into it and saves it as XML text.
#pragma once

#include <orvane/document.h>
#include <orvane/load_report.h>

#include <functional>

namespace orvane {

/// The host's handle on one document. Movable, not copyable.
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
    bool loadXmlString(std::string_view text);
    /// As loadXmlString(text), and replaces report's contents with every finding of this load, in the order of
    /// the text; the report holds an Error finding exactly when the result is false. Empty when it throws.
    bool loadXmlString(std::string_view text, LoadReport& report);
    /// The whole tree as XML text in the library's one text form; throws InvalidArgument when an item contains itself.
    std::string xml() const;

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
