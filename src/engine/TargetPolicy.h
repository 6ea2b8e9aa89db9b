#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/SortHost.h"

namespace kelvaro {

// What stands at a name in a date folder, as far as a collision choice needs to know.
enum class EStands {
    Nothing,   // the name is free
    Itself,    // the source itself: the output lies inside the input, or a hard link of it
    Same,      // a regular file with the source's very bytes (asked only where bytes are compared)
    Other,     // anything else, which "Overwrite" may copy over
    Original,  // a file of the input tree that this run did not make: never copied over
};

// What the policy asks of a date folder: a run answers from the disk, a preview from the disk
// and the copies it planned.
class CTargetView {
public:
    virtual ~CTargetView() = default;

    // Whether a file's own name is looked at before anything is written. Where only this run's
    // copies can stand (a date folder it made, not sorted as a source), a taken name shows when
    // the copy is given it, and one look a file is saved.
    virtual bool LooksFirst() const = 0;
    // What stands at strName, a name of the group's member nMember (with bCompare, a regular
    // file there compared with that member's source). An error ends the decision: the file fails
    // with it.
    virtual std::error_code Look(std::size_t nMember, const std::string& strName, bool bCompare, EStands& stands) = 0;

    // "Skip Identical" looks at every name of a file that the folder holds first: whether a name
    // stands there (as its listing, read once, and this run's copies have it), the numbers of
    // its numbered names that do, and a name now known to stand there.
    virtual bool IsListed(const std::string& strName) = 0;
    virtual const std::set<int>& ListedNumbers(const std::string& strName) = 0;
    virtual void List(const std::string& strName) = 0;

    // The last number of strName found taken in this run; the next one tried is the one after.
    virtual int& LastNumber(const std::string& strName) = 0;
};

// Where one file goes: its placement and its name there.
struct CTarget {
    EPlacement kind = EPlacement::New;
    std::string strName;  // empty when no numbered name is left (the decision then says EEXIST)
    int nNumber = 0;      // 0: the file's own name
};

// The collision choices as one decision, over a view of what stands at the names: where a file
// (or a group of files that go together, under one number) is copied, or that it is already
// there. The same for a run and for its preview: only the view and what claims a name differ.
//
// Overwrite: a free name is taken, a taken one copied over, unless what stands there is the
// source itself (nothing to do) or a file of the input this run did not make (numbered).
// Auto-Rename: a taken name gets the first free numbered name (the whole group one number).
// Skip Identical: first every name of the file the folder holds, its own and its numbered ones,
// is compared: the source itself or its very bytes there means nothing to copy; otherwise the
// first number at which each member is free or holds its bytes (only the ones that differ
// are copied).
class CTargetPolicy {
public:
    // For the names of a group's files as they are in the input (one name: a single file).
    CTargetPolicy(std::int32_t nCollision, std::vector<std::string> names);

    // The first decision. An error ends it (the file fails).
    std::error_code Decide(CTargetView& view);
    // The name of member i was taken when its copy was given it: the next decision.
    std::error_code Taken(std::size_t i, CTargetView& view);
    // Member i's copy got its target's name: what the view keeps of it.
    void Claimed(std::size_t i, CTargetView& view);

    const std::vector<CTarget>& Targets() const { return m_targets; }
    // The name a failed decision was looking at (empty when no numbered name was left).
    const std::string& FailedAt() const { return m_strFailedAt; }
    // True when no member is to be copied (each is already there, or is its own target).
    bool NothingToCopy() const;

private:
    bool SkipsIdentical() const;
    // A member's name at number k (0: its own name).
    std::string NameAt(std::size_t i, int k) const;
    // What stands at a name, looked at once per decision.
    std::error_code LookOnce(CTargetView& view, std::size_t i, const std::string& strName, EStands& stands);
    // Whether every member is free or already there at number k (0: their own names): at says
    // what stands at each, bThere whether any member is already there.
    std::error_code FitsAt(CTargetView& view, int k, std::vector<EStands>& at, bool& bFits, bool& bThere);
    // Gives each member its name at number k: new or numbered where free, else already there.
    void TakeNumber(CTargetView& view, int k, const std::vector<EStands>& at);
    std::error_code DecideSkipping(CTargetView& view, int nFrom, bool bIdenticalFirst);
    std::error_code Number(CTargetView& view, int nNext);
    void TakenAs(std::size_t i, EStands stands);

    std::int32_t m_nCollision;
    std::vector<std::string> m_names;
    std::vector<std::size_t> m_stems;  // of a group's members: where their numbers go
    std::vector<CTarget> m_targets;
    std::map<std::string, EStands> m_looked;  // names already looked at in this decision
    std::string m_strFailedAt;
};

}  // namespace kelvaro
