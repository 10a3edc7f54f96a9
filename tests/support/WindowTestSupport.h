#pragma once
// Helpers of the tests that drive windows: the text and page count of a printed PDF (through
// pdftotext and pdfinfo), order checks on such texts, answering the next modal dialog, and the
// layout problems of a dialog.
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class QWidget;

namespace testsupport {

// Runs a program and returns what it wrote to its standard output (waits at most 30 s).
std::string RunTool(const QString& program, const QStringList& args);
// The text of a PDF file in its layout, of one page (from 1) or of all (0).
std::string PdfText(const QString& path, int page = 0);
// The number of pages of a PDF file, or -1 when it cannot be read.
int PdfPages(const QString& path);
// Succeeds when the parts occur in the text in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts);

// Answers the next modal dialog by running the function on it once it is shown.
void WhenModal(std::function<void(QWidget*)> answer);

// Texts that do not fit their control and pairs of controls that overlap (group boxes frame
// others and are left out of the overlap check), as readable descriptions.
std::vector<std::string> LayoutProblems(QWidget* dialog);

} // namespace testsupport
