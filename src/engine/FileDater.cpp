#include "engine/FileDater.h"

#include <chrono>

#include "datetaken/FileNameDate.h"
#include "engine/DateTally.h"
#include "engine/PathText.h"
#include "engine/RunReport.h"
#include "engine/RunState.h"
#include "engine/TargetNames.h"
#include "platform/FileSystem.h"

namespace kelvaro {

CFileDater::CFileDater(CFileSystem& fs, CRunState& state, CRunReport& report, CDateTakenReader& dateTaken)
    : m_fs(fs), m_state(state), m_report(report), m_dateTaken(dateTaken) {
    CLocalDate today;
    const auto nNow =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock the C library cannot read leaves the year 0: no name then has a date too late.
    m_nLatestNameYear = (LocalDateOf(nNow, today) ? today.nYear : 9998) + 1;
}

std::string CFileDater::DateKeyOf(const CSourceFile& source, const std::string& strName, const std::string& strSource,
                                  const std::vector<CFileAhead>& next, bool bFirstLook, CDateTally& tally,
                                  EDateSource& dateSource) {
    dateSource = EDateSource::LastWrite;
    if (m_state.m_bDateTaken) {
        CDateTaken taken;
        if (m_dateTaken.ReadWithNext(m_fs, source, strName, next, taken)) {
            dateSource = EDateSource::Metadata;
            if (bFirstLook && !taken.strWhyNot.empty()) {
                // A file cut short after its metadata: its date stands, and the log says the file is damaged.
                m_report.Line(
                    "Dated " + QuotePath(strSource) + " by the date taken it holds intact: " + taken.strWhyNot, &tally);
            }
            // A camera's clock reading is the date as written; a moment in UTC is dated like a file time.
            return taken.kind == CDateTaken::EKind::WallClock ? DateKey(taken.date) : DateKey(taken.nSeconds);
        }
        // A photo or video whose metadata gives no date may have it in its name (a messenger's
        // copy, a screenshot): that outranks its last write, which a copy resets.
        CDateTaken named;
        const bool bNamed = DateFromFileName(strName, m_nLatestNameYear, named);
        if (bFirstLook && !m_state.m_bStop) {
            ++(bNamed ? m_report.Summary().nDatedByName : m_report.Summary().nNoDateTaken);
            // A damaged file, or one the reader crashed on or gave up: it goes by its name or its
            // last write, and the log says why.
            if (!taken.strWhyNot.empty()) {
                m_report.Line("Cannot read the date taken of " + QuotePath(strSource) + ": " + taken.strWhyNot, &tally);
            }
        }
        if (bNamed) {
            dateSource = EDateSource::FileName;
            return named.kind == CDateTaken::EKind::WallClock ? DateKey(named.date) : DateKey(named.nSeconds);
        }
    }
    return DateKey(source.m_mtime.nSec);
}

}  // namespace kelvaro
