#include <orvane/manager.h>

#include "persistence/load_findings.h"
#include "persistence/loader.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace orvane {

OrvaneDocumentManager::OrvaneDocumentManager(std::shared_ptr<OrvaneDocument> root) noexcept : root_(std::move(root)) {}

OrvaneDocumentManager OrvaneDocumentManager::init() { return initForMultiProperties(false); }

OrvaneDocumentManager OrvaneDocumentManager::initForMultiProperties(bool repeated) {
    return OrvaneDocumentManager(OrvaneDocument::initForRepeatedProp(repeated));
}

OrvaneDocumentManager OrvaneDocumentManager::initWithItem(std::shared_ptr<OrvaneDocument> item) {
    return OrvaneDocumentManager(std::move(item));
}

OrvaneDocumentManager::OrvaneDocumentManager(OrvaneDocumentManager&& other) noexcept : log_(std::move(other.log_)) {
    std::lock_guard<detail::SpinLock> guard(other.lock_);
    root_ = std::move(other.root_);
}

OrvaneDocumentManager& OrvaneDocumentManager::operator=(OrvaneDocumentManager&& other) noexcept {
    if (this == &other) return *this;
    std::shared_ptr<OrvaneDocument> taken;
    {
        std::lock_guard<detail::SpinLock> guard(other.lock_);
        taken = std::move(other.root_);
    }
    setRootDelegate(std::move(taken));  // the old root goes outside the lock
    log_ = std::move(other.log_);
    return *this;
}

OrvaneDocumentManager::~OrvaneDocumentManager() = default;

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootItem() const { return rootDelegate(); }

std::shared_ptr<OrvaneDocument> OrvaneDocumentManager::rootDelegate() const {
    std::lock_guard<detail::SpinLock> guard(lock_);
    return root_;
}

void OrvaneDocumentManager::setRootDelegate(std::shared_ptr<OrvaneDocument> item) {
    {
        std::lock_guard<detail::SpinLock> guard(lock_);
        root_.swap(item);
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

void OrvaneDocumentManager::setDiagnosticLog(DiagnosticLog log) { log_ = std::move(log); }

void OrvaneDocumentManager::log(const std::string& message) const {
    if (log_) {
        log_(message);
        return;
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace orvane
