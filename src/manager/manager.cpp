#include <orvane/manager.h>

#include "common/spin_lock.h"
#include "document/document_access.h"
#include "load/load_findings.h"
#include "load/loader.h"
#include "save/saver.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

namespace {

// The load that called the log has not returned yet: a second load would change its tree under it and
// overwrite what its caller is about to read of it.
void refuseLoadFromOwnLog(bool logging) {
    if (logging)
        throw InvalidArgument(
            "loadXmlString: called from this manager's own diagnostic log, while a load into it is still running");
}

}  // namespace

struct OrvaneDocumentManager::State {
    mutable detail::SpinLock lock;  // guards root
    std::shared_ptr<OrvaneDocument> root;
    DiagnosticLog log;
    bool logging = false;  // the log is running: a load it starts into this manager is refused
};

OrvaneDocumentManager::OrvaneDocumentManager(std::shared_ptr<OrvaneDocument> root) : state_(new State) {
    state_->root = std::move(root);
}

OrvaneDocumentManager OrvaneDocumentManager::init() { return initForMultiProperties(false); }

OrvaneDocumentManager OrvaneDocumentManager::initForMultiProperties(bool repeated) {
    return OrvaneDocumentManager(OrvaneDocument::initForRepeatedProp(repeated));
}

OrvaneDocumentManager OrvaneDocumentManager::initWithItem(std::shared_ptr<OrvaneDocument> item) {
    return OrvaneDocumentManager(std::move(item));
}

// A moved-from manager has no state: it reads as one without a root and with the default log, and makes
// a state again when it is given a root or a log.
OrvaneDocumentManager::OrvaneDocumentManager(OrvaneDocumentManager&& other) noexcept
    : state_(std::atomic_ref<State*>(other.state_).exchange(nullptr)) {}

OrvaneDocumentManager& OrvaneDocumentManager::operator=(OrvaneDocumentManager&& other) noexcept {
    if (this == &other) return *this;
    // The old root (perhaps a whole tree) goes once the new state is in place.
    delete std::atomic_ref<State*>(state_).exchange(std::atomic_ref<State*>(other.state_).exchange(nullptr));
    return *this;
}

OrvaneDocumentManager::~OrvaneDocumentManager() { delete std::atomic_ref<State*>(state_).load(); }

// The state pointer is read and set through atomic references, so that a moved-from manager that makes its
// state again on one thread stays safe to read on another, as the root of any manager is.
OrvaneDocumentManager::State* OrvaneDocumentManager::loadedState() const noexcept {
    return std::atomic_ref<State*>(const_cast<State*&>(state_)).load(std::memory_order_acquire);
}

OrvaneDocumentManager::State& OrvaneDocumentManager::ownState() {
    if (State* state = loadedState()) return *state;
    auto made = std::make_unique<State>();
    State* expected = nullptr;
    if (std::atomic_ref<State*>(state_).compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *expected;  // another thread made it first
}

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootItem() const { return rootDelegate(); }

std::string OrvaneDocumentManager::xml() const { return detail::saveXmlText(rootItem()); }

std::string OrvaneDocumentManager::xml(SaveReport& report) const {
    report.clear();
    try {
        return detail::saveXmlText(rootItem(), &report);
    } catch (...) {
        report.clear();
        throw;
    }
}

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootDelegate() const {
    State* state = loadedState();
    if (!state) return nullptr;
    std::lock_guard<detail::SpinLock> guard(state->lock);
    return state->root;
}

void OrvaneDocumentManager::setRootDelegate(std::shared_ptr<OrvaneDocument> item) {
    if (!item && !loadedState()) return;
    State& state = ownState();
    {
        std::lock_guard<detail::SpinLock> guard(state.lock);
        state.root.swap(item);
    }
    // item now holds the old root: letting it go (perhaps a whole tree) happens outside the lock.
}

void OrvaneDocumentManager::ensureRootItemName(const Text& type, const Text& name) {
    std::shared_ptr<OrvaneDocument> root = rootDelegate();
    if (!root) {
        root = OrvaneDocument::initForRepeatedProp(false);
        setRootDelegate(root);
    }
    root->setType(type);
    root->setName(name);
}

namespace {

// Every item a load ends gives back its maps' room for growth; the root, which no load ends, does once the
// load is over (a million children would keep megabytes of it).
void releaseRootRoom(const std::shared_ptr<OrvaneDocument>& root, detail::LoadStatus status) {
    if (root && status != detail::LoadStatus::NoDocument) detail::DocumentAccess::releaseSpareRoom(*root);
}

}  // namespace

bool OrvaneDocumentManager::loadXmlString(std::string_view text) {
    refuseLoadFromOwnLog(loadedState() && loadedState()->logging);
    const std::shared_ptr<OrvaneDocument> root = rootDelegate();
    const detail::LoadOutcome outcome = detail::loadXmlText(text, root);
    releaseRootRoom(root, outcome.status);
    if (outcome.status == detail::LoadStatus::Failed) log(outcome.message());
    return outcome.status == detail::LoadStatus::Loaded;
}

bool OrvaneDocumentManager::loadXmlString(std::string_view text, LoadReport& report) {
    refuseLoadFromOwnLog(loadedState() && loadedState()->logging);
    detail::LoadFindings findings(report);
    detail::LoadOutcome outcome;
    const std::shared_ptr<OrvaneDocument> root = rootDelegate();
    try {
        outcome = detail::loadXmlText(text, root, &findings);
    } catch (...) {
        report.clear();
        throw;
    }
    releaseRootRoom(root, outcome.status);
    findings.finish();
    if (outcome.status == detail::LoadStatus::Failed) log(outcome.message());
    return outcome.status == detail::LoadStatus::Loaded;
}

void OrvaneDocumentManager::setDiagnosticLog(DiagnosticLog log) {
    if (!log && !loadedState()) return;
    ownState().log = std::move(log);
}

void OrvaneDocumentManager::log(const std::string& message) const {
    State* state = loadedState();
    if (!state || !state->log) {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        return;
    }
    // A copy runs, so that a log that replaces itself with setDiagnosticLog does not free what is running.
    const DiagnosticLog sink = state->log;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    };
    state->logging = true;
    const Running running{state->logging};
    sink(message);
}

}  // namespace orvane
