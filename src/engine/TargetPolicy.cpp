#include "engine/TargetPolicy.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/MediaNames.h"
#include "engine/RunState.h"
#include "engine/TargetNames.h"

namespace kelvaro {
namespace {

bool IsThere(EStands stands) {
    return stands == EStands::Itself || stands == EStands::Same;
}

EPlacement AlreadyThere(EStands stands) {
    return stands == EStands::Itself ? EPlacement::InPlace : EPlacement::Identical;
}

std::error_code NoNumberLeft(std::vector<CTarget>& targets, std::string& strFailedAt) {
    for (CTarget& target : targets) {
        target.strName.clear();
    }
    strFailedAt.clear();
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace

CTargetPolicy::CTargetPolicy(std::int32_t nCollision, std::vector<std::string> names)
    : m_nCollision(nCollision), m_names(std::move(names)), m_targets(m_names.size()) {
    if (m_names.size() > 1) {
        for (const std::string& strName : m_names) {
            m_stems.push_back(GroupStemLength(strName));
        }
    }
}

bool CTargetPolicy::SkipsIdentical() const {
    return m_nCollision == kCollisionSkipIdentical;
}

bool CTargetPolicy::NothingToCopy() const {
    return std::all_of(m_targets.begin(), m_targets.end(), [](const CTarget& target) {
        return target.kind == EPlacement::InPlace || target.kind == EPlacement::Identical;
    });
}

std::string CTargetPolicy::NameAt(std::size_t i, int k) const {
    if (k == 0) {
        return m_names[i];
    }
    return m_stems.empty() ? NumberedCandidate(m_names[i], k) : NumberedAfterStem(m_names[i], m_stems[i], k);
}

std::error_code CTargetPolicy::LookOnce(CTargetView& view, std::size_t i, const std::string& strName, EStands& stands) {
    const auto it = m_looked.find(strName);
    if (it != m_looked.end()) {
        stands = it->second;
        return {};
    }
    if (auto ec = view.Look(i, strName, SkipsIdentical(), stands)) {
        m_strFailedAt = strName;
        return ec;
    }
    m_looked[strName] = stands;
    return {};
}

std::error_code CTargetPolicy::Decide(CTargetView& view) {
    m_looked.clear();
    if (SkipsIdentical()) {
        return DecideSkipping(view, 0, true);
    }
    // In a group every member is looked at first: a name found taken once another member had
    // its own would part them.
    const bool bLook = m_names.size() > 1 || view.LooksFirst();
    std::vector<EStands> at(m_names.size(), EStands::Nothing);
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (bLook) {
            if (auto ec = LookOnce(view, i, m_names[i], at[i])) {
                return ec;
            }
        }
        m_targets[i] = {at[i] == EStands::Itself ? EPlacement::InPlace : EPlacement::New, m_names[i], 0};
    }
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (at[i] == EStands::Other || at[i] == EStands::Original) {
            TakenAs(i, at[i]);
        }
    }
    const bool bNumbered = std::any_of(m_targets.begin(), m_targets.end(),
                                       [](const CTarget& target) { return target.kind == EPlacement::Numbered; });
    return bNumbered ? Number(view, 1) : std::error_code();
}

void CTargetPolicy::TakenAs(std::size_t i, EStands stands) {
    // "Overwrite" copies over a taken name, unless what stands there is a source this run did
    // not make: sources are never written.
    if (m_nCollision == kCollisionOverwrite && stands == EStands::Other) {
        m_targets[i].kind = EPlacement::Over;
        return;
    }
    m_targets[i].kind = EPlacement::Numbered;
    if (m_nCollision != kCollisionOverwrite) {
        // One number for the whole group, so its members stay together.
        for (CTarget& target : m_targets) {
            if (target.kind != EPlacement::InPlace) {
                target.kind = EPlacement::Numbered;
            }
        }
    }
}

std::error_code CTargetPolicy::Number(CTargetView& view, int nNext) {
    // The first number not yet found taken in this run for any of the members numbered.
    int k = nNext;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_targets[i].kind != EPlacement::Numbered) {
            continue;
        }
        const int nLast = view.LastNumber(m_names[i]);
        if (nLast == INT_MAX) {
            return NoNumberLeft(m_targets, m_strFailedAt);
        }
        k = std::max(k, nLast + 1);
    }
    // A group's members are looked at under a number before any is given it: a name found taken
    // once another member had its own would part them. (A file alone finds out as it claims.)
    for (bool bFree = m_names.size() == 1; !bFree; ++k) {
        bFree = true;
        for (std::size_t i = 0; i < m_names.size() && bFree; ++i) {
            EStands stands = EStands::Nothing;
            if (m_targets[i].kind != EPlacement::Numbered) {
                continue;
            }
            if (auto ec = LookOnce(view, i, NameAt(i, k), stands)) {
                return ec;
            }
            bFree = stands == EStands::Nothing;
        }
        if (bFree) {
            break;
        }
        if (k == INT_MAX) {
            return NoNumberLeft(m_targets, m_strFailedAt);
        }
    }
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_targets[i].kind == EPlacement::Numbered) {
            m_targets[i].nNumber = k;
            m_targets[i].strName = NameAt(i, k);
        }
    }
    return {};
}

std::error_code CTargetPolicy::Taken(std::size_t i, CTargetView& view) {
    CTarget& target = m_targets[i];
    if (SkipsIdentical()) {
        // Taken meanwhile: what came may be these very bytes.
        view.List(target.strName);
        m_looked.erase(target.strName);
        EStands stands = EStands::Nothing;
        if (auto ec = LookOnce(view, i, target.strName, stands)) {
            return ec;
        }
        if (IsThere(stands)) {
            target.kind = AlreadyThere(stands);
            return {};
        }
        if (target.nNumber == INT_MAX) {
            return NoNumberLeft(m_targets, m_strFailedAt);
        }
        return DecideSkipping(view, target.nNumber + 1, false);
    }
    if (target.kind == EPlacement::Numbered) {
        // That number is taken: the next, and never this one again in this run.
        view.LastNumber(m_names[i]) = target.nNumber;
        return Number(view, target.nNumber + 1);
    }
    // Its own name, taken after all (by this run's copies, or meanwhile): it may be the source
    // itself.
    m_looked.erase(target.strName);
    EStands stands = EStands::Nothing;
    if (auto ec = LookOnce(view, i, target.strName, stands)) {
        return ec;
    }
    if (stands == EStands::Itself) {
        target.kind = EPlacement::InPlace;
        return {};
    }
    // Gone again by now: whatever took it a moment ago may be a source, and is never replaced.
    TakenAs(i, stands == EStands::Nothing ? EStands::Original : stands);
    return target.kind == EPlacement::Numbered ? Number(view, 1) : std::error_code();
}

void CTargetPolicy::Claimed(std::size_t i, CTargetView& view) {
    const CTarget& target = m_targets[i];
    if (SkipsIdentical() && (target.kind == EPlacement::New || target.kind == EPlacement::Numbered)) {
        view.List(target.strName);
    } else if (target.kind == EPlacement::Numbered) {
        view.LastNumber(m_names[i]) = target.nNumber;
    }
}

std::error_code CTargetPolicy::DecideSkipping(CTargetView& view, int nFrom, bool bIdenticalFirst) {
    if (bIdenticalFirst) {
        // Every name of the members that the folder holds, their own names first and then the
        // numbered ones in order, gaps and all: the first number at which a member is already
        // there and each other one is too, or free, is where the group already is (a re-run
        // copies nothing; a sidecar added since joins its photo there).
        std::set<int> numbers = {0};
        for (const std::string& strName : m_names) {
            const std::set<int>& listed = view.ListedNumbers(strName);
            numbers.insert(listed.begin(), listed.end());
        }
        for (const int k : numbers) {
            std::vector<EStands> at;
            bool bFits = false;
            bool bThere = false;
            if (auto ec = FitsAt(view, k, at, bFits, bThere)) {
                return ec;
            }
            if (bFits && bThere) {
                TakeNumber(view, k, at);
                return {};
            }
        }
    }
    // The first number from nFrom at which each member is free, or already there.
    for (int k = nFrom;; ++k) {
        std::vector<EStands> at;
        bool bFits = false;
        bool bThere = false;
        if (auto ec = FitsAt(view, k, at, bFits, bThere)) {
            return ec;
        }
        if (bFits) {
            TakeNumber(view, k, at);
            return {};
        }
        if (k == INT_MAX) {
            return NoNumberLeft(m_targets, m_strFailedAt);
        }
    }
}

std::error_code CTargetPolicy::FitsAt(CTargetView& view, int k, std::vector<EStands>& at, bool& bFits, bool& bThere) {
    at.assign(m_names.size(), EStands::Nothing);
    bFits = true;
    bThere = false;
    for (std::size_t i = 0; i < m_names.size() && bFits; ++i) {
        const std::string strName = NameAt(i, k);
        if (!view.IsListed(strName)) {
            continue;  // free
        }
        // Standing there: compared once (a name no longer there is still not free: it was there
        // a moment ago, and only a claim can tell).
        if (auto ec = LookOnce(view, i, strName, at[i])) {
            return ec;
        }
        bFits = IsThere(at[i]);
        bThere = bThere || bFits;
    }
    return {};
}

void CTargetPolicy::TakeNumber(CTargetView& view, int k, const std::vector<EStands>& at) {
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        const bool bFree = !view.IsListed(NameAt(i, k));
        m_targets[i] = {bFree ? (k == 0 ? EPlacement::New : EPlacement::Numbered) : AlreadyThere(at[i]), NameAt(i, k),
                        k};
    }
}

}  // namespace kelvaro
