/*
 * Cuts four of the worker's texts in place: a path of 260 characters keeps 259, a shorter one
 * stays whole.
 */
#include "kestrix/operations/WorkerSettings.h"

namespace kestrix::operations {

namespace {
void Cut(std::string& text, size_t field) {
    if (text.size() >= field)
        text.resize(field - 1);
}
} // namespace

void WorkerSettings::CutToFields() {
    Cut(workDir, PathField);
    Cut(idFile, PathField);
    Cut(autoAuditDir, PathField);
    Cut(autoAuditExt, ExtensionField);
}

} // namespace kestrix::operations
