#pragma once
// What the worker needs from the window that runs it: the status line, the progress bar,
// message boxes, the one-line message dialog, the card logo and the final dismissal. The worker
// calls these on its own thread; the program's implementation makes blocking queued calls to
// the GUI thread (which sits in the transfer dialog's modal loop), tests script them. Texts are
// Windows-1252 bytes from the message table.
#include "kestrix/model/CVar.h"
#include "platform/core/MessageBoxCodes.h"

#include <string>

namespace kestrix::operations {

// Message boxes take MB_* types and return ID* answers.
using namespace platform::msgbox;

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
    // The dialog's caption (robot mode, automatic audit-key reading).
    virtual void SetCaption(const std::string& text) { (void)text; }
    // Shows or hides the status line, the blinking warning line (with its text) and the progress
    // bar while the automatic audit-key reading waits for a key.
    virtual void ShowStatusLine(bool show) { (void)show; }
    virtual void SetWarningText(const std::string& text) { (void)text; }
    virtual void ShowWarningLine(bool show) { (void)show; }
    virtual void ShowProgress(bool show) { (void)show; }
    // The user-code dialog on the key's user code variable: true when the operator typed one into
    // it, false when they cancelled (the variable is then as it was).
    virtual bool AskUserCode(CVar& userCode) {
        (void)userCode;
        return false;
    }
    // Just before a key or card that takes user code `taken` is first written: the template the
    // run is programmed from goes on to `next` on disk first, so that no later run gives `taken`
    // again, whatever stops the program. Empty when the template holds `next` (or the run has no
    // template file); else why it could not be saved, in the operator's words.
    virtual std::string SaveNextUserCode(int32_t taken, int32_t next) {
        (void)taken, (void)next;
        return std::string();
    }
    // The worker's last act: ends the dialog's modal loop. Nothing of the worker runs after it
    // except the return from its thread function.
    virtual void Finish() = 0;
};

} // namespace kestrix::operations
