#pragma once
// What the worker needs from the window that runs it: the status line, the progress bar,
// message boxes, the one-line message dialog, the card logo and the final dismissal. The worker
// calls these on its own thread; the program's implementation makes blocking queued calls to
// the GUI thread (which sits in the transfer dialog's modal loop), tests script them. Texts are
// Windows-1252 bytes from the message table.
#include "platform/core/MessageBoxCodes.h"

#include <string>

namespace kestrix::operations {

// Message boxes take MB_* types and return ID* answers.
using namespace platform::msgbox;

// Deprecated names of the message-box codes; new code uses MB_* and ID*.
namespace Box {
constexpr unsigned Ok = MB_OK;
constexpr unsigned OkCancel = MB_OKCANCEL;
constexpr unsigned YesNo = MB_YESNO;
constexpr unsigned IconStop = MB_ICONSTOP;
constexpr unsigned IconQuestion = MB_ICONQUESTION;
constexpr unsigned IconInformation = MB_ICONINFORMATION;
} // namespace Box
constexpr int AnswerOk = IDOK;
constexpr int AnswerCancel = IDCANCEL;
constexpr int AnswerYes = IDYES;
constexpr int AnswerNo = IDNO;

class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // The status line's text (the worker appends the line feed).
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void StepProgress(int steps) = 0;
    // A message box owned by the transfer dialog; returns the answer.
    virtual int MessageBox(const std::string& text, unsigned type) = 0;
    // The one-line message dialog that reports a success.
    virtual void ShowMessageDlg(const std::string& text) = 0;
    virtual void ShowCardLogo(bool show) = 0;
    // The worker's last act: ends the dialog's modal loop. Nothing of the worker runs after it
    // except the return from its thread function.
    virtual void Finish() = 0;
};

} // namespace kestrix::operations
