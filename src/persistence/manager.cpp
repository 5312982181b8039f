#include <orvane/manager.h>

#include "common/spin_lock.h"
#include "persistence/load_findings.h"
#include "persistence/loader.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace orvane {

struct OrvaneDocumentManager::State {
    mutable detail::SpinLock lock;  // guards root
    std::shared_ptr<OrvaneDocument> root;
    DiagnosticLog log;
};

OrvaneDocumentManager::OrvaneDocumentManager(std::shared_ptr<OrvaneDocument> root)
    : state_(std::make_unique<State>()) {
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
    : state_(std::move(other.state_)) {}

OrvaneDocumentManager& OrvaneDocumentManager::operator=(OrvaneDocumentManager&& other) noexcept {
    if (this == &other) return *this;
    std::unique_ptr<State> old = std::exchange(state_, std::move(other.state_));
    old.reset();  // the old root (perhaps a whole tree) goes once the new state is in place
    return *this;
}

OrvaneDocumentManager::~OrvaneDocumentManager() = default;

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootItem() const { return rootDelegate(); }

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootDelegate() const {
    if (!state_) return nullptr;
    std::lock_guard<detail::SpinLock> guard(state_->lock);
    return state_->root;
}

void OrvaneDocumentManager::setRootDelegate(std::shared_ptr<OrvaneDocument> item) {
    if (!state_) {
        if (!item) return;
        state_ = std::make_unique<State>();
    }
    {
        std::lock_guard<detail::SpinLock> guard(state_->lock);
        state_->root.swap(item);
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

bool OrvaneDocumentManager::loadXmlString(std::string_view text) {
    const detail::LoadOutcome outcome = detail::loadXmlText(text, rootDelegate());
    if (outcome.status == detail::LoadStatus::Failed) log(outcome.message);
    return outcome.status == detail::LoadStatus::Loaded;
}

bool OrvaneDocumentManager::loadXmlString(std::string_view text, LoadReport& report) {
    detail::LoadFindings findings(report);
    detail::LoadOutcome outcome;
    try {
        outcome = detail::loadXmlText(text, rootDelegate(), &findings);
    } catch (...) {
        report.clear();
        throw;
    }
    findings.finish();
    if (outcome.status == detail::LoadStatus::Failed) log(outcome.message);
    return outcome.status == detail::LoadStatus::Loaded;
}

void OrvaneDocumentManager::setDiagnosticLog(DiagnosticLog log) {
    if (!state_) {
        if (!log) return;
        state_ = std::make_unique<State>();
    }
    state_->log = std::move(log);
}

void OrvaneDocumentManager::log(const std::string& message) const {
    if (state_ && state_->log) {
        state_->log(message);
        return;
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace orvane
