#pragma once

#include <string>

namespace kelvaro {

class CRunLog;
struct CRunState;

// What a run needs of the window that hosts it: the dialog, the terminal, a test script.
class CSortHost {
public:
    virtual ~CSortHost() = default;

    // The fields, the collision choice, the stop flag and the counter.
    virtual CRunState& RunState() = 0;
    // Data exchange: true copies the fields into the run state, false writes it back to them.
    virtual void UpdateData(bool bSaveAndValidate) = 0;
    virtual CRunLog& Log() = 0;
    // Replaces the status line's text (UTF-8 ready for display).
    virtual void SetStatus(const std::string& strText) = 0;
    // Lets the window handle what is waiting, without acting on dialog keys (Enter, Escape,
    // Tab). The run reads the stop flag right after.
    virtual void RawPump() = 0;
    // Lets the window handle what is waiting, dialog keys included. The run reads the stop
    // flag right after.
    virtual void AppPump() = 0;
    // Lets the window repaint (paint events only, no input) while one large file is being
    // copied; called at most every 100 ms. The stop flag is not read here.
    virtual void PaintPump() {}
};

}  // namespace kelvaro
