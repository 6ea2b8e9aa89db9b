#pragma once

#include <string>

namespace kelvaro {

class CRunLog;
struct CRunProgress;
struct CRunState;

// Where one file went in a run, or would go in a preview.
enum class EPlacement {
    New,        // copied under its own name, which was free
    Numbered,   // copied under a numbered name (IMG_1234_0001.JPG)
    Over,       // copied over the file that had its name ("Overwrite")
    Identical,  // "Skip Identical": its bytes already stood at the target
    InPlace,    // the file is its own target
    LeftOut,    // "Photos and videos only": not a photo or video, nor one's companion (no target)
};

// What gave a file its date folder.
enum class EDateSource {
    Metadata,   // the date it was taken, as its metadata says ("Use the date taken")
    FileName,   // a date in its name, where its metadata has none ("Use the date taken")
    LastWrite,  // its last write
};

struct CPlacement {
    std::string strSource;  // below the input root
    std::string strTarget;  // below the output root: date folder, separator, name
    EPlacement kind = EPlacement::New;
    EDateSource dateSource = EDateSource::LastWrite;
};

// What a run needs of the window that hosts it: the dialog, the terminal, a test script.
//
// The order of calls during one run (CSortEngine::Sort):
//   UpdateData(true); Log().Clear(); then, when the input root is missing,
//   Log().Append("Folder does not exist") and UpdateData(false), and the run ends.
//   Otherwise, for every folder of the tree, depth-first, files before subfolders:
//     after every fourth file: SetStatus(name), tally lines through Log(), RawPump();
//     during a file that takes more than one step to copy or compare: RawPump() after its
//     first step, then whenever 50 ms passed since the window last pumped (a set stop flag
//     then ends the file between two steps: it is dropped, never published half copied);
//     while waiting for a file a worker copies: RawPump() whenever 50 ms passed since the window
//     last pumped (a set stop flag then ends the run; the copies not yet taken are dropped);
//     while the date-taken reader takes long over one file: RawPump() every 50 ms (a set stop
//     flag then ends the run before that file is copied);
//     while a folder is listed and its entries classified: RawPump() whenever 50 ms passed
//     since the window last pumped (a set stop flag then ends the run within the listing);
//     after the folder's files: AppPump().
//   (50 ms is RunState().m_nPumpMillis; a script that counts the pumps sets it beyond its run,
//   so only the walk's own points pump.)
//   The stop flag (RunState().m_bStop) is read right after every RawPump and AppPump and after
//   every step of a copy; a set flag appends "Stopped!" and ends the run at that point.
//   Last: when a file was copied, the output is flushed to the disk ("Cannot flush the output
//   folder: %s" when that fails); then "Done!", the counts, and Log().ShowLast().
//   With WantsProgress(), ShowProgress comes first, before every pump and last of all.
//   A preview (CSortEngine::Preview) makes the same calls in the same order and writes
//   nothing; it ends with its plan instead of the flush and "Done!".
// Everything happens on the caller's thread; the host's handlers run only inside the pumps.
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
    // Lets the window handle what is waiting within a folder's work (between files, within a
    // large file), user input included, so Stop, Close and Escape are seen at once; nothing
    // handled here may start another run. The run reads the stop flag right after.
    virtual void RawPump() = 0;
    // Lets the window handle what is waiting, after a folder's files. The run reads the stop
    // flag right after.
    virtual void AppPump() = 0;

    // Whether the host shows progress: then the run counts the input tree on a second thread
    // as it starts, and calls ShowProgress. A host that shows none pays nothing for it.
    virtual bool WantsProgress() const { return false; }
    // How far the run is: called once as the run starts, before every pump, and once at its
    // end (no longer running; stopped or done). Called often: a host redraws at most every
    // 100 ms or so, and always for the first and the last call.
    virtual void ShowProgress(const CRunProgress& /*progress*/) {}

    // Where a file went (a run: once it is in place) or would go (a preview), in walk order.
    // Files that failed or were skipped are not placed.
    virtual void OnPlaced(const CPlacement& /*placement*/) {}
};

}  // namespace kelvaro
