// The collision choices as one decision, with no file system: what stands at a file's names,
// and what each choice makes of it.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/RunState.h"
#include "engine/TargetNames.h"
#include "engine/TargetPolicy.h"

namespace kelvaro {
namespace {

// A date folder as a script: what stands at each name (absent: nothing). Its listing is what
// stands there; a file of the same bytes shows as such only where it is compared.
class CScriptedView final : public CTargetView {
public:
    CScriptedView(std::map<std::string, EStands> stands, bool bLooksFirst = true)
        : m_stands(std::move(stands)), m_bLooksFirst(bLooksFirst) {}

    bool LooksFirst() const override { return m_bLooksFirst; }
    std::error_code Look(std::size_t /*nMember*/, const std::string& strName, bool bCompare, EStands& stands) override {
        m_looks.push_back(strName);
        const auto it = m_stands.find(strName);
        stands = it == m_stands.end() ? EStands::Nothing : it->second;
        if (stands == EStands::Same && !bCompare) {
            stands = EStands::Other;
        }
        return {};
    }
    bool IsListed(const std::string& strName) override { return m_stands.count(strName) != 0; }
    const std::set<int>& ListedNumbers(const std::string& strName) override {
        m_numbers.clear();
        for (const auto& [strListed, stands] : m_stands) {
            std::string strBase;
            int k = 0;
            if (ParseNumbered(strListed, strBase, k) && strBase == strName) {
                m_numbers.insert(k);
            }
        }
        return m_numbers;
    }
    void List(const std::string& strName) override { m_stands.try_emplace(strName, EStands::Other); }
    int& LastNumber(const std::string& strName) override { return m_last[strName]; }

    // Whether an output would find the name taken when it claims it.
    bool Taken(const std::string& strName) const { return m_stands.count(strName) != 0; }
    const std::vector<std::string>& Looks() const { return m_looks; }

private:
    std::map<std::string, EStands> m_stands;
    bool m_bLooksFirst;
    std::map<std::string, int> m_last;
    std::set<int> m_numbers;
    std::vector<std::string> m_looks;
};

// Decides, then claims each target as an output would (taken where something stands) until
// every member has a free name or nothing is to be copied.
std::vector<CTarget> Place(std::int32_t nCollision, const std::vector<std::string>& names, CScriptedView& view,
                           std::error_code& ec) {
    CTargetPolicy policy(nCollision, names);
    ec = policy.Decide(view);
    for (int nClaims = 0; !ec && !policy.NothingToCopy() && nClaims < 100; ++nClaims) {
        bool bTaken = false;
        for (std::size_t i = 0; i < names.size() && !ec && !bTaken; ++i) {
            const CTarget& target = policy.Targets()[i];
            if ((target.kind == EPlacement::New || target.kind == EPlacement::Numbered) && view.Taken(target.strName)) {
                bTaken = true;
                ec = policy.Taken(i, view);
            }
        }
        if (!bTaken) {
            break;
        }
    }
    return policy.Targets();
}

struct CPolicyCase {
    const char* pszName;
    std::map<std::string, EStands> stands;  // in the date folder, by name
    struct CExpected {
        EPlacement kind;
        const char* pszName;
    } overwrite, autoRename, skipIdentical;
    friend void PrintTo(const CPolicyCase& c, std::ostream* pOut) { *pOut << c.pszName; }
};

class TargetPolicyTest : public ::testing::TestWithParam<CPolicyCase> {};

constexpr EPlacement kNew = EPlacement::New;
constexpr EPlacement kNumbered = EPlacement::Numbered;
constexpr EPlacement kOver = EPlacement::Over;
constexpr EPlacement kIdentical = EPlacement::Identical;
constexpr EPlacement kInPlace = EPlacement::InPlace;
constexpr EStands kItself = EStands::Itself;
constexpr EStands kSame = EStands::Same;
constexpr EStands kOther = EStands::Other;
constexpr EStands kOriginal = EStands::Original;

TEST_P(TargetPolicyTest, DecidesWhereTheFileGoes) {
    const CPolicyCase& c = GetParam();
    const std::pair<std::int32_t, CPolicyCase::CExpected> choices[] = {{kCollisionOverwrite, c.overwrite},
                                                                       {kCollisionAutoRename, c.autoRename},
                                                                       {kCollisionSkipIdentical, c.skipIdentical}};
    for (const auto& [nCollision, expected] : choices) {
        for (const bool bLooksFirst : {true, false}) {
            CScriptedView view(c.stands, bLooksFirst);
            std::error_code ec;
            const std::vector<CTarget> targets = Place(nCollision, {"IMG.JPG"}, view, ec);
            const std::string strCase = "choice " + std::to_string(nCollision) + (bLooksFirst ? ", looks first" : "");
            ASSERT_FALSE(ec) << strCase << ": " << ec.message();
            // Where a name is not looked at first, a file that is its own target shows only
            // when its name is claimed: the same outcome.
            EXPECT_EQ(targets[0].kind, expected.kind) << strCase;
            EXPECT_EQ(targets[0].strName, expected.pszName) << strCase;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhatStandsThere, TargetPolicyTest,
    ::testing::Values(CPolicyCase{"Nothing", {}, {kNew, "IMG.JPG"}, {kNew, "IMG.JPG"}, {kNew, "IMG.JPG"}},
                      CPolicyCase{"TheSourceItself",
                                  {{"IMG.JPG", kItself}},
                                  {kInPlace, "IMG.JPG"},
                                  {kInPlace, "IMG.JPG"},
                                  {kInPlace, "IMG.JPG"}},
                      CPolicyCase{"TheSameBytes",
                                  {{"IMG.JPG", kSame}},
                                  {kOver, "IMG.JPG"},
                                  {kNumbered, "IMG_0001.JPG"},
                                  {kIdentical, "IMG.JPG"}},
                      CPolicyCase{"OtherBytes",
                                  {{"IMG.JPG", kOther}},
                                  {kOver, "IMG.JPG"},
                                  {kNumbered, "IMG_0001.JPG"},
                                  {kNumbered, "IMG_0001.JPG"}},
                      // A file of the input this run did not make (input and output the same folder).
                      CPolicyCase{"AnOriginalOfTheInput",
                                  {{"IMG.JPG", kOriginal}},
                                  {kNumbered, "IMG_0001.JPG"},
                                  {kNumbered, "IMG_0001.JPG"},
                                  {kNumbered, "IMG_0001.JPG"}},
                      CPolicyCase{"ANumberedNameTakenToo",
                                  {{"IMG.JPG", kOther}, {"IMG_0001.JPG", kOther}},
                                  {kOver, "IMG.JPG"},
                                  {kNumbered, "IMG_0002.JPG"},
                                  {kNumbered, "IMG_0002.JPG"}},
                      CPolicyCase{"ANumberedNameHoldsTheSameBytes",
                                  {{"IMG.JPG", kOther}, {"IMG_0001.JPG", kSame}},
                                  {kOver, "IMG.JPG"},
                                  {kNumbered, "IMG_0002.JPG"},
                                  {kIdentical, "IMG_0001.JPG"}},
                      // Its own name free again, an earlier copy under a number: a re-run copies nothing.
                      CPolicyCase{"OwnNameFreeASameCopyNumbered",
                                  {{"IMG_0002.JPG", kSame}},
                                  {kNew, "IMG.JPG"},
                                  {kNew, "IMG.JPG"},
                                  {kIdentical, "IMG_0002.JPG"}},
                      CPolicyCase{"AGapInTheNumbers",
                                  {{"IMG.JPG", kOther}, {"IMG_0002.JPG", kOther}},
                                  {kOver, "IMG.JPG"},
                                  {kNumbered, "IMG_0001.JPG"},
                                  {kNumbered, "IMG_0001.JPG"}}),
    [](const ::testing::TestParamInfo<CPolicyCase>& param) { return std::string(param.param.pszName); });

// A group goes under one number: the first at which every member's name is free, or for "Skip
// Identical" free or holding its bytes (only the members that differ are copied). A sidecar of
// two extensions is numbered after the stem, as editors look for it beside its photo.
TEST(TargetPolicy, AGroupTakesOneNumber) {
    const std::vector<std::string> names = {"IMG.CR2", "IMG.xmp", "IMG.CR2.xmp"};
    const std::map<std::string, EStands> stands = {{"IMG.CR2", kOther}, {"IMG_0001.xmp", kOther}};
    for (const std::int32_t nCollision : {kCollisionAutoRename, kCollisionSkipIdentical}) {
        CScriptedView view(stands);
        std::error_code ec;
        const std::vector<CTarget> targets = Place(nCollision, names, view, ec);
        ASSERT_FALSE(ec);
        EXPECT_EQ(targets[0].strName, "IMG_0002.CR2") << nCollision;
        EXPECT_EQ(targets[1].strName, "IMG_0002.xmp") << nCollision;
        EXPECT_EQ(targets[2].strName, "IMG_0002.CR2.xmp") << nCollision;
    }
    CScriptedView view({{"IMG_0003.CR2", kSame}, {"IMG.CR2", kOther}});
    std::error_code ec;
    const std::vector<CTarget> targets = Place(kCollisionSkipIdentical, names, view, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(targets[0].kind, kIdentical);
    EXPECT_EQ(targets[0].strName, "IMG_0003.CR2");
    EXPECT_EQ(targets[1].kind, kNumbered);
    EXPECT_EQ(targets[1].strName, "IMG_0003.xmp");
}

// Numbers found taken in a run are never tried again, and past the last number there is no name.
TEST(TargetPolicy, ANumberIsTriedOnceAndTheLastOneEndsIt) {
    CScriptedView view({{"IMG.JPG", kOther}});
    view.LastNumber("IMG.JPG") = 41;
    CTargetPolicy policy(kCollisionAutoRename, {"IMG.JPG"});
    ASSERT_FALSE(policy.Decide(view));
    EXPECT_EQ(policy.Targets()[0].strName, "IMG_0042.JPG");
    policy.Claimed(0, view);
    EXPECT_EQ(view.LastNumber("IMG.JPG"), 42);

    view.LastNumber("IMG.JPG") = INT_MAX;
    CTargetPolicy full(kCollisionAutoRename, {"IMG.JPG"});
    EXPECT_EQ(full.Decide(view), std::errc::file_exists);
    EXPECT_EQ(full.Targets()[0].strName, "");
    EXPECT_EQ(full.FailedAt(), "");
}

// "Skip Identical" compares each name that stands there once, whatever claims follow.
TEST(TargetPolicy, SkipIdenticalComparesEachNameOnce) {
    CScriptedView view({{"IMG.JPG", kOther}, {"IMG_0001.JPG", kOther}, {"IMG_0003.JPG", kOther}});
    std::error_code ec;
    const std::vector<CTarget> targets = Place(kCollisionSkipIdentical, {"IMG.JPG"}, view, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(targets[0].strName, "IMG_0002.JPG");
    EXPECT_EQ(view.Looks(), (std::vector<std::string>{"IMG.JPG", "IMG_0001.JPG", "IMG_0003.JPG"}));
}

}  // namespace
}  // namespace kelvaro
